/*
 * Judges whether an image file was written to its end, from its structure and without decoding
 * pixels. CheckFrameFile first settles what the path is, then picks a checker by extension. PNG
 * and JPEG are judged by their first and last bytes; TIFF and OpenEXR by following the offsets
 * they store and comparing them with the file size. The checkers read through a Reader, which
 * refuses ranges outside the file. Each returns a reason in words, and an empty string means that
 * nothing was found missing.
 */
#include "dotweaver/pipeline/FrameCompleteness.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>
#include <vector>

namespace dwcli {

namespace {

// Random reads of a file of known size.
class Reader {
public:
    // The size is taken once, here, and every later bound is measured against it. ok_ stays false
    // when the file cannot be opened or its end cannot be found.
    explicit Reader(const std::string &path) : f_(path, std::ios::binary) {
        if (!f_) return;
        f_.seekg(0, std::ios::end);
        const std::streamoff end = f_.tellg();
        if (end >= 0) size_ = static_cast<uint64_t>(end), ok_ = true;
    }
    bool ok() const { return ok_; }
    uint64_t size() const { return size_; }
    // Exactly `n` bytes at `at`, or false (past the end, or a read error).
    bool Read(uint64_t at, size_t n, unsigned char *out) {
        // Compared by subtraction because offsets come from the file: at + n could wrap around 64
        // bits and appear to fit. The first test keeps size_ - at from wrapping in its turn.
        if (at > size_ || n > size_ - at) return false;
        // A short read leaves the stream's fail bit set, and seekg would then do nothing; clearing
        // it makes each read independent of the one before.
        f_.clear();
        f_.seekg(static_cast<std::streamoff>(at));
        f_.read(reinterpret_cast<char *>(out), static_cast<std::streamsize>(n));
        return static_cast<size_t>(f_.gcount()) == n;
    }

private:
    std::ifstream f_;
    uint64_t size_ = 0;
    bool ok_ = false;
};

std::string LowerExtension(const std::string &path) {
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.find_last_of('.');
    // A dot before the last separator belongs to a directory: "v1.2/frame" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    // The cast to unsigned char matters for names with bytes above 127, since tolower is undefined
    // for negative values other than EOF.
    for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// ------------------------------------------------------------ PNG

std::string CheckPng(Reader &r) {
    static const unsigned char kSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // The closing chunk carries no data, so its length, name and checksum are constant and all
    // twelve bytes can be compared at once.
    static const unsigned char kEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    unsigned char b[12];
    if (!r.Read(0, 8, b) || std::memcmp(b, kSig, 8) != 0) return "not a PNG file";
    // The size test comes first so that size - 12 cannot wrap, and so that the signature and the
    // closing chunk cannot be the same bytes.
    if (r.size() < 8 + 12 || !r.Read(r.size() - 12, 12, b) || std::memcmp(b, kEnd, 12) != 0) {
        return "truncated (no IEND chunk at its end)";
    }
    return "";
}

// ------------------------------------------------------------ JPEG

std::string CheckJpeg(Reader &r) {
    unsigned char b[4096];
    if (!r.Read(0, 3, b) || b[0] != 0xFF || b[1] != 0xD8 || b[2] != 0xFF) return "not a JPEG file";
    // The end marker, past any zero bytes some writers pad with.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(r.size(), sizeof b));
    // Only the tail is read: for a 10000-byte file, 4096 bytes from offset 5904. A smaller file is
    // read whole.
    if (!r.Read(r.size() - n, n, b)) return "cannot be read";
    size_t end = n;
    while (end > 0 && b[end - 1] == 0) --end;
    // When the whole tail is zeros, `end` has dropped to 0; testing end < 2 first keeps both
    // indexes inside the buffer.
    if (end < 2 || b[end - 2] != 0xFF || b[end - 1] != 0xD9) {
        return "truncated (no end-of-image marker at its end)";
    }
    return "";
}

// ------------------------------------------------------------ TIFF

class Tiff {
public:
    explicit Tiff(Reader &r) : r_(r) {}

    // Settles the byte order and the classic or big layout from the header, then walks the chain
    // of image directories until a next offset of 0. little_ and big_ must be set before Directory
    // runs, as they decide how it reads every number.
    std::string Check() {
        unsigned char h[16];
        if (!r_.Read(0, 8, h)) return "not a TIFF file";
        if (h[0] == 'I' && h[1] == 'I') {
            little_ = true;
        } else if (!(h[0] == 'M' && h[1] == 'M')) {
            return "not a TIFF file";
        }
        const unsigned magic = static_cast<unsigned>(U(h + 2, 2));
        uint64_t ifd = 0;
        if (magic == 42) {
            ifd = U(h + 4, 4);
        } else if (magic == 43) {
            big_ = true;
            // The big header is 16 bytes long and only 8 have been read so far. It states its own
            // offset size, which must be 8, and the first directory's offset follows in the second
            // half.
            if (U(h + 4, 2) != 8 || !r_.Read(8, 8, h + 8)) return "not a TIFF file";
            ifd = U(h + 8, 8);
        } else {
            return "not a TIFF file";
        }
        // Zero ends the chain, so a zero in the header itself means there is no image at all.
        if (ifd == 0) return "truncated (no image directory)";
        std::set<uint64_t> seen;
        while (ifd != 0) {
            // Each directory names the next one, so an offset seen before would keep the walk
            // going forever. The cap of 4096 directories also bounds a long chain that never
            // repeats.
            if (!seen.insert(ifd).second || seen.size() > 4096) return "damaged (its image directories loop)";
            // `ifd` goes in by value and is replaced by the next directory's offset. After a
            // failure it may be unchanged, which does no harm as the reason is returned at once.
            const std::string why = Directory(ifd, &ifd);
            if (!why.empty()) return why;
        }
        return "";
    }

private:
    // Reads an n-byte unsigned number, n at most 8, in the file's byte order. The loop takes the
    // most significant byte first: little-endian 2A 00 is read as index 1, then index 0, giving
    // 42.
    uint64_t U(const unsigned char *p, int n) const {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i) {
            const int k = little_ ? n - 1 - i : i;
            v = (v << 8) | p[k];
        }
        return v;
    }

    // `at` is an absolute file position whether the values sit in the entry or elsewhere, so
    // Pieces can read both cases the same way.
    struct Field {
        unsigned type = 0;
        uint64_t count = 0;
        uint64_t at = 0;  // where the values are (in the entry when they fit)
        bool found = false;
    };

    // Bytes of one value of a field type; 0 for a type not known here.
    static size_t ValueSize(unsigned type) {
        switch (type) {
        case 1: case 2: case 6: case 7: return 1;             // BYTE, ASCII, SBYTE, UNDEFINED
        case 3: case 8: return 2;                             // SHORT, SSHORT
        case 4: case 9: case 11: case 13: return 4;           // LONG, SLONG, FLOAT, IFD
        case 5: case 10: case 12: case 16: case 17: case 18: return 8;  // RATIONAL ... IFD8
        default: return 0;
        }
    }
    // An offset or byte count: SHORT, LONG or LONG8 only.
    static size_t TypeSize(unsigned type) {
        // The 0 for other types makes Directory reject the list before Pieces divides by this
        // size.
        return type == 3 || type == 4 || type == 16 ? ValueSize(type) : 0;
    }

    // One image directory at `at`: its strips or tiles within the file.
    std::string Directory(uint64_t at, uint64_t *next) {
        // An entry is tag 2, type 2, count 4 and value 4 bytes, or 2, 2, 8 and 8 in the big
        // layout. `link` is the width of that value slot and also of the next-directory offset.
        const size_t count_size = big_ ? 8 : 2, entry = big_ ? 20 : 12, link = big_ ? 8 : 4;
        unsigned char b[20];
        if (!r_.Read(at, count_size, b)) return "truncated (an image directory lies past its end)";
        const uint64_t n = U(b, static_cast<int>(count_size));
        // Bounding n by division keeps i * entry from overflowing later. With 100 bytes left, a
        // classic directory can claim at most 8 entries.
        if (n > (r_.size() - at) / entry) return "truncated (an image directory lies past its end)";
        Field offsets, counts;
        for (uint64_t i = 0; i < n; ++i) {
            const uint64_t e = at + count_size + i * entry;
            if (!r_.Read(e, entry, b)) return "truncated (an image directory lies past its end)";
            const unsigned tag = static_cast<unsigned>(U(b, 2));
            Field f;
            f.type = static_cast<unsigned>(U(b + 2, 2));
            f.count = U(b + 4, big_ ? 8 : 4);
            f.found = true;
            const uint64_t inline_at = e + (big_ ? 12 : 8);
            const size_t size = ValueSize(f.type);
            // Values are stored in the entry itself when they fit the slot: in the classic layout
            // two SHORTs do (2 <= 4 / 2), three do not. Dividing avoids overflow in count * size.
            if (size != 0 && f.count <= link / size) {
                f.at = inline_at;
            } else {
                // A type of unknown size also lands here; its offset is taken but not checked, as
                // its length cannot be known.
                f.at = U(b + (big_ ? 12 : 8), static_cast<int>(link));
                // Every field's values, not only the pictures', lie within
                // the file (a field of a type not known here is let be).
                if (size != 0 && (f.at > r_.size() || f.count > (r_.size() - f.at) / size)) {
                    return "truncated (a field of an image directory lies past its end)";
                }
            }
            // Strips and tiles share the same two slots, since the check that follows is the same
            // for both. If such an entry is repeated, the last one counts.
            if (tag == 273 || tag == 324) offsets = f;
            if (tag == 279 || tag == 325) counts = f;
        }
        // The link follows the last entry: a classic directory at 8 with 10 entries has it at 8 +
        // 2 + 120 = 130.
        const uint64_t next_at = at + count_size + n * entry;
        if (!r_.Read(next_at, link, b)) return "truncated (an image directory lies past its end)";
        *next = U(b, static_cast<int>(link));
        // The two lists are read in step, one offset with one byte count, so they must be of equal
        // length and of an integer type that can be read.
        if (!offsets.found || !counts.found || offsets.count != counts.count ||
            TypeSize(offsets.type) == 0 || TypeSize(counts.type) == 0) {
            return "damaged (an image without a complete list of strips or tiles)";
        }
        return Pieces(offsets, counts);
    }

    // Every strip or tile (offset, byte count) within the file, read in
    // slices so that memory stays small whatever the number of pieces.
    std::string Pieces(const Field &offsets, const Field &counts) {
        const size_t os = TypeSize(offsets.type), cs = TypeSize(counts.type);
        // Caps the count by the file size before anything is multiplied, so i * os and i * cs
        // below stay in range.
        if (offsets.count > r_.size() / os || offsets.count > r_.size() / cs) {
            return "truncated (its list of strips or tiles lies past its end)";
        }
        constexpr uint64_t kSlice = 8192;
        // Sized for the widest value, 8 bytes, so that a slice of any accepted type fits.
        std::vector<unsigned char> ob(kSlice * 8), cb(kSlice * 8);
        for (uint64_t i = 0; i < offsets.count; i += kSlice) {
            const uint64_t m = std::min(kSlice, offsets.count - i);
            if (!r_.Read(offsets.at + i * os, static_cast<size_t>(m * os), ob.data()) ||
                !r_.Read(counts.at + i * cs, static_cast<size_t>(m * cs), cb.data())) {
                return "truncated (its list of strips or tiles lies past its end)";
            }
            for (uint64_t k = 0; k < m; ++k) {
                const uint64_t off = U(ob.data() + k * os, static_cast<int>(os));
                const uint64_t len = U(cb.data() + k * cs, static_cast<int>(cs));
                // A piece may end exactly at the end of the file. One with offset 0 and length 0
                // passes too.
                if (off > r_.size() || len > r_.size() - off) {
                    return "truncated (a strip or tile ends past its end)";
                }
            }
        }
        return "";
    }

    Reader &r_;
    bool little_ = false, big_ = false;
};

// ------------------------------------------------------------ OpenEXR

class Exr {
public:
    explicit Exr(Reader &r) : r_(r) {}

