/*
 * Decodes property lists, Windows PE modules and Mac resource files held whole in memory. U16 and
 * U32 check the range and apply the byte order, and the parsers build on them, so truncated input
 * ends in a FormatError instead of a read past the buffer. ParsePe must run first for the PE
 * queries, which then follow RVAs through the section table it filled. FindPeResource and
 * FindMacResource return plain bytes that ParsePropertyList can take, and the decoders from
 * PascalString to Version interpret one parsed property each. No state is shared between calls.
 */
#include "pipl/PiplReader.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace pipltest {

namespace {

std::string Hex(uint64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
    return buf;
}

void Need(const Bytes &b, size_t at, size_t n, const char *what) {
    // The order of the two tests matters: the subtraction runs only once at is known to be within
    // the buffer, so it cannot wrap, while at + n could. With 10 bytes and at 8, n = 2 passes and
    // n = 4 throws; n = 0 at the very end passes.
    if (at > b.size() || n > b.size() - at)
        throw FormatError(std::string(what) + ": " + std::to_string(n) + " bytes at " + Hex(at) +
                          " run past the end (" + std::to_string(b.size()) + " bytes)");
}

}  // namespace

Bytes ReadFileBytes(const std::string &path) {
    // Binary mode keeps Windows from translating line ends, which would shift the offsets read
    // later. An empty file gives an empty vector, not an error.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw FormatError("cannot open " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint16_t U16(const Bytes &b, size_t at, Order order) {
    Need(b, at, 2, "int16");
    // The bytes 01 00 give 1 in little-endian order and 256 in big-endian order.
    return order == Order::kLittle ? uint16_t(b[at] | (b[at + 1] << 8))
                                   : uint16_t((b[at] << 8) | b[at + 1]);
}

uint32_t U32(const Bytes &b, size_t at, Order order) {
    Need(b, at, 4, "int32");
    if (order == Order::kLittle)
        return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) |
               (uint32_t(b[at + 3]) << 24);
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) |
           uint32_t(b[at + 3]);
}

std::string CodeText(uint32_t code) {
    std::string s;
    // Starts at the high byte, because U32 has already removed the file's byte order: 0x6B696E64
    // gives "kind" for either form.
    for (int shift = 24; shift >= 0; shift -= 8) s += char((code >> shift) & 0xFF);
    return s;
}

PropertyList ParsePropertyList(const Bytes &b, Order order, bool leading_word) {
    PropertyList list;
    size_t at = 0;
    if (leading_word) {
        list.has_leading_word = true;
        list.leading_word = U16(b, 0, order);
        at = 2;
    }
    list.version = U32(b, at, order);
    const uint32_t count = U32(b, at + 4, order);
    at += 8;
    // The count is not compared with the buffer size beforehand. A count that is too large fails
    // in U32 or Need when the bytes run out, since each property takes at least its 16-byte
    // header.
    for (uint32_t i = 0; i < count; ++i) {
        Property p;
        p.vendor = U32(b, at, order);
        p.key = U32(b, at + 4, order);
        p.id = U32(b, at + 8, order);
        p.length = U32(b, at + 12, order);
        at += 16;
        // Rounds up to a multiple of 4, because the next property starts there while the stored
        // length may leave the padding out: 10 gives 13 / 4 * 4 = 12, 12 stays 12 and 0 stays 0.
        const size_t padded = (size_t(p.length) + 3) / 4 * 4;
        // Has to come before the assign, whose iterators must not pass the end of the buffer.
        Need(b, at, padded, ("data of property '" + CodeText(p.key) + "'").c_str());
        p.data.assign(b.begin() + long(at), b.begin() + long(at + padded));
        at += padded;
        list.properties.push_back(p);
    }
    // Bytes after the last property are accepted here; a caller that wants none compares consumed
    // with the buffer size.
    list.consumed = at;
    return list;
}

std::string PascalString(const Property &p) {
    if (p.data.empty()) throw FormatError("'" + CodeText(p.key) + "': no Pascal string");
    const size_t n = p.data[0];
    // Measured against the stored length, not the padded data, so characters cannot come from
    // padding outside that length. Nine characters need a length of at least 10; a length of 12
    // that counts its padding passes too.
    if (1 + n > p.length)
        throw FormatError("'" + CodeText(p.key) + "': Pascal string of " + std::to_string(n) +
                          " characters in " + std::to_string(p.length) + " bytes");
    return std::string(p.data.begin() + 1, p.data.begin() + 1 + long(n));
}

