// What image files hold beyond RGBA, through the command: data and display
// windows, other channels, compression and metadata; --compression and
// --quality; --tone-space and its colour config.

#ifdef DOTWEAVER_IMAGE_FILES

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <OpenImageIO/color.h>
#include <OpenImageIO/half.h>
#include <gtest/gtest.h>

#include "cli/CliImageFiles.h"
#include "cli/CliTestSupport.h"

namespace {

using namespace clitest;
using simhost::Depth;

// An extra channel of a test file: its name, type and a value per pixel.
struct Extra {
    std::string name;
    OIIO::TypeDesc type;
};

// One sample of `type` holding v, appended to `bytes`.
void PutSample(std::vector<unsigned char> &bytes, OIIO::TypeDesc type, double v) {
    unsigned char b[4];
    if (type == OIIO::TypeDesc::HALF) {
        const Imath::half h(static_cast<float>(v));
        std::memcpy(b, &h, 2);
    } else if (type == OIIO::TypeDesc::UINT32) {
        const uint32_t u = static_cast<uint32_t>(v);
        std::memcpy(b, &u, 4);
    } else {
        const float f = static_cast<float>(v);
        std::memcpy(b, &f, 4);
    }
    bytes.insert(bytes.end(), b, b + type.size());
}

// An extra channel's value at a pixel: different for every pixel, channel
// and frame, and beyond what float holds exactly for integer channels.
double ExtraValue(const Extra &e, size_t pixel, int channel, int frame) {
    if (e.type == OIIO::TypeDesc::UINT32) return 0x89ABCD01u + 977.0 * pixel + channel + frame;
    return 0.5 + 1.37 * static_cast<double>(pixel) + channel * 0.25 + frame * 100.0;
}

struct ExrLayout {
    OIIO::TypeDesc rgba = OIIO::TypeDesc::FLOAT;
    int x = 0, y = 0, full_x = 0, full_y = 0, full_w = 0, full_h = 0;  // full_w 0: the data's
    std::vector<Extra> extras;
    std::string compression;  // empty: the library's default
    bool tiled = false;
};

// Writes an OpenEXR file of w x h straight RGBA samples (as stored: the
// tests pass --alpha straight) and the layout's windows and extra
// channels, in the file's own types; `frame` varies the extra values.
void WriteExr(const std::string &path, int w, int h, const std::vector<float> &rgba,
              const ExrLayout &l, int frame = 0,
              void (*edit)(OIIO::ImageSpec &) = nullptr) {
    const int nch = 4 + static_cast<int>(l.extras.size());
    OIIO::ImageSpec spec(w, h, nch, l.rgba);
    spec.alpha_channel = 3;
    std::vector<OIIO::TypeDesc> formats(4, l.rgba);
    for (int i = 0; i < static_cast<int>(l.extras.size()); ++i) {
        spec.channelnames[4 + i] = l.extras[i].name;
        formats.push_back(l.extras[i].type);
    }
    spec.channelformats = formats;
    spec.x = l.x, spec.y = l.y;
    spec.full_x = l.full_x, spec.full_y = l.full_y;
    spec.full_width = l.full_w ? l.full_w : w;
    spec.full_height = l.full_h ? l.full_h : h;
    if (!l.compression.empty()) spec.attribute("compression", l.compression);
    if (l.tiled) spec.tile_width = spec.tile_height = 16;
    if (edit) edit(spec);
    std::vector<unsigned char> bytes;
    for (size_t p = 0; p < static_cast<size_t>(w) * h; ++p) {
        for (int c = 0; c < 4; ++c) PutSample(bytes, l.rgba, rgba[p * 4 + c]);
        for (int i = 0; i < static_cast<int>(l.extras.size()); ++i) {
            PutSample(bytes, l.extras[i].type, ExtraValue(l.extras[i], p, i, frame));
        }
    }
    auto out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->open(path, spec)) << out->geterror();
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UNKNOWN, bytes.data())) << out->geterror();
    ASSERT_TRUE(out->close());
}