    // Walks the header attributes with pos_, works out how many chunks the file should have,
    // checks every entry of the offset table that follows, and for a plain single-part file also
    // the extent of its last chunk. pos_ must stand just past the headers when the table is read.
    std::string Check() {
        unsigned char b[8];
        if (!r_.Read(0, 8, b) || b[0] != 0x76 || b[1] != 0x2F || b[2] != 0x31 || b[3] != 0x01) {
            return "not an OpenEXR file";
        }
        // Only the two middle flag bytes matter here: 0x02 in b[5] becomes 0x200, the tiled flag.
        const uint32_t flags = static_cast<uint32_t>(b[5]) << 8 | static_cast<uint32_t>(b[6]) << 16;
        const bool tiled_flag = (flags & 0x200) != 0;
        multipart_ = (flags & 0x1000) != 0;
        deep_ = (flags & 0x800) != 0;
        pos_ = 8;
        const char *truncated = "truncated (its header lies past its end)";
        std::vector<Part> parts;
        for (;;) {
            Part p;
            // The flag is only the starting value; a "type" attribute in the part's header
            // overrides it.
            p.tiled = tiled_flag;
            bool any = false;
            for (;;) {
                std::string name, type;
                if (!ReadString(&name)) return truncated;
                // An empty name closes one header. If it is the first name read, the header itself
                // is empty, which `any` records.
                if (name.empty()) break;
                any = true;
                if (!ReadString(&type)) return truncated;
                unsigned char s[4];
                if (!r_.Read(pos_, 4, s)) return truncated;
                pos_ += 4;
                const uint32_t size = Le32(s);
                // Keeps pos_ within the file, so the subtractions from r_.size() here and at the
                // table cannot wrap.
                if (size > r_.size() - pos_) return truncated;
                // Attribute reads at pos_ without moving it. The step past the value is taken here
                // from the stated size, so attributes of no interest are skipped in the same way.
                Attribute(name, size, &p);
                pos_ += size;
            }
            if (!any) {
                if (!multipart_ || parts.empty()) return "damaged (an empty header)";
                break;  // the empty header that ends a multi-part file's list
            }
            parts.push_back(p);
            if (!multipart_) break;
        }
        // The chunk offset tables, one per part, one after the other.
        uint64_t chunks = 0;
        for (const Part &p : parts) {
            uint64_t n = 0;
            if (!ChunksOf(p, &n)) return "damaged (a header that gives no chunk count)";
            chunks += n;
            // Tested after each part: once chunks is at most size / 8, the product chunks * 8
            // below cannot overflow.
            if (chunks > r_.size() / 8) return "truncated (its chunk table lies past its end)";
        }
        const uint64_t table = pos_;
        if (chunks * 8 > r_.size() - table) return "truncated (its chunk table lies past its end)";
        const uint64_t table_end = table + chunks * 8;
        uint64_t last = 0;
        constexpr uint64_t kSlice = 8192;
        std::vector<unsigned char> t(kSlice * 8);
        for (uint64_t i = 0; i < chunks; i += kSlice) {
            const uint64_t m = std::min(kSlice, chunks - i);
            if (!r_.Read(table + i * 8, static_cast<size_t>(m * 8), t.data())) {
                return "truncated (its chunk table lies past its end)";
            }
            for (uint64_t k = 0; k < m; ++k) {
                const uint64_t off = Le64(t.data() + k * 8);
                // Chunk data can only start after the table, so an entry still at 0 fails here as
                // well as one beyond the end.
                if (off < table_end || off >= r_.size()) {
                    return "truncated (its chunk table points past its end)";
                }
                // The table's order need not be the order in the file, so the furthest offset is
                // searched for rather than taken from the last entry.
                last = std::max(last, off);
            }
        }
        // Without chunks there is no last one to read, and a deep chunk's header is laid out
        // differently from the two kinds handled below.
        if (chunks == 0 || deep_) return "";
        // The chunk furthest in: its stated data size ends within the file.
        const bool tiled = parts.size() == 1 ? parts[0].tiled : false;
        if (multipart_) return "";  // each part's kind would be needed; the offsets are checked
        // A scan-line chunk starts with its line number and data size (8 bytes), a tile with four
        // coordinates and data size (20 bytes). The size is the last four bytes in both.
        const size_t head = tiled ? 20 : 8;
        unsigned char c[20];
        if (!r_.Read(last, head, c)) return "truncated (its last chunk ends past its end)";
        const uint32_t size = Le32(c + head - 4);
        if (size > r_.size() - last - head) return "truncated (its last chunk ends past its end)";
        return "";
    }

private:
    struct Part {
        // The defaults stand for "not given": the window is empty, and compression and chunk_count
        // are -1, which no valid file states.
        int32_t xmin = 0, ymin = 0, xmax = -1, ymax = -1;
        int compression = -1;
        bool tiled = false;
        uint32_t tile_x = 0, tile_y = 0;
        int level_mode = 0, rounding = 0;
        int64_t chunk_count = -1;
        bool have_window = false;
    };