std::string CString(const Property &p) {
    // The search stops at the stored length, so a zero in the padding beyond it does not count as
    // the terminator.
    for (size_t i = 0; i < p.length && i < p.data.size(); ++i)
        if (p.data[i] == 0) return std::string(p.data.begin(), p.data.begin() + long(i));
    throw FormatError("'" + CodeText(p.key) + "': C string without its NUL");
}

uint32_t Int32(const Property &p, Order order) {
    if (p.length != 4)
        throw FormatError("'" + CodeText(p.key) + "': length " + std::to_string(p.length) +
                          ", not an int32");
    return U32(p.data, 0, order);
}

uint16_t Int16(const Property &p, Order order) {
    if (p.length != 2)
        throw FormatError("'" + CodeText(p.key) + "': length " + std::to_string(p.length) +
                          ", not an int16");
    return U16(p.data, 0, order);
}

VersionPair Version(const Property &p, Order order) {
    if (p.length != 4)
        throw FormatError("'" + CodeText(p.key) + "': length " + std::to_string(p.length) +
                          ", not a version pair");
    // Two separate 16-bit reads keep major first in both byte orders; splitting one little-endian
    // int32 into high and low halves would swap them.
    return VersionPair{U16(p.data, 0, order), U16(p.data, 2, order)};
}

// ------------------------------------------------------------------ PE

size_t PeFile::OffsetOfRva(uint32_t rva) const {
    for (const Section &s : sections) {
        // A section may be larger in memory than in the file, or the reverse, so the larger size
        // decides whether the address belongs to it. With address 0x1000, virtual size 0x300 and
        // raw size 0x200, RVA 0x1100 maps to raw_offset + 0x100, while 0x1250 is found here but
        // rejected below for having no file bytes.
        const uint32_t span = s.virtual_size > s.raw_size ? s.virtual_size : s.raw_size;
        if (rva >= s.virtual_address && rva - s.virtual_address < span) {
            const uint32_t delta = rva - s.virtual_address;
            if (delta >= s.raw_size)
                throw FormatError("RVA " + Hex(rva) + " lies in the uninitialised part of " +
                                  s.name);
            return size_t(s.raw_offset) + delta;
        }
    }
    throw FormatError("RVA " + Hex(rva) + " is in no section");
}

std::string PeFile::CStringAtRva(uint32_t rva) const {
    size_t at = OffsetOfRva(rva);
    std::string s;
    while (true) {
        // Only the start is translated from an RVA; the walk then follows file bytes, and this
        // check ends an unterminated string with a FormatError.
        Need(bytes, at, 1, "string");
        if (bytes[at] == 0) return s;
        s += char(bytes[at++]);
    }
}

PeFile ParsePe(Bytes bytes) {
    const Order le = Order::kLittle;
    PeFile pe;
    pe.bytes = std::move(bytes);
    // Refers to the member because the parameter has just been moved from.
    const Bytes &b = pe.bytes;
    if (U16(b, 0, le) != 0x5A4D) throw FormatError("no MZ header");
    // The DOS header keeps the file offset of the PE signature at 0x3C. The 20-byte COFF header
    // follows the 4 signature bytes, and the optional header comes next.
    const uint32_t pe_at = U32(b, 0x3C, le);
    if (U32(b, pe_at, le) != 0x00004550) throw FormatError("no PE signature");
    const size_t coff = pe_at + 4;
    pe.machine = U16(b, coff, le);
    const uint16_t sections = U16(b, coff + 2, le);
    const uint16_t optional_size = U16(b, coff + 16, le);
    const size_t opt = coff + 20;
    const uint16_t magic = U16(b, opt, le);
    if (magic != 0x20B && magic != 0x10B) throw FormatError("unknown optional header " + Hex(magic));
    pe.pe32_plus = magic == 0x20B;
    // PE32+ has five 8-byte fields where PE32 has 4-byte ones, but lacks one 4-byte field, so the
    // directory count sits 5 * 4 - 4 = 16 bytes later.
    const size_t count_at = opt + (pe.pe32_plus ? 108 : 92);
    const uint32_t dir_count = U32(b, count_at, le);
    for (uint32_t i = 0; i < dir_count && i < 16; ++i) {
        pe.directories.push_back({U32(b, count_at + 4 + 8 * i, le), U32(b, count_at + 8 + 8 * i, le)});
    }
    // Uses the stored size of the optional header, since its length varies with the format and the
    // number of directories.
    size_t sec = opt + optional_size;
    for (uint16_t i = 0; i < sections; ++i, sec += 40) {
        Need(b, sec, 40, "section header");
        PeFile::Section s;
        // A name that fills all 8 bytes has no NUL, hence the two stop conditions.
        for (int c = 0; c < 8 && b[sec + size_t(c)] != 0; ++c) s.name += char(b[sec + size_t(c)]);
        s.virtual_size = U32(b, sec + 8, le);
        s.virtual_address = U32(b, sec + 12, le);
        s.raw_size = U32(b, sec + 16, le);
        s.raw_offset = U32(b, sec + 20, le);
        pe.sections.push_back(s);
    }
    return pe;
}