// The bytes of channel `name` of a file, read in the channel's own type;
// empty when the file has no such channel.
std::vector<unsigned char> ChannelBytes(const std::string &path, const std::string &name,
                                        OIIO::TypeDesc *type = nullptr) {
    auto in = OIIO::ImageInput::open(path);
    EXPECT_TRUE(in) << path;
    if (!in) return {};
    const OIIO::ImageSpec &spec = in->spec();
    const int c = spec.channelindex(name);
    if (c < 0) return {};
    const OIIO::TypeDesc t = spec.channelformat(c);
    if (type) *type = t;
    std::vector<unsigned char> v(static_cast<size_t>(spec.width) * spec.height * t.size());
    EXPECT_TRUE(in->read_image(0, 0, c, c + 1, t, v.data()));
    return v;
}

OIIO::ImageSpec HeaderOf(const std::string &path) {
    auto in = OIIO::ImageInput::open(path);
    EXPECT_TRUE(in) << path;
    return in ? in->spec() : OIIO::ImageSpec();
}

// Float samples rounded to `type`.
std::vector<float> Rounded(std::vector<float> v, OIIO::TypeDesc type) {
    if (type == OIIO::TypeDesc::HALF) {
        for (float &f : v) f = static_cast<float>(static_cast<Imath::half>(f));
    }
    return v;
}

// The test picture as float samples, rounded to `type`.
std::vector<float> Picture(int w, int h, OIIO::TypeDesc type) {
    const std::vector<double> p = TestPicture(w, h);
    return Rounded(std::vector<float>(p.begin(), p.end()), type);
}

// The first four channels of a file as float.
std::vector<float> RgbaOf(const std::string &path) {
    auto in = OIIO::ImageInput::open(path);
    EXPECT_TRUE(in) << path;
    if (!in) return {};
    std::vector<float> v(static_cast<size_t>(in->spec().width) * in->spec().height * 4);
    EXPECT_TRUE(in->read_image(0, 0, 0, 4, OIIO::TypeDesc::FLOAT, v.data()));
    return v;
}

simhost::ParamSet CellSix() {
    simhost::ParamSet values = Defaults();
    values.SetValue("Cell Size", 6);
    values.SetValue("Color Scheme", 2);
    return values;
}
const char *const kCellSix = " --cell-size 6 --color-scheme rgb --alpha straight";

long FileSize(const std::string &path) {
    return static_cast<long>(std::filesystem::file_size(path));
}

