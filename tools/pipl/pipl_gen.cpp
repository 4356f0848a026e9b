// pipl_gen: writes the plug-in property list ("PiPL") that the host reads
// before it loads the module, in both platform forms, from the same values
// the entry point answers global setup with (src/plugin/PluginInfo.h).
//
//   pipl_gen WINDOWS_OUT MACOS_OUT
//
// WINDOWS_OUT receives the raw resource data; src/plugin/Dotweaver.rc embeds
// it as resource type "PIPL", id 16000, language 1033 of Dotweaver.aex.
// MACOS_OUT receives a resource file (the resource-fork layout, in the data
// fork) holding the same list as resource 'PiPL' 16000, the file a macOS
// bundle carries as Contents/Resources/Dotweaver.rsrc.
//
// Binary layout of a property list
// --------------------------------
// All integers are in the platform's byte order: little-endian on Windows,
// big-endian on macOS. A four-character code is the 32-bit integer whose
// most significant byte is the first character ('8BIM' = 0x3842494D), so on
// Windows its bytes read backwards in the file ("MIB8").
//
//   Windows only: int16 1 (leading word of the Windows resource form)
//   int32  version of the list layout, 0
//   int32  number of properties
//   then every property:
//     int32  vendor code, '8BIM' for all properties used here
//     int32  property key (four-character code)
//     int32  property id, 0
//     int32  length of the data (see below)
//     data, followed by zero bytes up to a multiple of 4
//
// Property data:
//   four-character code   4 bytes (an int32 as above)
//   Pascal string         1 length byte, then the characters (at most 255)
//   C string              the characters, then one NUL
//   int32                 4 bytes
//   version pair          int16 major, then int16 minor
//   int16                 2 bytes
//
// The length field: on macOS it is the data's own length, without the padding
// (as the Rez compiler writes it); the Windows form counts string data with
// its padding (as the Windows property-list tool writes it); an int16 counts
// 2 on both, its two padding bytes not included. A reader skips
// round-up-to-4(length) bytes of data either way.
//
// Properties, in the order the host expects them:
//   'kind' 'eFKT'              kind: After Effects effect
//   'name' Pascal string       effect name
//   'catg' Pascal string       effects-menu category
//   '8664' C string            Windows x64 entry point     (Windows form)
//   'mi64' Pascal string       macOS Intel 64 entry point  (macOS form)
//   'ma64' Pascal string       macOS ARM 64 entry point    (macOS form)
//   'ePVR' version pair        property list version
//   'eSVR' version pair        effect interface version
//   'eVER' int32               packed effect version
//   'eINF' int16               info flags
//   'eGLO' int32               global out flags
//   'eGL2' int32               global out flags 2
//   'eMNA' Pascal string       match name
//   'aeFL' int32               reserved info
//
// Resource file layout (macOS), all big-endian:
//   header, 16 bytes: offset of the data area, offset of the map, length of
//     the data area, length of the map; the data area starts at 256
//   data area: for each resource an int32 length, then its bytes
//   map: a copy of the header (16), next-map handle (4, 0), file reference
//     (2, 0), attributes (2, 0), offset from the map to the type list (2),
//     offset from the map to the name list (2);
//     type list: number of types - 1 (2), then per type its code (4),
//     number of resources - 1 (2), offset from the type list to its reference
//     list (2); reference list per resource: id (2), name offset (2, -1 for
//     none), attributes (1), offset of its data in the data area (3),
//     handle (4, 0). There are no names.
//
// Errors (an output that cannot be written, a string too long for its form)
// are reported on one line; nothing is left at the output path then.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/PluginInfo.h"