namespace {

const uint32_t kResourceDirectory = 2;

// One entry of a resource directory. The high bit of each stored word is a flag, kept here as
// named and is_directory, and the low 31 bits are an offset; a numbered entry's first word is the
// id itself.
struct DirEntry {
    bool named;
    std::string name;  // named entries
    uint32_t id;       // numbered entries
    bool is_directory;
    uint32_t offset;   // from the start of the resource section
};

std::vector<DirEntry> ReadResourceDirectory(const PeFile &pe, size_t base, uint32_t offset) {
    const Order le = Order::kLittle;
    const Bytes &b = pe.bytes;
    // Offsets inside the tree count from the resource root at base, not from the file start or the
    // directory that holds them.
    const size_t dir = base + offset;
    const uint16_t named = U16(b, dir + 12, le);
    const uint16_t numbered = U16(b, dir + 14, le);
    std::vector<DirEntry> entries;
    for (size_t i = 0; i < size_t(named) + numbered; ++i) {
        const size_t e = dir + 16 + 8 * i;
        const uint32_t name = U32(b, e, le);
        const uint32_t target = U32(b, e + 4, le);
        DirEntry d{};
        d.named = (name & 0x80000000u) != 0;
        if (d.named) {
            // Counted UTF-16 string.
            const size_t s = base + (name & 0x7FFFFFFFu);
            const uint16_t n = U16(b, s, le);
            for (uint16_t c = 0; c < n; ++c) {
                const uint16_t ch = U16(b, s + 2 + 2 * c, le);
                // Replaces each non-ASCII UTF-16 unit with one '?', so such names can be listed
                // but different ones may look alike.
                d.name += ch < 0x80 ? char(ch) : '?';
            }
        } else {
            d.id = name;
        }
        d.is_directory = (target & 0x80000000u) != 0;
        d.offset = target & 0x7FFFFFFFu;
        entries.push_back(d);
    }
    return entries;
}

size_t ResourceBase(const PeFile &pe) {
    if (pe.directories.size() <= kResourceDirectory || pe.directories[kResourceDirectory].rva == 0)
        throw FormatError("module has no resources");
    return pe.OffsetOfRva(pe.directories[kResourceDirectory].rva);
}

// The quotes keep a resource named "16000" distinct from the number 16000 in listings.
std::string EntryText(const DirEntry &e) { return e.named ? "\"" + e.name + "\"" : std::to_string(e.id); }

}  // namespace

ResourceData FindPeResource(const PeFile &pe, const std::string &type_name, uint32_t id,
                          uint32_t language) {
    const Order le = Order::kLittle;
    const size_t base = ResourceBase(pe);
    // The tree has three levels: type, name, language. An entry must match in kind as well as
    // value, so a numbered type never matches type_name.
    for (const DirEntry &type : ReadResourceDirectory(pe, base, 0)) {
        if (!type.named || type.name != type_name || !type.is_directory) continue;
        for (const DirEntry &name : ReadResourceDirectory(pe, base, type.offset)) {
            if (name.named || name.id != id || !name.is_directory) continue;
            for (const DirEntry &lang : ReadResourceDirectory(pe, base, name.offset)) {
                if (lang.named || lang.id != language || lang.is_directory) continue;
                const size_t entry = base + lang.offset;
                // The leaf stores the data's place as an RVA, unlike the root-relative offsets
                // leading to it, so it has to go through OffsetOfRva.
                const uint32_t rva = U32(pe.bytes, entry, le);
                const uint32_t size = U32(pe.bytes, entry + 4, le);
                ResourceData r;
                r.code_page = U32(pe.bytes, entry + 8, le);
                const size_t at = pe.OffsetOfRva(rva);
                Need(pe.bytes, at, size, "resource data");
                r.data.assign(pe.bytes.begin() + long(at), pe.bytes.begin() + long(at + size));
                return r;
            }
        }
    }
    throw FormatError("no resource \"" + type_name + "\" " + std::to_string(id) + " language " +
                      std::to_string(language));
}

