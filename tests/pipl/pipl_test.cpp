// The property list the host reads before it loads the module: the generated
// Windows resource data, the same data read back out of Dotweaver.aex (in the
// Windows build), and the macOS resource file. Every property is checked
// against the effect's published values, and the out-flag words and version
// against what the real module's global setup writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipl/PiplReader.h"
#include "hostapi/ae_effect.h"
#include "support/checking-host/SimHost.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

using namespace pipltest;

namespace {

// The effect's published identity.
constexpr uint32_t kOutFlags = 0x02000400u;   // DEEP_COLOR_AWARE (1 << 25) | PIX_INDEPENDENT (1 << 10)
constexpr uint32_t kOutFlags2 = 0x08001400u;  // SMART_RENDER | FLOAT_COLOR_AWARE | THREADED_RENDERING
constexpr uint32_t kVersion = 524289u;        // 1.0.0, develop stage, build 1

enum class Kind { kCode, kPascal, kCString, kInt32, kVersionPair, kInt16 };

struct Expected {
    uint32_t key;
    Kind kind;
    const char *text;
    uint32_t number;
    uint32_t number2;
};

// In order. The entry-point property differs per platform.
std::vector<Expected> ExpectedProperties(const std::vector<Expected> &entry_points) {
    std::vector<Expected> list = {
        {Code("kind"), Kind::kCode, nullptr, Code("eFKT"), 0},
        {Code("name"), Kind::kPascal, "Dotweaver", 0, 0},
        {Code("catg"), Kind::kPascal, "q4vx-Tools", 0, 0},
    };
    list.insert(list.end(), entry_points.begin(), entry_points.end());
    const std::vector<Expected> rest = {
        {Code("ePVR"), Kind::kVersionPair, nullptr, 2, 0},
        {Code("eSVR"), Kind::kVersionPair, nullptr, 13, 29},
        {Code("eVER"), Kind::kInt32, nullptr, kVersion, 0},
        {Code("eINF"), Kind::kInt16, nullptr, 0, 0},
        {Code("eGLO"), Kind::kInt32, nullptr, kOutFlags, 0},
        {Code("eGL2"), Kind::kInt32, nullptr, kOutFlags2, 0},
        {Code("eMNA"), Kind::kPascal, "Q4VX Dotweaver", 0, 0},
        {Code("aeFL"), Kind::kInt32, nullptr, 0, 0},
    };
    list.insert(list.end(), rest.begin(), rest.end());
    return list;
}

const std::vector<Expected> kWindowsEntry = {
    {Code("8664"), Kind::kCString, "EffectMain", 0, 0}};
const std::vector<Expected> kMacEntries = {
    {Code("mi64"), Kind::kPascal, "EffectMain", 0, 0},
    {Code("ma64"), Kind::kPascal, "EffectMain", 0, 0}};

// Checks every property of `list` against `expected`, in order.
void CheckProperties(const PropertyList &list, Order order, const std::vector<Expected> &expected) {
    EXPECT_EQ(list.version, 0u);
    ASSERT_EQ(list.properties.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const Property &p = list.properties[i];
        const Expected &e = expected[i];
        SCOPED_TRACE("property " + std::to_string(i) + " '" + CodeText(e.key) + "'");
        EXPECT_EQ(CodeText(p.vendor), "8BIM");
        ASSERT_EQ(CodeText(p.key), CodeText(e.key));
        EXPECT_EQ(p.id, 0u);
        size_t used = p.length;  // bytes of real data; the rest must be zero padding
        switch (e.kind) {
        case Kind::kCode:
            EXPECT_EQ(CodeText(Int32(p, order)), CodeText(e.number));
            break;
        case Kind::kInt32:
            EXPECT_EQ(Int32(p, order), e.number);
            break;
        case Kind::kInt16:
            EXPECT_EQ(Int16(p, order), e.number);
            break;
        case Kind::kVersionPair: {
            const VersionPair v = Version(p, order);
            EXPECT_EQ(v.major, e.number);
            EXPECT_EQ(v.minor, e.number2);
            break;
        }
        case Kind::kPascal:
            EXPECT_EQ(PascalString(p), e.text);
            used = 1 + std::string(e.text).size();
            break;
        case Kind::kCString:
            EXPECT_EQ(CString(p), e.text);
            used = std::string(e.text).size() + 1;
            break;
        }
        ASSERT_LE(used, p.data.size());
        for (size_t b = used; b < p.data.size(); ++b)
            EXPECT_EQ(p.data[b], 0) << "padding byte " << b;
    }
}

// Windows form: little-endian, a leading int16 of 1, string lengths counted
// with their padding.
void CheckWindowsForm(const Bytes &data) {
    const PropertyList list = ParsePropertyList(data, Order::kLittle, true);
    EXPECT_EQ(list.leading_word, 1);
    EXPECT_EQ(list.consumed, data.size()) << "bytes after the last property";
    CheckProperties(list, Order::kLittle, ExpectedProperties(kWindowsEntry));
    for (const Property &p : list.properties) EXPECT_EQ(p.length % 2, 0u) << CodeText(p.key);
}

Bytes Head(const Bytes &b, size_t n) { return Bytes(b.begin(), b.begin() + long(std::min(n, b.size()))); }

TEST(WindowsPropertyList, GeneratedDataHoldsEveryPropertyInOrder) {
    CheckWindowsForm(ReadFileBytes(DOTWEAVER_PIPL_WIN));
}

TEST(WindowsPropertyList, LeadsWithHeaderAndLittleEndianCodes) {
    // Worked by hand from the layout: int16 1, version 0, count 12, then
    // '8BIM' 'kind' id 0 length 4 'eFKT', every int32 little-endian (so a
    // four-character code's bytes read backwards).
    const Bytes expected = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00,
                            'M',  'I',  'B',  '8',  'd',  'n',  'i',  'k',  0x00, 0x00,
                            0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 'T',  'K',  'F',  'e',
                            // '8BIM' 'name' id 0, length 12 (1 + 9 + 2 padding)
                            'M',  'I',  'B',  '8',  'e',  'm',  'a',  'n',  0x00, 0x00,
                            0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 9,    'D',  'o',  't',
                            'w',  'e',  'a',  'v',  'e',  'r',  0x00, 0x00};
    EXPECT_EQ(Head(ReadFileBytes(DOTWEAVER_PIPL_WIN), expected.size()), expected);
}