namespace {

enum class Form { kWindows, kMacOS };

constexpr uint32_t FourCC(const char (&code)[5]) {
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

enum class DataKind { kFourCC, kPascal, kCString, kInt32, kVersionPair, kInt16 };

struct Property {
    uint32_t key;
    DataKind kind;
    uint32_t number;     // four-character code, int32, int16 or major
    uint32_t number2;    // minor of a version pair
    std::string text;    // strings
};

class Writer {
public:
    explicit Writer(Form form) : form_(form) {}

    void U8(uint8_t v) { bytes_.push_back(v); }
    void U16(uint16_t v) {
        if (form_ == Form::kWindows) {
            U8(uint8_t(v)); U8(uint8_t(v >> 8));
        } else {
            U8(uint8_t(v >> 8)); U8(uint8_t(v));
        }
    }
    void U32(uint32_t v) {
        if (form_ == Form::kWindows) {
            U16(uint16_t(v)); U16(uint16_t(v >> 16));
        } else {
            U16(uint16_t(v >> 16)); U16(uint16_t(v));
        }
    }
    void Text(const std::string &s) { bytes_.insert(bytes_.end(), s.begin(), s.end()); }
    // Zero bytes until the data that began at `start` fills a multiple of 4.
    void PadFrom(size_t start) {
        while ((bytes_.size() - start) % 4 != 0) U8(0);
    }
    void PatchU32(size_t at, uint32_t v) {
        Writer w(form_);
        w.U32(v);
        std::memcpy(bytes_.data() + at, w.bytes().data(), 4);
    }
    size_t size() const { return bytes_.size(); }
    const std::vector<uint8_t> &bytes() const { return bytes_; }

private:
    Form form_;
    std::vector<uint8_t> bytes_;
};

struct Failure {
    std::string message;
};

std::vector<Property> Properties(Form form) {
    using namespace dotweaver;
    std::vector<Property> list;
    list.push_back({FourCC("kind"), DataKind::kFourCC, FourCC("eFKT"), 0, {}});
    list.push_back({FourCC("name"), DataKind::kPascal, 0, 0, kEffectName});
    list.push_back({FourCC("catg"), DataKind::kPascal, 0, 0, kEffectCategory});
    if (form == Form::kWindows) {
        list.push_back({FourCC("8664"), DataKind::kCString, 0, 0, kEntryPointName});
    } else {
        // A universal bundle holds both architectures; each finds its entry
        // point through its own property.
        list.push_back({FourCC("mi64"), DataKind::kPascal, 0, 0, kEntryPointName});
        list.push_back({FourCC("ma64"), DataKind::kPascal, 0, 0, kEntryPointName});
    }
    list.push_back({FourCC("ePVR"), DataKind::kVersionPair, kPiPLVersionMajor, kPiPLVersionMinor, {}});
    list.push_back({FourCC("eSVR"), DataKind::kVersionPair, kSpecVersionMajor, kSpecVersionMinor, {}});
    list.push_back({FourCC("eVER"), DataKind::kInt32, kPackedVersion, 0, {}});
    list.push_back({FourCC("eINF"), DataKind::kInt16, kInfoFlags, 0, {}});
    list.push_back({FourCC("eGLO"), DataKind::kInt32, kOutFlags, 0, {}});
    list.push_back({FourCC("eGL2"), DataKind::kInt32, kOutFlags2, 0, {}});
    list.push_back({FourCC("eMNA"), DataKind::kPascal, 0, 0, kMatchName});
    list.push_back({FourCC("aeFL"), DataKind::kInt32, kReservedInfo, 0, {}});
    return list;
}

std::string KeyText(uint32_t key) {
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) s[size_t(i)] = char(key >> (24 - 8 * i));
    return s;
}

std::vector<uint8_t> PropertyList(Form form) {
    const std::vector<Property> list = Properties(form);
    Writer w(form);
    if (form == Form::kWindows) w.U16(1);
    w.U32(0);
    w.U32(uint32_t(list.size()));
    for (const Property &p : list) {
        w.U32(FourCC("8BIM"));
        w.U32(p.key);
        w.U32(0);
        const size_t length_at = w.size();
        w.U32(0);
        const size_t start = w.size();
        switch (p.kind) {
        case DataKind::kFourCC:
        case DataKind::kInt32:
            w.U32(p.number);
            break;
        case DataKind::kVersionPair:
            if (p.number > 0xFFFF || p.number2 > 0xFFFF)
                throw Failure{"version of '" + KeyText(p.key) + "' does not fit 16 bits"};
            w.U16(uint16_t(p.number));
            w.U16(uint16_t(p.number2));
            break;
        case DataKind::kInt16:
            if (p.number > 0xFFFF)
                throw Failure{"value of '" + KeyText(p.key) + "' does not fit 16 bits"};
            w.U16(uint16_t(p.number));
            break;
        case DataKind::kPascal:
            if (p.text.size() > 255)
                throw Failure{"text of '" + KeyText(p.key) + "' is longer than 255 characters"};
            w.U8(uint8_t(p.text.size()));
            w.Text(p.text);
            break;
        case DataKind::kCString:
            if (p.text.find('\0') != std::string::npos)
                throw Failure{"text of '" + KeyText(p.key) + "' holds a NUL"};
            w.Text(p.text);
            w.U8(0);
            break;
        }
        const size_t unpadded = w.size() - start;
        w.PadFrom(start);
        const bool is_text = p.kind == DataKind::kPascal || p.kind == DataKind::kCString;
        const size_t length = (form == Form::kWindows && is_text) ? w.size() - start : unpadded;
        w.PatchU32(length_at, uint32_t(length));
    }
    return w.bytes();
}

// One resource of type `type`, id `id`, in a resource file.
std::vector<uint8_t> ResourceFile(uint32_t type, uint16_t id, const std::vector<uint8_t> &data) {
    const uint32_t kDataOffset = 256;
    const uint32_t data_length = 4 + uint32_t(data.size());
    const uint32_t map_offset = kDataOffset + data_length;
    const uint16_t kTypeListOffset = 28;
    const uint32_t map_length = kTypeListOffset + 2 + 8 + 12;

    Writer w(Form::kMacOS);
    auto header = [&] {
        w.U32(kDataOffset);
        w.U32(map_offset);
        w.U32(data_length);
        w.U32(map_length);
    };
    header();
    while (w.size() < kDataOffset) w.U8(0);
    w.U32(uint32_t(data.size()));
    for (uint8_t b : data) w.U8(b);
    // Map.
    header();
    w.U32(0);                         // next map
    w.U16(0);                         // file reference
    w.U16(0);                         // attributes
    w.U16(kTypeListOffset);           // type list
    w.U16(uint16_t(map_length));      // name list (empty, at the map's end)
    w.U16(0);                         // one type
    w.U32(type);
    w.U16(0);                         // one resource
    w.U16(2 + 8);                     // its reference list
    w.U16(id);
    w.U16(0xFFFF);                    // no name
    w.U32(0);                         // attributes 0, data at offset 0
    w.U32(0);                         // handle
    return w.bytes();
}

void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes) {
    const std::string tmp = path + ".tmp";
    std::FILE *f = std::fopen(tmp.c_str(), "wb");
    if (!f) throw Failure{"cannot write " + tmp + ": " + std::strerror(errno)};
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        std::remove(tmp.c_str());
        throw Failure{"cannot write " + tmp};
    }
    std::remove(path.c_str());
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        throw Failure{"cannot rename " + tmp + " to " + path + ": " + std::strerror(errno)};
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pipl_gen WINDOWS_OUT MACOS_OUT\n");
        return 2;
    }
    try {
        static_assert(dotweaver::kPiPLResourceId <= 0x7FFF, "resource id fits a macOS resource id");
        WriteFile(argv[1], PropertyList(Form::kWindows));
        WriteFile(argv[2], ResourceFile(FourCC("PiPL"), uint16_t(dotweaver::kPiPLResourceId),
                                        PropertyList(Form::kMacOS)));
    } catch (const Failure &f) {
        std::fprintf(stderr, "pipl_gen: %s\n", f.message.c_str());
        return 1;
    }
    return 0;
}