std::vector<std::string> ListResources(const PeFile &pe) {
    const size_t base = ResourceBase(pe);
    std::vector<std::string> out;
    // Keeps the stored order and yields lines such as "PIPL" 16000 1033, with the quotes included.
    // Entries that end above the language level are skipped.
    for (const DirEntry &type : ReadResourceDirectory(pe, base, 0)) {
        if (!type.is_directory) continue;
        for (const DirEntry &name : ReadResourceDirectory(pe, base, type.offset)) {
            if (!name.is_directory) continue;
            for (const DirEntry &lang : ReadResourceDirectory(pe, base, name.offset))
                out.push_back(EntryText(type) + " " + EntryText(name) + " " + EntryText(lang));
        }
    }
    return out;
}

std::vector<std::string> ExportNames(const PeFile &pe) {
    const Order le = Order::kLittle;
    if (pe.directories.empty() || pe.directories[0].rva == 0) return {};
    const size_t dir = pe.OffsetOfRva(pe.directories[0].rva);
    const uint32_t names = U32(pe.bytes, dir + 24, le);
    const uint32_t name_table = U32(pe.bytes, dir + 32, le);
    std::vector<std::string> out;
    for (uint32_t i = 0; i < names; ++i) {
        // Two translations per name: the table slot's RVA gives a file offset, and the slot holds
        // the RVA of the string. Functions exported by ordinal alone have no slot and do not
        // appear.
        const uint32_t rva = U32(pe.bytes, pe.OffsetOfRva(name_table + 4 * i), le);
        out.push_back(pe.CStringAtRva(rva));
    }
    return out;
}

std::vector<std::string> ImportedDlls(const PeFile &pe) {
    const Order le = Order::kLittle;
    if (pe.directories.size() < 2 || pe.directories[1].rva == 0) return {};
    size_t at = pe.OffsetOfRva(pe.directories[1].rva);
    std::vector<std::string> out;
    while (true) {
        const uint32_t name_rva = U32(pe.bytes, at + 12, le);
        // The table has no count; a descriptor with its name and both thunk table fields zero ends
        // it. Each descriptor is 20 bytes.
        if (name_rva == 0 && U32(pe.bytes, at, le) == 0 && U32(pe.bytes, at + 16, le) == 0) break;
        out.push_back(pe.CStringAtRva(name_rva));
        at += 20;
    }
    return out;
}

// ------------------------------------------------------------------ macOS

Bytes FindMacResource(const Bytes &file, uint32_t type, uint16_t id) {
    const Order be = Order::kBig;
    const uint32_t data_offset = U32(file, 0, be);
    const uint32_t map_offset = U32(file, 4, be);
    const uint32_t data_length = U32(file, 8, be);
    const uint32_t map_length = U32(file, 12, be);
    Need(file, data_offset, data_length, "resource data area");
    Need(file, map_offset, map_length, "resource map");
    // The type list's offset counts from the map, and the reference lists' offsets below count
    // from the type list.
    const size_t type_list = map_offset + U16(file, map_offset + 24, be);
    // Counts are stored minus one, here and for each type's resources: a stored 0 means one.
    const int types = int(U16(file, type_list, be)) + 1;
    for (int t = 0; t < types; ++t) {
        const size_t entry = type_list + 2 + 8 * size_t(t);
        if (U32(file, entry, be) != type) continue;
        const int count = int(U16(file, entry + 4, be)) + 1;
        const size_t refs = type_list + U16(file, entry + 6, be);
        for (int r = 0; r < count; ++r) {
            const size_t ref = refs + 12 * size_t(r);
            if (U16(file, ref, be) != id) continue;
            // The top byte of this word holds attributes; the low 24 bits are the offset within
            // the data area.
            const uint32_t offset = U32(file, ref + 4, be) & 0xFFFFFFu;
            const size_t at = size_t(data_offset) + offset;
            const uint32_t length = U32(file, at, be);
            // A 4-byte length precedes the data and counts towards the limit: offset 0 with length
            // 100 needs a data area of at least 104 bytes. That area was checked against the file
            // above.
            if (size_t(offset) + 4 + length > data_length)
                throw FormatError("resource data runs past the data area");
            return Bytes(file.begin() + long(at + 4), file.begin() + long(at + 4 + length));
        }
    }
    throw FormatError("no resource '" + CodeText(type) + "' " + std::to_string(id));
}

}  // namespace pipltest
