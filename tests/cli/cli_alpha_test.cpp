// Associated (premultiplied) alpha: OpenEXR files, TIFF files marked so, and
// --alpha. The effect sees straight colour; an associated file is divided
// by alpha on reading and multiplied again on writing.

#ifdef DOTWEAVER_IMAGE_FILES

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <OpenImageIO/half.h>
#include <gtest/gtest.h>

#include "cli/CliImageFiles.h"
#include "cli/CliTestSupport.h"

namespace {

using namespace clitest;
using simhost::Depth;

// The test picture with its colour multiplied by its alpha (colour 0 where
// alpha is 0), as an associated file holds it, rounded to `type`.
std::vector<float> Associated(int w, int h, OIIO::TypeDesc type) {
    std::vector<double> p = TestPicture(w, h);
    std::vector<float> v(p.size());
    for (size_t i = 0; i < v.size(); i += 4) {
        for (int c = 0; c < 3; ++c) v[i + c] = static_cast<float>(p[i + c] * p[i + 3]);
        v[i + 3] = static_cast<float>(p[i + 3]);
    }
    if (type == OIIO::TypeDesc::HALF) {
        for (float &f : v) f = static_cast<float>(static_cast<Imath::half>(f));
    }
    return v;
}

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Mix 0 returns the file: float within one unit in the last place, half
// exactly; colour never above alpha, and 0 wherever alpha is 0.
TEST(CliAlpha, PremultipliedExrRoundTripsAtMixZero) {
    const std::string dir = TestDir();
    const int w = 23, h = 17;
    for (OIIO::TypeDesc type : {OIIO::TypeDesc::HALF, OIIO::TypeDesc::FLOAT}) {
        SCOPED_TRACE(type.c_str());
        const auto in = Associated(w, h, type);
        WriteRgba(dir + "a.exr", w, h, in, type, [](OIIO::ImageSpec &s) {
            s.erase_attribute("oiio:UnassociatedAlpha");
        });
        CliRun r = Dotweaver("render " + Quote(dir + "a.exr") + " " + Quote(dir + "b.exr") + " --mix 0");
        ASSERT_EQ(r.code, 0) << r.err;
        OIIO::ImageSpec spec;
        const auto out = ReadSamples<float>(dir + "b.exr", &spec);
        ASSERT_EQ(out.size(), in.size());
        EXPECT_EQ(spec.format, type);
        size_t off_by_one = 0;
        for (size_t i = 0; i < in.size(); ++i) {
            const uint32_t a = Bits(in[i]), b = Bits(out[i]);
            const uint32_t ulps = a > b ? a - b : b - a;
            ASSERT_LE(ulps, type == OIIO::TypeDesc::HALF ? 0u : 1u) << i << ": " << in[i] << " " << out[i];
            off_by_one += ulps;
            if (i % 4 < 3) {
                EXPECT_LE(out[i], out[i - i % 4 + 3]) << i;
            }
        }
        if (type == OIIO::TypeDesc::FLOAT) {
            EXPECT_LT(off_by_one, in.size() / 4);
        }
    }
}

// With the halftone on, the effect renders the straight colour (the file's
// colour divided by alpha) and the output holds the host's frame
// multiplied by alpha again: colour <= alpha, 0 under alpha 0. The same
// file taken as straight (--alpha straight) passes through as stored, as a
// straight PNG does.
TEST(CliAlpha, HalftoneOfAPremultipliedExrIsPremultipliedAgain) {
    const std::string dir = TestDir();
    const int w = 31, h = 21;
    const auto in = Associated(w, h, OIIO::TypeDesc::FLOAT);
    WriteRgba(dir + "a.exr", w, h, in, OIIO::TypeDesc::FLOAT,
              [](OIIO::ImageSpec &s) { s.erase_attribute("oiio:UnassociatedAlpha"); });
    const std::string controls = "--cell-size 6 --color-scheme rgb --mix 85";
    simhost::ParamSet values = Defaults();
    values.SetValue("Cell Size", 6);
    values.SetValue("Color Scheme", 2);
    values.SetValue("Mix", 85);

    ASSERT_EQ(Dotweaver("render " + Quote(dir + "a.exr") + " " + Quote(dir + "b.exr") + " " + controls).code, 0);
    std::vector<float> straight = in;
    for (size_t i = 0; i < straight.size(); i += 4) {
        if (straight[i + 3] == 0.0f) continue;
        for (int c = 0; c < 3; ++c) straight[i + c] = straight[i + c] / straight[i + 3];
    }
    std::vector<float> expected = ExpectedFrame(w, h, Depth::k32, straight, values);
    for (size_t i = 0; i < expected.size(); i += 4) {
        for (int c = 0; c < 3; ++c) {
            expected[i + c] = expected[i + 3] == 0.0f ? 0.0f : expected[i + c] * expected[i + 3];
        }
    }
    const auto out = ReadSamples<float>(dir + "b.exr");
    EXPECT_TRUE(out == expected);
    size_t transparent = 0;
    for (size_t i = 0; i < out.size(); i += 4) {
        for (int c = 0; c < 3; ++c) EXPECT_LE(out[i + c], out[i + 3] * (1.0f + 1e-6f)) << i;
        if (out[i + 3] == 0.0f) {
            ++transparent;
            for (int c = 0; c < 3; ++c) EXPECT_EQ(out[i + c], 0.0f) << i;
        }
    }
    EXPECT_GT(transparent, 0u);

    ASSERT_EQ(Dotweaver("render " + Quote(dir + "a.exr") + " " + Quote(dir + "s.exr") + " " +
                        controls + " --alpha straight").code, 0);
    EXPECT_TRUE(ReadSamples<float>(dir + "s.exr") == ExpectedFrame(w, h, Depth::k32, in, values));
}

// Integer files: a TIFF marked associated is divided by alpha (rounded,
// capped), one marked unassociated and a PNG are taken as stored, and
// --alpha premultiplied divides any file. The output PNG is straight.
TEST(CliAlpha, IntegerFilesFollowTheirMarkOrTheOption) {
    const std::string dir = TestDir();
    const int w = 12, h = 9;
    std::vector<uint8_t> in(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < in.size(); i += 4) {
        const uint8_t a = static_cast<uint8_t>((i * 37) % 256);
        in[i + 3] = a;
        for (int c = 0; c < 3; ++c) in[i + c] = static_cast<uint8_t>(a * ((i / 4 + c * 5) % 11) / 10);
    }
    in[0] = 9, in[3] = 0;  // colour under alpha 0 stays as stored
    auto divided = in;
    for (size_t i = 0; i < in.size(); i += 4) {
        const unsigned a = in[i + 3];
        if (a == 0) continue;
        for (int c = 0; c < 3; ++c) divided[i + c] = static_cast<uint8_t>(std::min(255u, (in[i + c] * 255u + a / 2) / a));
    }
    WriteRgba(dir + "assoc.tif", w, h, in, OIIO::TypeDesc::UINT8,
              [](OIIO::ImageSpec &s) { s.erase_attribute("oiio:UnassociatedAlpha"); });
    WriteRgba(dir + "unassoc.tif", w, h, in);
    WriteRgba(dir + "a.png", w, h, in);
    const struct {
        const char *file, *more;
        bool divides;
    } cases[] = {
        {"assoc.tif", "", true},          {"unassoc.tif", "", false},
        {"a.png", "", false},             {"a.png", "--alpha premultiplied", true},
        {"assoc.tif", "--alpha straight", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.more);
        const std::string out = dir + "out.png";
        std::remove(out.c_str());
        CliRun r = Dotweaver("render " + Quote(dir + c.file) + " " + Quote(out) + " --mix 0 " + c.more);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(ReadSamples<uint8_t>(out) == (c.divides ? divided : in));
    }
    CliRun bad = Dotweaver("render " + Quote(dir + "a.png") + " " + Quote(dir + "x.png") + " --alpha linear");
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.err.find("--alpha"), std::string::npos) << bad.err;
}

}  // namespace

#endif  // DOTWEAVER_IMAGE_FILES