// An OpenEXR file whose data window is not its display window, with other
// channels: the effect renders the data window's pixels as its layer, and
// the output holds the same windows and the other channels bit for bit
// (each in its own type), whatever the layout; a file of the next frame
// keeps its own.
TEST(CliFileFidelity, WindowsAndOtherChannelsPassThroughExr) {
    const std::string dir = TestDir();
    const int w = 29, h = 19;
    struct Case {
        const char *name;
        ExrLayout layout;
    };
    const Extra z{"Z", OIIO::TypeDesc::FLOAT};
    const Case cases[] = {
        {"overscan, float Z", {OIIO::TypeDesc::FLOAT, 10, 20, 0, 0, 64, 48, {z}, "", false}},
        {"half colour, float Z and N.x, uint id",
         {OIIO::TypeDesc::HALF, 3, 4, 0, 0, 40, 30,
          {z, {"N.x", OIIO::TypeDesc::HALF}, {"id", OIIO::TypeDesc::UINT32}}, "", false}},
        {"data beyond a display window at a negative origin",
         {OIIO::TypeDesc::FLOAT, -7, -5, 0, 0, 20, 10, {z}, "", false}},
        {"tiled, display window not at 0,0",
         {OIIO::TypeDesc::HALF, 12, 2, 8, 1, 50, 40, {z}, "", true}},
        {"windows alone", {OIIO::TypeDesc::FLOAT, 10, 20, 0, 0, 64, 48, {}, "", false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> in = Picture(w, h, c.layout.rgba);
        WriteExr(dir + "a.exr", w, h, in, c.layout);
        CliRun r = Dotweaver("render " + Quote(dir + "a.exr") + " " + Quote(dir + "b.exr") +
                             kCellSix);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const OIIO::ImageSpec is = HeaderOf(dir + "a.exr"), os = HeaderOf(dir + "b.exr");
        EXPECT_EQ(os.x, is.x);
        EXPECT_EQ(os.y, is.y);
        EXPECT_EQ(os.width, is.width);
        EXPECT_EQ(os.height, is.height);
        EXPECT_EQ(os.full_x, is.full_x);
        EXPECT_EQ(os.full_y, is.full_y);
        EXPECT_EQ(os.full_width, is.full_width);
        EXPECT_EQ(os.full_height, is.full_height);
        EXPECT_EQ(os.nchannels, is.nchannels);
        EXPECT_EQ(os.channelformat(0), c.layout.rgba);
        EXPECT_TRUE(ReadSamples<float>(dir + "b.exr").size() ==
                    static_cast<size_t>(w) * h * is.nchannels);
        // R, G, B, A: the data window rendered as a layer of its size.
        const std::vector<float> expected = ExpectedFrame(w, h, Depth::k32, in, CellSix());
        EXPECT_TRUE(RgbaOf(dir + "b.exr") == Rounded(expected, c.layout.rgba));
        for (const Extra &e : c.layout.extras) {
            OIIO::TypeDesc t;
            const std::vector<unsigned char> got = ChannelBytes(dir + "b.exr", e.name, &t);
            EXPECT_EQ(t, e.type) << e.name;
            EXPECT_TRUE(got == ChannelBytes(dir + "a.exr", e.name)) << e.name;
        }
    }
}

// A sequence keeps each frame's own other channels; a proxy
// (--downsample) keeps the windows scaled down and the other channels'
// top-left sample of each block. The frames are taller than the bands of
// rows they are read and written in.
TEST(CliFileFidelity, SequenceFramesAndProxiesKeepTheirOwnExtras) {
    const std::string dir = TestDir();
    const int w = 21, h = 133;  // taller than a band of rows
    ExrLayout l{OIIO::TypeDesc::HALF, 10, 20, 0, 0, 64, 48, {{"Z", OIIO::TypeDesc::FLOAT}}, "", false};
    const std::vector<float> in = Picture(w, h, l.rgba);
    for (int f = 1; f <= 2; ++f) WriteExr(dir + "s." + std::to_string(f) + ".exr", w, h, in, l, f);
    CliRun r = Dotweaver("render " + Quote(dir + "s.#.exr") + " " + Quote(dir + "o.#.exr") +
                         " --jobs 2 -q" + kCellSix);
    ASSERT_EQ(r.code, 0) << r.err;
    for (int f = 1; f <= 2; ++f) {
        const std::string n = std::to_string(f);
        EXPECT_TRUE(ChannelBytes(dir + "o." + n + ".exr", "Z") ==
                    ChannelBytes(dir + "s." + n + ".exr", "Z"))
            << n;
    }
    EXPECT_FALSE(ChannelBytes(dir + "o.1.exr", "Z") == ChannelBytes(dir + "o.2.exr", "Z"));
    EXPECT_TRUE(RgbaOf(dir + "o.2.exr") ==
                Rounded(ExpectedFrame(w, h, Depth::k32, in, CellSix()), l.rgba));

    r = Dotweaver("render " + Quote(dir + "s.1.exr") + " " + Quote(dir + "p.exr") +
                  " --downsample 3" + kCellSix);
    ASSERT_EQ(r.code, 0) << r.err;
    const OIIO::ImageSpec ps = HeaderOf(dir + "p.exr");
    EXPECT_EQ(ps.width, 7);
    EXPECT_EQ(ps.height, 45);
    EXPECT_EQ(ps.x, 3);
    EXPECT_EQ(ps.y, 6);
    EXPECT_EQ(ps.full_width, 22);
    EXPECT_EQ(ps.full_height, 16);
    const std::vector<unsigned char> zin = ChannelBytes(dir + "s.1.exr", "Z");
    const std::vector<unsigned char> zout = ChannelBytes(dir + "p.exr", "Z");
    ASSERT_EQ(zout.size(), 7u * 45u * 4u);
    for (int y = 0; y < 45; ++y) {
        for (int x = 0; x < 7; ++x) {
            EXPECT_EQ(std::memcmp(&zout[(y * 7 + x) * 4], &zin[(y * 3 * w + x * 3) * 4], 4), 0)
                << x << "," << y;
        }
    }
}

// A format that cannot hold the other channels or the windows gets the
// data window's RGBA (as before), and one note on stderr says what was
// not kept; -q silences it.
TEST(CliFileFidelity, FormatsWithoutRoomNoteWhatTheyDoNotKeep) {
    const std::string dir = TestDir();
    const int w = 17, h = 11;
    ExrLayout l{OIIO::TypeDesc::FLOAT, 10, 20, 0, 0, 64, 48, {{"Z", OIIO::TypeDesc::FLOAT}}, "", false};
    const std::vector<float> in = Picture(w, h, l.rgba);
    WriteExr(dir + "a.exr", w, h, in, l);
    CliRun r = Dotweaver("render " + Quote(dir + "a.exr") + " " + Quote(dir + "b.png") +
                         " --depth 16" + kCellSix);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(OneLine(r.err)) << r.err;
    EXPECT_NE(r.err.find("note: " + dir + "b.png: not kept: channel Z"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("10,20 17x11 in the display window 0,0 64x48"), std::string::npos)
        << r.err;
    OIIO::ImageSpec spec;
    ReadSamples<uint16_t>(dir + "b.png", &spec);
    EXPECT_EQ(spec.nchannels, 4);
    EXPECT_EQ(spec.x, 0);
    EXPECT_EQ(spec.width, w);
    r = Dotweaver("render " + Quote(dir + "a.exr") + " " + Quote(dir + "c.png") + " -q" +
                  kCellSix);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

// The input's compression is kept when the formats match, --compression
// overrides it, and another format gets its own default.
TEST(CliFileFidelity, CompressionKeptOrOverridden) {
    const std::string dir = TestDir();
    const int w = 24, h = 16;
    const std::vector<float> in = Picture(w, h, OIIO::TypeDesc::HALF);
    struct Case {
        const char *in_compression;
        const char *out;
        const char *option;
        const char *want;       // the output's "compression"
        float dwa_level = 0;  // its openexr:dwaCompressionLevel, where it has one
    };
    const Case cases[] = {
        {"piz", "b.exr", "", "piz"},
        {"piz", "b.exr", " --compression zip", "zip"},
        {"piz", "b.exr", " --compression PIZ", "piz"},
        {"dwaa:200", "b.exr", "", "dwaa", 200},
        {"b44a", "b.exr", " --compression dwab:60", "dwab", 60},
        {"none", "b.exr", "", "none"},
        {"piz", "b.tif", "", "zip"},
        {"piz", "b.tif", " --compression lzw", "lzw"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.in_compression) + " to " + c.out + c.option);
        ExrLayout l;
        l.rgba = OIIO::TypeDesc::HALF;
        l.compression = c.in_compression;
        WriteExr(dir + "a.exr", w, h, in, l);
        CliRun r = Dotweaver("render " + Quote(dir + "a.exr") + " " + Quote(dir + c.out) +
                             " --mix 0" + c.option);
        ASSERT_EQ(r.code, 0) << r.err;
        const OIIO::ImageSpec spec = HeaderOf(dir + c.out);
        EXPECT_EQ(spec.get_string_attribute("compression"), c.want);
        if (c.dwa_level > 0) {
            EXPECT_EQ(spec.get_float_attribute("openexr:dwaCompressionLevel"), c.dwa_level);
        }
    }
    // A TIFF's own compression, kept into TIFF.
    WriteRgba(dir + "t.tif", w, h, TestPicture8(w, h), OIIO::TypeDesc::UINT8,
              [](OIIO::ImageSpec &s) { s.attribute("compression", "packbits"); });
    ASSERT_EQ(Dotweaver("render " + Quote(dir + "t.tif") + " " + Quote(dir + "u.tif")).code, 0);
    EXPECT_EQ(HeaderOf(dir + "u.tif").get_string_attribute("compression"), "packbits");
}

// Compression and quality levels reach the encoder: PNG stored without
// compression is larger than at zlib's level 9, a JPEG, WebP or HEIF file
// at quality 10 smaller than at 95; the pixels of a lossless format stay
// the same.
TEST(CliFileFidelity, LevelsChangeTheFileSize) {
    const std::string dir = TestDir();
    const int w = 96, h = 64;
    WriteRgba(dir + "a.png", w, h, TestPicture8(w, h));
    struct Level {
        const char *name, *option;
    };
    const Level levels[] = {{"default", ""},
                            {"none", " --compression none"},
                            {"fast", " --compression zip:1"},
                            {"best", " --compression zip:9"}};
    for (const Level &l : levels) {
        SCOPED_TRACE(l.name);
        const std::string out = dir + l.name + ".png";
        CliRun r = Dotweaver("render " + Quote(dir + "a.png") + " " + Quote(out) + l.option);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(ReadSamples<uint8_t>(out) == ReadSamples<uint8_t>(dir + "default.png"));
    }
    const long none = FileSize(dir + "none.png"), fast = FileSize(dir + "fast.png");
    const long best = FileSize(dir + "best.png"), standard = FileSize(dir + "default.png");
    EXPECT_GT(none, static_cast<long>(w) * h * 4);
    EXPECT_LT(best, none / 2);
    EXPECT_LE(best, standard);
    EXPECT_LE(standard, fast);
    EXPECT_LT(best, fast);
    for (const char *ext : {".jpg", ".webp", ".heic"}) {
        SCOPED_TRACE(ext);
        for (int q : {10, 95}) {
            CliRun r = Dotweaver("render " + Quote(dir + "a.png") + " " +
                                 Quote(dir + "q" + std::to_string(q) + ext) + " --quality " +
                                 std::to_string(q));
            ASSERT_EQ(r.code, 0) << r.err;
        }
        EXPECT_LT(FileSize(dir + "q10" + ext) * 2, FileSize(dir + "q95" + ext));
    }
}

// The input's metadata reaches the output: a custom string and float, and
// the time code; what no longer holds does not (another format's own
// attributes, the compression's level once --compression changes it).
TEST(CliFileFidelity, MetadataCarried) {
    const std::string dir = TestDir();
    const int w = 16, h = 12;
    ExrLayout l;
    l.compression = "dwaa:90";
    WriteExr(dir + "a.exr", w, h, Picture(w, h, l.rgba), l, 0, [](OIIO::ImageSpec &s) {
        s.attribute("shot", "sh010_comp_v3");
        s.attribute("lens:focal", 35.5f);
        s.attribute("tiff:Predictor", 2);
    });
    CliRun r = Dotweaver("render " + Quote(dir + "a.exr") + " " + Quote(dir + "b.exr"));
    ASSERT_EQ(r.code, 0) << r.err;
    const OIIO::ImageSpec b = HeaderOf(dir + "b.exr");
    EXPECT_EQ(b.get_string_attribute("shot"), "sh010_comp_v3");
    EXPECT_EQ(b.get_float_attribute("lens:focal"), 35.5f);
    EXPECT_EQ(b.find_attribute("tiff:Predictor"), nullptr);
    EXPECT_EQ(b.get_float_attribute("openexr:dwaCompressionLevel"), 90.0f);

    r = Dotweaver("render " + Quote(dir + "a.exr") + " " + Quote(dir + "c.exr") +
                  " --compression piz");
    ASSERT_EQ(r.code, 0) << r.err;
    const OIIO::ImageSpec c = HeaderOf(dir + "c.exr");
    EXPECT_EQ(c.get_string_attribute("shot"), "sh010_comp_v3");
    EXPECT_EQ(c.get_string_attribute("compression"), "piz");
    EXPECT_EQ(c.find_attribute("openexr:dwaCompressionLevel"), nullptr);

    // The program that wrote a JPEG is not carried, neither as Software
    // nor as its IPTC copy (which the library reads back as Software).
    {
        OIIO::ImageSpec spec(w, h, 3, OIIO::TypeDesc::UINT8);
        spec.attribute("Software", "OtherTool 1.0");
        spec.attribute("ImageDescription", "sh010 plate");
        const std::vector<uint8_t> grey(static_cast<size_t>(w) * h * 3, 90);
        auto out = OIIO::ImageOutput::create(dir + "a.jpg");
        ASSERT_TRUE(out && out->open(dir + "a.jpg", spec));
        ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, grey.data()));
        ASSERT_TRUE(out->close());
    }
    ASSERT_EQ(HeaderOf(dir + "a.jpg").get_string_attribute("Software"), "OtherTool 1.0");
    r = Dotweaver("render " + Quote(dir + "a.jpg") + " " + Quote(dir + "b.jpg"));
    ASSERT_EQ(r.code, 0) << r.err;
    const OIIO::ImageSpec j = HeaderOf(dir + "b.jpg");
    EXPECT_EQ(j.get_string_attribute("ImageDescription"), "sh010 plate");
    EXPECT_EQ(j.find_attribute("Software"), nullptr) << j.get_string_attribute("Software");
    EXPECT_EQ(j.find_attribute("IPTC:OriginatingProgram"), nullptr);
}

// A TIFF's Exif attributes reach a TIFF output, and the TIFF stays
// readable: integer Exif tags (ColorSpace, which many writers give every
// sRGB TIFF, the pixel dimensions and white balance of a camera) once made
// the image library write a TIFF whose first directory was lost, and the
// command reported success.
TEST(CliFileFidelity, ExifKeptInReadableTiff) {
    const std::string dir = TestDir();
    const int w = 20, h = 14;
    WriteRgba(dir + "a.tif", w, h, TestPicture8(w, h), OIIO::TypeDesc::UINT8,
              [](OIIO::ImageSpec &s) {
                  s.attribute("Exif:ColorSpace", 1);
                  s.attribute("Exif:PixelXDimension", 20);
                  s.attribute("Exif:WhiteBalance", 1);
                  s.attribute("Exif:ExposureTime", 0.01f);
              });
    for (const char *option : {"", " --compression lzw", " --downsample 2"}) {
        SCOPED_TRACE(option);
        std::filesystem::remove(dir + "b.tif");
        CliRun r = Dotweaver("render " + Quote(dir + "a.tif") + " " + Quote(dir + "b.tif") + " -q" +
                             option);
        ASSERT_EQ(r.code, 0) << r.err;
        auto b = OIIO::ImageInput::open(dir + "b.tif");
        ASSERT_TRUE(b) << OIIO::geterror();
        const int f = std::string(option) == " --downsample 2" ? 2 : 1;
        EXPECT_EQ(b->spec().width, w / f);
        EXPECT_EQ(b->spec().height, h / f);
        EXPECT_EQ(b->spec().get_int_attribute("Exif:ColorSpace"), 1);
        EXPECT_EQ(b->spec().get_int_attribute("Exif:WhiteBalance"), 1);
        std::vector<uint8_t> px(static_cast<size_t>(w / f) * (h / f) * 4);
        EXPECT_TRUE(b->read_image(0, 0, 0, 4, OIIO::TypeDesc::UINT8, px.data()));
    }
}

// Bad values are usage errors, one line naming the value, exit 2, before
// any file is read (IN does not even exist) or written.
TEST(CliFileFidelity, BadWriteAndColourChoicesRefusedBeforeAnyWork) {
    const std::string dir = TestDir();
    const std::string cfg = dir + "bad.ocio";
    Spit(cfg, "ocio_profile_version: [\n");
    struct Case {
        const char *out;
        std::string args;
        const char *says;
    };
    const Case cases[] = {
        {"b.exr", "--compression bogus", "--compression bogus: not a compression of openexr files"},
        {"b.exr", "--compression zip:10", "--compression zip:10: not a compression of openexr"},
        {"b.exr", "--compression dwaa:x", "--compression dwaa:x: not a compression of openexr"},
        {"b.png", "--compression piz", "--compression piz: not a compression of png files"},
        {"b.jpg", "--compression zip", "is a jpeg file, whose compression cannot be chosen"},
        {"b.jpg", "--quality 0", "--quality 0: expected 1..100"},
        {"b.jpg", "--quality 101", "--quality 101: expected 1..100"},
        {"b.jpg", "--quality -1", "--quality -1: expected 1..100"},
        {"b.png", "--quality 80", "--quality 80: " },
        {"-", "--quality 80 --pix-fmt rgba", "--quality is for image files"},
        {"b.exr", "--tone-space sRGBX", "--tone-space sRGBX: no such colour space"},
        {"b.exr", "--tone-space sRGB --file-space lin", "--file-space lin: no such colour space"},
        {"b.exr", "--file-space linear", "--file-space goes with --tone-space"},
        {"b.exr", "--tone-space sRGB --color-config " + Quote(dir + "none.ocio"),
         "none.ocio: no such file"},
        {"b.exr", "--tone-space sRGB --color-config " + Quote(cfg),
         "cannot read the OpenColorIO config"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        const std::string out = std::string(c.out) == "-" ? "-" : Quote(dir + c.out);
        CliRun r = Dotweaver("render " + Quote(dir + "missing.exr") + " " + out + " " + c.args);
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_TRUE(OneLine(r.err)) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(FilesIn(dir), std::set<std::string>{"bad.ocio"});
    }
}

// Expected file samples for --tone-space: the picture converted from
// `file` to `tone` by the same colour config, halftoned, converted back.
std::vector<float> ThroughTone(const OIIO::ColorConfig &config, const char *file, const char *tone,
                               int w, int h, const std::vector<float> &in) {
    auto to_tone = config.createColorProcessor(file, tone);
    auto to_file = config.createColorProcessor(tone, file);
    EXPECT_TRUE(to_tone && to_file);
    if (!to_tone || !to_file) return {};
    std::vector<float> v = in;
    to_tone->apply(v.data(), w, h, 4, sizeof(float), 4 * sizeof(float), 4 * sizeof(float) * w);
    v = ExpectedFrame(w, h, Depth::k32, v, CellSix());
    to_file->apply(v.data(), w, h, 4, sizeof(float), 4 * sizeof(float), 4 * sizeof(float) * w);
    return v;
}

// A scene-linear file halftoned on display-referred tone equals converting
// it to the display space, halftoning and converting back, with
// OpenImageIO's built-in linear and sRGB, or an OpenColorIO config given
// by --color-config or $OCIO (whose scene_linear role is the file's space
// by default); alpha passes unchanged, the result differs from halftoning
// the values as stored, and an associated file is converted on its
// straight colour.
TEST(CliFileFidelity, ToneSpaceHalftonesDisplayReferredTone) {
    const std::string dir = TestDir();
    const int w = 33, h = 21;
    std::vector<float> in = Picture(w, h, OIIO::TypeDesc::FLOAT);
    for (size_t i = 0; i < in.size(); ++i) {
        if (i % 4 != 3) in[i] = in[i] * in[i] * 0.8f;  // darker, as linear values are
    }
    WriteRgba(dir + "a.exr", w, h, in, OIIO::TypeDesc::FLOAT, [](OIIO::ImageSpec &) {});
    const std::string cfg = dir + "gamma.ocio";
    Spit(cfg, R"(ocio_profile_version: 1
search_path: ""
strictparsing: true
roles:
  scene_linear: lin
  default: lin
displays:
  screen:
    - !<View> {name: Raw, colorspace: lin}
active_displays: []
active_views: []
colorspaces:
  - !<ColorSpace>
    name: lin
    bitdepth: 32f
    isdata: false
  - !<ColorSpace>
    name: gamma22
    bitdepth: 32f
    isdata: false
    to_reference: !<ExponentTransform> {value: [2.2, 2.2, 2.2, 1]}
)");
    const OIIO::ColorConfig builtin("");
    const OIIO::ColorConfig gamma(cfg);
    ASSERT_FALSE(gamma.getColorSpaceNames().empty()) ;
    struct Case {
        std::string args;
        std::string ocio_env;
        const OIIO::ColorConfig *config;
        const char *file, *tone;
    };
    const Case cases[] = {
        {"--tone-space sRGB", "", &builtin, "linear", "sRGB"},
        {"--tone-space srgb --file-space linear", "", &builtin, "linear", "sRGB"},
        {"--tone-space gamma22 --color-config " + Quote(cfg), "", &gamma, "lin", "gamma22"},
        {"--tone-space gamma22", cfg, &gamma, "lin", "gamma22"},
    };
    const std::vector<float> plain = ExpectedFrame(w, h, Depth::k32, in, CellSix());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args + (c.ocio_env.empty() ? "" : " with $OCIO"));
        if (c.ocio_env.empty()) {
            unsetenv("OCIO");
        } else {
            setenv("OCIO", c.ocio_env.c_str(), 1);
        }
        CliRun r = Dotweaver("render " + Quote(dir + "a.exr") + " " + Quote(dir + "b.exr") +
                             kCellSix + " " + c.args);
        unsetenv("OCIO");
        ASSERT_EQ(r.code, 0) << r.err;
        const std::vector<float> out = ReadSamples<float>(dir + "b.exr");
        const std::vector<float> want = ThroughTone(*c.config, c.file, c.tone, w, h, in);
        ASSERT_EQ(out.size(), want.size());
        EXPECT_TRUE(out == want);
        EXPECT_FALSE(out == plain);
        for (size_t i = 3; i < out.size(); i += 4) ASSERT_EQ(out[i], plain[i]) << i;
    }

    // An associated file (OpenEXR's own convention): the conversions work
    // on the straight colour, between dividing by alpha on reading and
    // multiplying again on writing.
    std::vector<float> associated = in;
    for (size_t i = 0; i < associated.size(); i += 4) {
        for (int c = 0; c < 3; ++c) associated[i + c] = in[i + c] * in[i + 3];
    }
    WriteRgba(dir + "p.exr", w, h, associated, OIIO::TypeDesc::FLOAT,
              [](OIIO::ImageSpec &s) { s.erase_attribute("oiio:UnassociatedAlpha"); });
    CliRun r = Dotweaver("render " + Quote(dir + "p.exr") + " " + Quote(dir + "q.exr") +
                         " --cell-size 6 --color-scheme rgb --tone-space sRGB");
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<float> straight = associated;
    for (size_t i = 0; i < straight.size(); i += 4) {
        if (straight[i + 3] == 0.0f) continue;
        for (int c = 0; c < 3; ++c) straight[i + c] = straight[i + c] / straight[i + 3];
    }
    std::vector<float> want = ThroughTone(builtin, "linear", "sRGB", w, h, straight);
    for (size_t i = 0; i < want.size(); i += 4) {
        for (int c = 0; c < 3; ++c) want[i + c] = want[i + 3] == 0.0f ? 0.0f : want[i + c] * want[i + 3];
    }
    EXPECT_TRUE(ReadSamples<float>(dir + "q.exr") == want);
}

}  // namespace

#endif  // DOTWEAVER_IMAGE_FILES
