// Hostile files for dotweaver render: images and presets that are empty,
// truncated, malformed, or claim absurd sizes or values. Every one must end
// in one line naming the file, exit code 1, no crash (the command exits
// normally rather than by a signal), nothing on standard output and no
// output file. Image headers that claim huge sizes are built by hand here,
// so a refusal must come from the size check and not from a failed read.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/CliTestSupport.h"

#ifdef DOTWEAVER_IMAGE_FILES
#include <OpenImageIO/imageio.h>
#endif

namespace {

using namespace clitest;

// ------------------------------------------------------------ byte builders

#ifdef DOTWEAVER_IMAGE_FILES  // builders of broken image files
uint32_t Crc32(const std::string &bytes) {
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
}

std::string Be32(uint32_t v) {
    return std::string{(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v};
}
std::string Le32(uint32_t v) {
    return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)};
}

std::string PngChunk(const std::string &type, const std::string &data, bool good_crc = true) {
    const uint32_t crc = Crc32(type + data);
    return Be32((uint32_t)data.size()) + type + data + Be32(good_crc ? crc : crc ^ 1u);
}

const std::string kPngSignature("\x89PNG\r\n\x1a\n", 8);
// An empty zlib stream start and the end chunk: enough for a reader to take
// the header in before it decodes anything.
const std::string kPngTail = PngChunk("IDAT", std::string("\x78\x01", 2)) + PngChunk("IEND", "");

// A PNG signature and header chunk claiming width x height RGBA 8-bit,
// followed by `rest`.
std::string PngHeader(uint32_t width, uint32_t height, const std::string &rest = "",
                      bool good_crc = true) {
    std::string ihdr = Be32(width) + Be32(height);
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter, no interlace
    return kPngSignature + PngChunk("IHDR", ihdr, good_crc) + rest;
}

// One EXR attribute: name, type, size, value.
std::string ExrAttr(const std::string &name, const std::string &type, const std::string &value) {
    return name + '\0' + type + '\0' + Le32((uint32_t)value.size()) + value;
}

// A scan-line EXR header with one half channel "R", ZIP compression (16
// lines a chunk) and the given data window (inclusive corners); with
// `table`, a chunk offset table whose entries all point just past it, and
// no pixels.
std::string ExrHeader(int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool table = false) {
    std::string h("\x76\x2f\x31\x01", 4);
    h += Le32(2);  // version 2, single part scan lines
    std::string chlist = std::string("R") + '\0' + Le32(1) /* half */ + std::string(4, '\0') +
                         Le32(1) + Le32(1);
    chlist += '\0';
    const std::string box = Le32((uint32_t)x0) + Le32((uint32_t)y0) + Le32((uint32_t)x1) + Le32((uint32_t)y1);
    h += ExrAttr("channels", "chlist", chlist);
    h += ExrAttr("compression", "compression", std::string(1, '\3'));
    h += ExrAttr("dataWindow", "box2i", box);
    h += ExrAttr("displayWindow", "box2i", box);
    h += ExrAttr("lineOrder", "lineOrder", std::string(1, '\0'));
    h += ExrAttr("pixelAspectRatio", "float", std::string("\x00\x00\x80\x3f", 4));
    h += ExrAttr("screenWindowCenter", "v2f", std::string(8, '\0'));
    h += ExrAttr("screenWindowWidth", "float", std::string("\x00\x00\x80\x3f", 4));
    h += '\0';
    if (table) {
        const uint64_t chunks = ((uint64_t)((int64_t)y1 - y0 + 1) + 15) / 16;
        const uint64_t end = h.size() + 8 * chunks;
        std::string entry;
        for (int k = 0; k < 8; ++k) entry += (char)(end >> (8 * k));
        for (uint64_t c = 0; c < chunks; ++c) h += entry;
    }
    return h;
}
#endif  // DOTWEAVER_IMAGE_FILES

struct Hostile {
    std::string name;      // file name in the test folder
    std::string bytes;     // its contents
    std::vector<std::string> says;  // besides the file name
};

// Writes every case into `dir` and runs `render IN OUT` on it; `as_preset`
// puts the file behind --preset with the good input image `good_in`.
void ExpectRefused(const std::string &dir, const std::vector<Hostile> &cases, bool as_preset,
                   const std::string &good_in, const std::string &out) {
    for (const Hostile &c : cases) Spit(dir + c.name, c.bytes);
    const std::set<std::string> before = FilesIn(dir);
    for (const Hostile &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string args =
            as_preset ? "render " + Quote(good_in) + " " + Quote(dir + out) + " --preset " +
                            Quote(dir + c.name)
                      : "render " + Quote(dir + c.name) + " " + Quote(dir + out);
        const CliRun r = Dotweaver(args + " -q");
        EXPECT_EQ(r.code, 1) << r.err;  // -1 when it died by a signal
        EXPECT_TRUE(OneLine(r.err)) << r.err.substr(0, 2000);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.name), std::string::npos) << r.err.substr(0, 2000);
        for (const std::string &w : c.says) {
            EXPECT_NE(r.err.find(w), std::string::npos) << r.err.substr(0, 2000);
        }
        EXPECT_EQ(FilesIn(dir), before) << "an output or temporary file was left";
    }
}

