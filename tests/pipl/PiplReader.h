// Readers for the tests of the property list: the list itself in either byte
// order, a resource inside a Windows PE module (.aex), a resource inside a
// macOS resource file, and a PE module's export and import names. Written
// independently of tools/pipl/pipl_gen.cpp, from the file formats.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace pipltest {

using Bytes = std::vector<uint8_t>;

// Malformed input: the message names what was wrong.
struct FormatError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

Bytes ReadFileBytes(const std::string &path);

enum class Order { kLittle, kBig };

// Integers at an offset, bounds-checked.
uint16_t U16(const Bytes &b, size_t at, Order order);
uint32_t U32(const Bytes &b, size_t at, Order order);

// 'abcd' as text from the four-character code's integer value.
std::string CodeText(uint32_t code);
constexpr uint32_t Code(const char (&c)[5]) {
    return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) |
           (uint32_t(uint8_t(c[2])) << 8) | uint32_t(uint8_t(c[3]));
}

struct Property {
    uint32_t vendor = 0;
    uint32_t key = 0;
    uint32_t id = 0;
    uint32_t length = 0;  // as stored
    Bytes data;           // round-up-to-4(length) bytes, padding included
};

struct PropertyList {
    bool has_leading_word = false;  // the Windows form's int16 before the version
    uint16_t leading_word = 0;
    uint32_t version = 0;
    std::vector<Property> properties;
    size_t consumed = 0;  // bytes the list occupies
};

// Parses a property list; the Windows form starts with an int16.
PropertyList ParsePropertyList(const Bytes &b, Order order, bool leading_word);

// Decoders of property data (FormatError when the data does not hold one).
std::string PascalString(const Property &p);
std::string CString(const Property &p);
uint32_t Int32(const Property &p, Order order);
uint16_t Int16(const Property &p, Order order);
struct VersionPair {
    uint16_t major, minor;
};
VersionPair Version(const Property &p, Order order);

// ------------------------------------------------------------------ PE

struct PeFile {
    Bytes bytes;
    uint16_t machine = 0;
    bool pe32_plus = false;
    struct Section {
        std::string name;
        uint32_t virtual_address, virtual_size, raw_offset, raw_size;
    };
    std::vector<Section> sections;
    struct Directory {
        uint32_t rva = 0, size = 0;
    };
    std::vector<Directory> directories;

    size_t OffsetOfRva(uint32_t rva) const;  // FormatError outside every section
    std::string CStringAtRva(uint32_t rva) const;
};

PeFile ParsePe(Bytes bytes);

// One resource's data found by a type name, numeric id and language.
struct ResourceData {
    Bytes data;
    uint32_t code_page = 0;
};
ResourceData FindPeResource(const PeFile &pe, const std::string &type_name, uint32_t id,
                          uint32_t language);
// Every (type, name, language) triple in the resource tree, readable.
std::vector<std::string> ListResources(const PeFile &pe);

std::vector<std::string> ExportNames(const PeFile &pe);
std::vector<std::string> ImportedDlls(const PeFile &pe);

// ------------------------------------------------------------------ macOS

// Data of resource (type, id) in a resource file (resource-fork layout).
Bytes FindMacResource(const Bytes &file, uint32_t type, uint16_t id);

}  // namespace pipltest