    static uint32_t Le32(const unsigned char *p) {
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    }
    static uint64_t Le64(const unsigned char *p) {
        return static_cast<uint64_t>(Le32(p)) | static_cast<uint64_t>(Le32(p + 4)) << 32;
    }

    // A NUL-ended name of at most 255 bytes at pos_.
    bool ReadString(std::string *s) {
        s->clear();
        unsigned char c;
        // Room for 255 characters and the closing NUL; a longer name fails, and so does the end of
        // the file. On success pos_ is just past the NUL.
        for (int i = 0; i < 256; ++i) {
            if (!r_.Read(pos_, 1, &c)) return false;
            ++pos_;
            if (c == 0) return true;
            *s += static_cast<char>(c);
        }
        return false;
    }

    // Picks out the attributes needed to count chunks. One whose size is not the expected one is
    // ignored and leaves the part's defaults in place. deep_ is shared by the whole file: a single
    // deep part sets it.
    void Attribute(const std::string &name, uint32_t size, Part *p) {
        unsigned char v[32];
        if (name == "dataWindow" && size == 16 && r_.Read(pos_, 16, v)) {
            p->xmin = static_cast<int32_t>(Le32(v)), p->ymin = static_cast<int32_t>(Le32(v + 4));
            p->xmax = static_cast<int32_t>(Le32(v + 8)), p->ymax = static_cast<int32_t>(Le32(v + 12));
            p->have_window = true;
        } else if (name == "compression" && size == 1 && r_.Read(pos_, 1, v)) {
            p->compression = v[0];
        } else if (name == "tiles" && size == 9 && r_.Read(pos_, 9, v)) {
            p->tile_x = Le32(v), p->tile_y = Le32(v + 4);
            // One byte holds both settings, level mode in the low four bits and rounding in the
            // high four: 0x11 is mode 1 with rounding 1.
            p->level_mode = v[8] & 15, p->rounding = v[8] >> 4;
        } else if (name == "chunkCount" && size == 4 && r_.Read(pos_, 4, v)) {
            p->chunk_count = static_cast<int32_t>(Le32(v));
        } else if (name == "type" && size < sizeof v && r_.Read(pos_, size, v)) {
            const std::string t(reinterpret_cast<char *>(v), size);
            p->tiled = t == "tiledimage" || t == "deeptile";
            if (t.compare(0, 4, "deep") == 0) deep_ = true;
        }
    }