#ifdef DOTWEAVER_IMAGE_FILES
// A small good image written through OpenImageIO (channels beyond RGBA are
// other channels, read as a file's extras).
void WriteGood(const std::string &path, int w, int h, OIIO::TypeDesc type, int channels = 4) {
    std::vector<float> px((size_t)w * h * channels);
    for (size_t i = 0; i < px.size(); ++i) px[i] = (float)(i % 17) / 16.0f;
    auto out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out) << path;
    OIIO::ImageSpec spec(w, h, channels, type);
    ASSERT_TRUE(out->open(path, spec)) << path;
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, px.data())) << path;
    out->close();
}

TEST(CliHostileFiles, ImagesThatAreBrokenOrClaimAbsurdSizesAreRefused) {
    const std::string src = TestDir();
    WriteGood(src + "good.png", 40, 30, OIIO::TypeDesc::UINT8);
    WriteGood(src + "good.exr", 40, 30, OIIO::TypeDesc::HALF);
    WriteGood(src + "good.tif", 40, 30, OIIO::TypeDesc::UINT16);
    WriteGood(src + "goodz.exr", 40, 90, OIIO::TypeDesc::HALF, 6);
    const std::string png = Slurp(src + "good.png"), exr = Slurp(src + "good.exr"),
                      tif = Slurp(src + "good.tif"), exrz = Slurp(src + "goodz.exr");
    ASSERT_GT(png.size(), 100u);
    ASSERT_GT(exr.size(), 100u);
    ASSERT_GT(tif.size(), 100u);

    const std::vector<Hostile> cases = {
        {"empty.png", "", {}},
        {"signature.png", kPngSignature, {}},
        {"huge.png", PngHeader(100000, 100000, kPngTail), {"too large"}},
        {"wide.png", PngHeader(70000, 1, kPngTail), {"too large"}},
        {"max.png", PngHeader(0x7FFFFFFFu, 0x7FFFFFFFu, kPngTail), {}},
        {"zero.png", PngHeader(0, 0, kPngTail), {}},
        {"badcrc.png", PngHeader(40, 30, png.substr(33), false), {}},
        {"headeronly.png", PngHeader(40, 30), {}},
        {"cut.png", png.substr(0, png.size() - 20), {}},
        {"garbled.png", png.substr(0, 60) + std::string(200, '\x55') + png.substr(260), {}},
        {"huge.exr", ExrHeader(0, 0, 99999, 99999, true), {"too large"}},
        {"tall.exr", ExrHeader(0, 0, 0, 69999, true), {"too large"}},
        {"farwindow.exr", ExrHeader(-2000000000, -2000000000, 2000000000, 2000000000), {}},
        {"inverted.exr", ExrHeader(10, 10, 0, 0), {}},
        {"headeronly.exr", ExrHeader(0, 0, 39, 29), {}},
        {"nopixels.exr", ExrHeader(0, 0, 39, 29, true), {}},
        {"cut.exr", exr.substr(0, exr.size() / 2), {}},
        {"magic.exr", exr.substr(0, 4), {}},
        {"cutz.exr", exrz.substr(0, exrz.size() / 2), {}},
        {"garbledz.exr", exrz.substr(0, exrz.size() / 2) + std::string(600, '\x55'), {}},
        {"cut.tif", tif.substr(0, tif.size() / 3), {}},
        {"text.exr", "v/1\x01 not really an image\n", {}},
    };
    ExpectRefused(src, cases, false, "", "out.exr");
}
#endif

TEST(CliHostileFiles, PresetsThatAreBrokenOrCarryAbsurdValuesAreRefused) {
    const std::string src = TestDir();
    std::string good_in;
#ifdef DOTWEAVER_IMAGE_FILES
    good_in = src + "in.png";
    WriteGood(good_in, 12, 9, OIIO::TypeDesc::UINT8);
#else
    GTEST_SKIP() << "built without image files";
#endif
    const std::string head = R"({"match_name": "Q4VX Dotweaver", "version": "1.0.0", "values": )";
    const std::vector<Hostile> cases = {
        {"empty.json", "", {}},
        {"binary.json", std::string("\x00\xff\xfe\x01{", 5), {}},
        {"cut.json", head + R"({"2": {"label": "Cell Size", "val)", {}},
        {"deep.json", std::string(100000, '[') + std::string(100000, ']'), {}},
        {"deepvalue.json", head + R"({"2": )" + std::string(50000, '[') + std::string(50000, ']') + "}}", {}},
        {"array.json", "[1, 2, 3]", {}},
        {"nullvalues.json", head + "null}", {}},
        {"hugeint.json", head + R"({"2": 1e400}})", {}},
        {"bigint.json", head + R"({"2": 99999999999999999999999}})", {}},
        {"wrapint.json", head + R"({"4": 18446744073709551516}})", {"Offset X"}},
        {"nan.json", head + R"({"6": NaN}})", {}},
        {"hugeangle.json", head + R"({"6": 1e300}})", {"Rotation"}},
        {"hugepoint.json", head + R"({"15": [1e300, -1e300]}})", {"Gradient Start"}},
        {"fraction.json", head + R"({"2": 24.5}})", {"Cell Size"}},
        {"negcolor.json", head + R"({"17": [-1, 0, 0]}})", {"Start Color"}},
        {"longcolor.json", head + R"({"17": [1, 2, 3, 4]}})", {"Start Color"}},
        {"objvalue.json", head + R"({"28": {"label": "Blend Style"}}})", {"28"}},
        {"badkey.json", head + R"({"-2147483649": 1}})", {}},
        {"utf16.json", std::string("\xff\xfe{\0\"\0", 6), {}},
    };
    ExpectRefused(src, cases, true, good_in, "out.png");
}

}  // namespace