TEST(MacPropertyList, ResourceFileHoldsTheSameProperties) {
    const Bytes file = ReadFileBytes(DOTWEAVER_PIPL_MAC);
    const Bytes data = FindMacResource(file, Code("PiPL"), 16000);
    // Big-endian, no leading word, lengths without padding.
    const PropertyList list = ParsePropertyList(data, Order::kBig, false);
    EXPECT_EQ(list.consumed, data.size());
    CheckProperties(list, Order::kBig, ExpectedProperties(kMacEntries));
    ASSERT_GE(list.properties.size(), 2u);
    EXPECT_EQ(list.properties[1].length, 1u + 9u);  // "Dotweaver"
    const Bytes head = {0, 0, 0, 0, 0, 0, 0, 13, '8', 'B', 'I', 'M', 'k', 'i', 'n', 'd',
                        0, 0, 0, 0, 0, 0, 0, 4,  'e', 'F', 'K', 'T'};
    EXPECT_EQ(Head(data, head.size()), head);
}

TEST(MacPropertyList, MissingResourceIsReported) {
    const Bytes file = ReadFileBytes(DOTWEAVER_PIPL_MAC);
    EXPECT_THROW(FindMacResource(file, Code("PiPL"), 16001), FormatError);
    EXPECT_THROW(FindMacResource(file, Code("PIPL"), 16000), FormatError);
}

TEST(PropertyListReader, RefusesTruncatedData) {
    const Bytes data = ReadFileBytes(DOTWEAVER_PIPL_WIN);
    for (size_t cut : {size_t(1), size_t(9), size_t(20), data.size() / 2, data.size() - 1}) {
        SCOPED_TRACE(cut);
        EXPECT_THROW(ParsePropertyList(Head(data, cut), Order::kLittle, true), FormatError);
    }
}