    // Scan lines per chunk, by compression; 0 for one not known here.
    static uint64_t LinesPerChunk(int compression) {
        switch (compression) {
        case 0: case 1: case 2: return 1;         // none, RLE, ZIPS
        case 3: case 5: return 16;                // ZIP, PXR24
        case 4: case 6: case 7: case 8: return 32;  // PIZ, B44, B44A, DWAA
        case 9: return 256;                       // DWAB
        default: return 0;
        }
    }

    // Logarithm to base 2, rounded up or down: 5 gives 3 or 2. Callers pass at least 1 and at most
    // 2^32, so the shift stays in range.
    static uint64_t Log2(uint64_t x, bool up) {
        uint64_t y = 0;
        if (up) {
            while ((uint64_t{1} << y) < x) ++y;
        } else {
            while (x > 1) x >>= 1, ++y;
        }
        return y;
    }
    // Size of one side at a level, never below 1. A side of 5 at level 1 is 3 rounded up, 2
    // rounded down. Shifts near the width of the type are avoided by the early return.
    static uint64_t LevelSize(uint64_t full, uint64_t level, bool up) {
        if (level >= 63) return 1;
        const uint64_t s = up ? (full + (uint64_t{1} << level) - 1) >> level : full >> level;
        return std::max<uint64_t>(s, 1);
    }

    bool ChunksOf(const Part &p, uint64_t *n) const {
        // A stated count wins over a derived one. A negative value counts as absent and falls
        // through to the calculation.
        if (p.chunk_count >= 0) {
            *n = static_cast<uint64_t>(p.chunk_count);
            return true;
        }
        if (!p.have_window || p.xmax < p.xmin || p.ymax < p.ymin) return false;
        // Widened to 64 bits before subtracting, since a window from the lowest to the highest
        // 32-bit value would overflow an int.
        const uint64_t w = static_cast<uint64_t>(static_cast<int64_t>(p.xmax) - p.xmin + 1);
        const uint64_t h = static_cast<uint64_t>(static_cast<int64_t>(p.ymax) - p.ymin + 1);
        if (!p.tiled) {
            // The last chunk may be partly filled, hence rounding up: 1080 lines at 16 per chunk
            // make (1080 + 15) / 16 = 68.
            const uint64_t lines = LinesPerChunk(p.compression);
            if (lines == 0) return false;
            *n = (h + lines - 1) / lines;
            return true;
        }
        if (p.tile_x == 0 || p.tile_y == 0) return false;
        const bool up = p.rounding == 1;
        // Tiles needed to cover one level, partial ones included: 100 x 50 in 64 x 64 tiles takes
        // 2 * 1 = 2.
        const auto tiles = [&](uint64_t lw, uint64_t lh) {
            return ((lw + p.tile_x - 1) / p.tile_x) * ((lh + p.tile_y - 1) / p.tile_y);
        };
        uint64_t total = 0;
        if (p.level_mode == 0) {
            total = tiles(w, h);
        } else if (p.level_mode == 1) {
            // Both sides shrink together until the longer reaches 1. Rounded down, 100 x 50 has 7
            // levels; with 64 x 64 tiles that is 2 + 6 * 1 = 8 chunks.
            const uint64_t levels = Log2(std::max(w, h), up) + 1;
            for (uint64_t l = 0; l < levels; ++l) total += tiles(LevelSize(w, l, up), LevelSize(h, l, up));
        } else if (p.level_mode == 2) {
            // Here width and height shrink independently, so every pair of levels is stored: 100 x
            // 50 rounded down has 7 * 6 = 42 of them.
            const uint64_t lx = Log2(w, up) + 1, ly = Log2(h, up) + 1;
            for (uint64_t a = 0; a < lx; ++a) {
                for (uint64_t b = 0; b < ly; ++b) total += tiles(LevelSize(w, a, up), LevelSize(h, b, up));
            }
        } else {
            return false;
        }
        *n = total;
        return true;
    }