// The flag words and version that the property list announces are those the
// module's global setup writes.
void CheckAgainstGlobalSetup(const Bytes &windows_form) {
    const PropertyList list = ParsePropertyList(windows_form, Order::kLittle, true);
    uint32_t glo = 0, gl2 = 0, ver = 0;
    int found = 0;
    for (const Property &p : list.properties) {
        if (p.key == Code("eGLO")) glo = Int32(p, Order::kLittle), ++found;
        if (p.key == Code("eGL2")) gl2 = Int32(p, Order::kLittle), ++found;
        if (p.key == Code("eVER")) ver = Int32(p, Order::kLittle), ++found;
    }
    ASSERT_EQ(found, 3);

    simhost::Host host(DOTWEAVER_MODULE_PATH);
    PF_OutData before{};
    before.out_flags = 0x7FFFFFFF;  // global setup must write the words, not add to them
    before.out_flags2 = 0x7FFFFFFF;
    const simhost::CommandRecord rec = host.GlobalSetup(before);
    ASSERT_EQ(rec.err, PF_Err_NONE);
    EXPECT_EQ(uint32_t(rec.out_data.out_flags), glo);
    EXPECT_EQ(uint32_t(rec.out_data.out_flags2), gl2);
    EXPECT_EQ(uint32_t(rec.out_data.my_version), ver);
    // And the declared host constants agree with the published numbers.
    EXPECT_EQ(uint32_t(PF_OutFlag_DEEP_COLOR_AWARE | PF_OutFlag_PIX_INDEPENDENT), glo);
    EXPECT_EQ(uint32_t(PF_OutFlag2_SUPPORTS_SMART_RENDER | PF_OutFlag2_FLOAT_COLOR_AWARE |
                       PF_OutFlag2_SUPPORTS_THREADED_RENDERING),
              gl2);
}

TEST(GlobalSetup, WritesTheFlagsAndVersionOfTheGeneratedList) {
    CheckAgainstGlobalSetup(ReadFileBytes(DOTWEAVER_PIPL_WIN));
}

#if DOTWEAVER_MODULE_IS_PE

PeFile Module() { return ParsePe(ReadFileBytes(DOTWEAVER_MODULE_PATH)); }

TEST(ModuleResource, AexCarriesThePropertyListAsPIPL16000English) {
    const PeFile pe = Module();
    EXPECT_EQ(pe.machine, 0x8664) << "x86-64 module";
    EXPECT_TRUE(pe.pe32_plus);
    const ResourceData r = FindPeResource(pe, "PIPL", 16000, 1033);
    CheckWindowsForm(r.data);
    EXPECT_EQ(r.data, ReadFileBytes(DOTWEAVER_PIPL_WIN));
    // Nothing else under another id or language.
    EXPECT_EQ(ListResources(pe), std::vector<std::string>{"\"PIPL\" 16000 1033"});
}

TEST(ModuleResource, OutFlagsEqualWhatGlobalSetupWrites) {
    CheckAgainstGlobalSetup(FindPeResource(Module(), "PIPL", 16000, 1033).data);
}

TEST(ModuleExports, ExactlyUndecoratedEffectMain) {
    EXPECT_EQ(ExportNames(Module()), std::vector<std::string>{"EffectMain"});
}

TEST(ModuleImports, SystemDllsOnly) {
    // The runtime is linked in statically: no libstdc++, libgcc or
    // winpthread DLL may be needed beside the module.
    const std::vector<std::string> dlls = ImportedDlls(Module());
    EXPECT_FALSE(dlls.empty());
    for (const std::string &dll : dlls) {
        std::string lower;
        for (char c : dll) lower += char(std::tolower(static_cast<unsigned char>(c)));
        const bool system = lower == "kernel32.dll" || lower == "msvcrt.dll" ||
                            lower == "user32.dll" || lower == "advapi32.dll" ||
                            lower.rfind("api-ms-win-", 0) == 0;
        EXPECT_TRUE(system) << dll;
    }
}

#ifdef _WIN32
// The operating system's own resource lookup finds the same bytes.
TEST(ModuleResource, WindowsResourceApiFindsTheSameData) {
    HMODULE module = LoadLibraryExA(DOTWEAVER_MODULE_PATH, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr) << GetLastError();
    HRSRC found = FindResourceExA(module, "PIPL", MAKEINTRESOURCEA(16000),
                                  MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    ASSERT_NE(found, nullptr) << GetLastError();
    const DWORD size = SizeofResource(module, found);
    HGLOBAL loaded = LoadResource(module, found);
    ASSERT_NE(loaded, nullptr);
    const auto *p = static_cast<const uint8_t *>(LockResource(loaded));
    ASSERT_NE(p, nullptr);
    const Bytes data(p, p + size);
    FreeLibrary(module);
    EXPECT_EQ(data, FindPeResource(Module(), "PIPL", 16000, 1033).data);
}
#endif

#endif  // DOTWEAVER_MODULE_IS_PE

}  // namespace