    Reader &r_;
    uint64_t pos_ = 0;
    bool multipart_ = false, deep_ = false;
};

}  // namespace

FrameState CheckFrameFile(const std::string &path) {
    FrameState st;
    std::error_code ec;
    // Looks at the path itself without following a link, so a link whose target is gone still
    // counts as existing and gets its own reason below.
    const auto link = std::filesystem::symlink_status(path, ec);
    if (ec || !std::filesystem::exists(link)) return st;  // nothing there
    st.exists = true;
    const bool through_link = std::filesystem::is_symlink(link);
    const std::string via = through_link ? " (through a link)" : "";
    // This query follows the link; the remaining tests are about the file it leads to.
    const auto target = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(target)) {
        st.why = "a link to nothing";
        return st;
    }
    if (!std::filesystem::is_regular_file(target)) {
        st.why = "not a regular file" + via;
        return st;
    }
    Reader r(path);
    if (!r.ok()) {
        st.why = "cannot be read" + via;
        return st;
    }
    // Caught before the format checks, which would call an empty file one of the wrong format.
    if (r.size() == 0) {
        st.why = "empty" + via;
        return st;
    }
    // The extension alone selects the checker, so a JPEG named .png is reported as not a PNG file.
    const std::string ext = LowerExtension(path);
    std::string why;
    if (ext == "png") {
        why = CheckPng(r);
    } else if (ext == "jpg" || ext == "jpeg" || ext == "jpe" || ext == "jfif") {
        why = CheckJpeg(r);
    } else if (ext == "tif" || ext == "tiff") {
        why = Tiff(r).Check();
    } else if (ext == "exr") {
        why = Exr(r).Check();
    } else {
        // An unsupported extension leaves a reason too, so such a frame is never reported as
        // complete.
        why = "cannot be checked as complete without decoding (only PNG, JPEG, TIFF and "
              "OpenEXR frames are)";
    }
    st.complete = why.empty();
    if (!st.complete) st.why = why + via;
    return st;
}

}  // namespace dwcli
