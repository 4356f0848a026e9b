// Raw frames through standard input and output, as in an ffmpeg pipe.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "cli/CliTestSupport.h"

namespace {

using namespace clitest;
using simhost::Depth;

// Little-endian bytes of RGBA samples of each raw format.
std::string Bytes8(const std::vector<uint8_t> &v) { return std::string(v.begin(), v.end()); }
// Splits each sample by shifts, low byte first, so the result does not depend on the machine's own
// byte order: 0x1234 becomes the bytes 34 12.
std::string Bytes16(const std::vector<uint16_t> &v) {
    std::string s;
    for (uint16_t x : v) {
        s += static_cast<char>(x & 0xFF);
        s += static_cast<char>(x >> 8);
    }
    return s;
}
// Copies the float's bits into an integer, since reading them through a cast pointer would be
// undefined, then emits them lowest byte first: 1.0f is 0x3F800000 and becomes 00 00 80 3F.
std::string BytesF(const std::vector<float> &v) {
    std::string s;
    for (float f : v) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        for (int k = 0; k < 4; ++k) s += static_cast<char>((u >> (8 * k)) & 0xFF);
    }
    return s;
}

// Two frames of each format, rendered with some controls changed: the
// stream holds exactly the frames the host renders from the mapped input.
TEST(CliStream, RawFramesRenderLikeTheHostInEveryFormat) {
    const int w = 26, h = 18;
    const std::string dir = TestDir();
    // The same settings are given twice, here for the host's reference render and in `controls`
    // for the command. Change both together, or the comparison fails for the wrong reason.
    simhost::ParamSet values = Defaults();
    values.SetValue("Cell Size", 5);
    values.SetValue("Color Scheme", 2);
    values.SetValue("Mix", 80);
    const std::string controls = "--set \"Cell Size=5\" --color-scheme rgb --mix 80 -q";

    struct Case {
        const char *pix_fmt;
        Depth depth;
    };
    for (const Case c : {Case{"rgba", Depth::k8}, Case{"rgba64le", Depth::k16},
                         Case{"rgbaf32le", Depth::k32}}) {
        SCOPED_TRACE(c.pix_fmt);
        std::string in, expected;
        for (int frame = 0; frame < 2; ++frame) {
            std::vector<double> pic = TestPicture(w, h);
            // Reversing the whole vector also reverses the samples inside each pixel, so colour
            // and alpha trade places as well as the pixels.
            if (frame == 1) std::reverse(pic.begin(), pic.end());  // a different second frame
            if (c.depth == Depth::k8) {
                std::vector<uint8_t> v(pic.size());
                // Rounds to the nearest code, halves upward: 0.5 becomes 128 here and 32768 in the
                // 16-bit branch. The host and the stream both get this rounded `v`, so rounding
                // cannot make them differ.
                for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(std::lround(pic[i] * 255));
                in += Bytes8(v);
                expected += Bytes8(ExpectedFrame(w, h, c.depth, v, values));
            } else if (c.depth == Depth::k16) {
                std::vector<uint16_t> v(pic.size());
                for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint16_t>(std::lround(pic[i] * 65535));
                in += Bytes16(v);
                expected += Bytes16(ExpectedFrame(w, h, c.depth, v, values));
            } else {
                std::vector<float> v(pic.size());
                for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(pic[i]);
                in += BytesF(v);
                expected += BytesF(ExpectedFrame(w, h, c.depth, v, values));
            }
        }
        const std::string in_file = dir + c.pix_fmt + ".raw";
        Spit(in_file, in);
        CliRun r = Dotweaver("render - - --size 26x18 --pix-fmt " + std::string(c.pix_fmt) + " " +
                                 controls,
                             in_file);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // The size is checked first, so a missing or extra frame shows up as a number. The bytes
        // are then compared inside EXPECT_TRUE, which keeps a mismatch from dumping the raw frames
        // into the log.
        ASSERT_EQ(r.out.size(), expected.size());
        EXPECT_TRUE(r.out == expected);
    }
}

TEST(CliStream, SeveralFramesInFlightWriteTheSameStreamInOrder) {
    // More frames than the four jobs used below, and not a multiple of them, so the work cannot be
    // one full batch.
    const int w = 20, h = 12, frames = 7;
    const std::string dir = TestDir();
    std::string in;
    for (int f = 0; f < frames; ++f) {
        std::vector<uint8_t> v(static_cast<size_t>(w) * h * 4);
        // The multiplier runs from 3 to 9, so each frame has its own content and a swap can be
        // noticed: sample 100 is 49 in the first frame and 149 in the second. The remainder keeps
        // values within a byte.
        for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>((i * (f + 3)) % 251);
        in += Bytes8(v);
    }
    Spit(dir + "in.raw", in);
    // The single-job run is the reference; this test compares the two runs with each other, not
    // with the host.
    CliRun one = Dotweaver("render - - --size 20x12 --pix-fmt rgba --cell-size 4 -q --jobs 1",
                           dir + "in.raw");
    CliRun many = Dotweaver("render - - --size 20x12 --pix-fmt rgba --cell-size 4 -q --jobs 4",
                            dir + "in.raw");
    ASSERT_EQ(one.code, 0) << one.err;
    ASSERT_EQ(many.code, 0) << many.err;
    EXPECT_EQ(one.out.size(), in.size());
    EXPECT_TRUE(one.out == many.out);
}

TEST(CliStream, StreamEndingMidFrameNamesTheFrameAndKeepsTheFramesBefore) {
    const int w = 16, h = 10;
    const std::string dir = TestDir();
    std::vector<uint8_t> v(static_cast<size_t>(w) * h * 4, 200);
    const std::string frame = Bytes8(v);
    // Two whole frames of 640 bytes and then 320 bytes of a third.
    Spit(dir + "in.raw", frame + frame + frame.substr(0, frame.size() / 2));
    CliRun r = Dotweaver("render - - --size 16x10 --pix-fmt rgba --jobs 1", dir + "in.raw");
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(OneLine(r.err)) << r.err;
    // Frames are counted from 1 in the message, so the cut one after two whole frames is frame 3.
    EXPECT_NE(r.err.find("frame 3"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("ended in the middle"), std::string::npos) << r.err;
    // Exactly 1280 bytes: both whole frames are written despite the failure, and nothing of the
    // third.
    EXPECT_EQ(r.out.size(), 2 * frame.size());

}

// A stream without a single frame is a failure (a mistyped input upstream
// must not turn into an empty video and a success), to a stream or to a
// numbered sequence alike; nothing is written.
TEST(CliStream, EmptyStreamIsAFailureNamingTheExpectedFrames) {
    const std::string dir = TestDir();
    Spit(dir + "empty.raw", "");
    std::vector<std::string> outs = {"-"};
#ifdef DOTWEAVER_IMAGE_FILES
    outs.push_back(Quote(dir + "o.####.png"));
#endif
    for (const std::string &out : outs) {
        SCOPED_TRACE(out);
        CliRun r = Dotweaver("render - " + out + " --size 16x10 --pix-fmt rgba64le -q",
                             dir + "empty.raw");
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_TRUE(OneLine(r.err)) << r.err;
        EXPECT_NE(r.err.find("standard input: no frames"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("16x10 rgba64le"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // Checked after every output has been tried, so a numbered picture left by the sequence case
    // would show here.
    EXPECT_EQ(FilesIn(dir), std::set<std::string>{"empty.raw"});
}

TEST(CliStream, MissingOrBadStreamOptionsAreUsageErrors) {
    const std::string dir = TestDir();
    // 64 bytes are exactly one 4x4 rgba frame, so the input itself gives no reason to fail.
    Spit(dir + "in.raw", std::string(64, '\0'));
    for (const char *args : {"render - - --pix-fmt rgba", "render - - --size 4x4",
                             "render - - --size 4x --pix-fmt rgba",
                             "render - - --size 4x4 --pix-fmt yuv420p"}) {
        CliRun r = Dotweaver(args, dir + "in.raw");
        // A bad command line exits with 2, unlike the 1 that the tests above expect for bad stream
        // data.
        EXPECT_EQ(r.code, 2) << args << ": " << r.err;
        EXPECT_TRUE(OneLine(r.err)) << args << ": " << r.err;
        EXPECT_EQ(r.out, "") << args;
    }
}

#ifndef _WIN32
// A raw stream's frame memory grows as its bytes arrive: a 16384x16384
// float frame (4 GB) whose stream ends after a few bytes is reported as
// cut short, and the command's peak resident memory stays far below the
// frame's size.
TEST(CliStream, ShortStreamOfAHugeFrameNeedsNoMemoryForTheFrame) {
    const std::string dir = TestDir();
    Spit(dir + "short.raw", std::string(1000, '\x01'));
    ChildOptions o;
    o.stdin_path = dir + "short.raw";
    const Finished r = WaitChild(StartChild(
        dir + "run", {"render", "-", "-", "--size", "16384x16384", "--pix-fmt", "rgbaf32le"}, o));
    // Checked before the exit code, because a child killed by a signal, for instance when out of
    // memory, has no exit code of its own.
    ASSERT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.code, 1);
    EXPECT_LE(r.peak_mb, kMemoryBoundMb);
    const std::string &err = r.err;
    EXPECT_TRUE(OneLine(err)) << err;
    EXPECT_NE(err.find("frame 1"), std::string::npos) << err;
    EXPECT_NE(err.find("ended in the middle"), std::string::npos) << err;
    // 16384 * 16384 pixels of 16 bytes is 2^32, one more than 32 bits can hold; a size computed in
    // 32 bits would wrap to 0.
    EXPECT_NE(err.find("1000 of 4294967296 bytes"), std::string::npos) << err;
    EXPECT_EQ(r.out, "");
}
#endif

// Frames whose pixel size changes between the stream and the world (16-bit
// stream rendered in 8 and 32 bits, float stream in 16) go through bands;
// the stream written back follows --pix-fmt: every frame matches the host.
TEST(CliStream, DepthOtherThanTheStreamsRendersLikeTheHost) {
    const int w = 23, h = 150;  // bands of rows and a tall frame
    const std::string dir = TestDir();
    std::vector<double> pic = TestPicture(w, h);
    std::vector<uint16_t> v16(pic.size());
    for (size_t i = 0; i < v16.size(); ++i) v16[i] = static_cast<uint16_t>(std::lround(pic[i] * 65535));
    // The same frame twice, so a single reference render per depth serves for both.
    Spit(dir + "in16.raw", Bytes16(v16) + Bytes16(v16));
    simhost::ParamSet values = Defaults();
    values.SetValue("Cell Size", 7);
    for (int depth : {8, 32}) {
        SCOPED_TRACE(depth);
        CliRun r = Dotweaver("render - - --size 23x150 --pix-fmt rgba64le --cell-size 7 -q --depth " +
                                 std::to_string(depth),
                             dir + "in16.raw");
        ASSERT_EQ(r.code, 0) << r.err;
        // Reference: the 16-bit samples mapped to the render depth as the
        // command documents it (docs/command.md, render), rendered, and written
        // back as 16-bit samples.
        simhost::Image img(w, h, static_cast<Depth>(depth));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const uint16_t *s = &v16[(static_cast<size_t>(y) * w + x) * 4];
                if (depth == 8) {
                    // Integer rounding to nearest, by adding half the divisor: 128 gives 0, 129
                    // gives 1 and 32768 gives 128. The largest sum, 16744192, fits in 32 bits.
                    auto to8 = [](uint32_t v) { return static_cast<A_u_char>((v * 255u + 32767u) / 65535u); };
                    // Host pixels hold alpha first while the stream holds it last, hence s[3] in
                    // front.
                    img.Px8(x, y) = PF_Pixel8{to8(s[3]), to8(s[0]), to8(s[1]), to8(s[2])};
                } else {
                    img.PxF(x, y) = PF_PixelFloat{s[3] / 65535.0f, s[0] / 65535.0f, s[1] / 65535.0f,
                                                  s[2] / 65535.0f};
                }
            }
        }
        simhost::FrameOptions o;
        o.values = &values;
        const simhost::FrameResult ref = ReferenceHost().Render(img, o);
        ASSERT_EQ(ref.err, PF_Err_NONE);
        std::vector<uint16_t> expected(v16.size());
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                uint16_t *d = &expected[(static_cast<size_t>(y) * w + x) * 4];
                if (depth == 8) {
                    const PF_Pixel8 &p = ref.output.Px8(x, y);
                    // 257 is 65535 / 255, so widening is exact: 255 becomes 65535 and 128 becomes
                    // 32896.
                    d[0] = p.red * 257, d[1] = p.green * 257, d[2] = p.blue * 257, d[3] = p.alpha * 257;
                } else {
                    const PF_PixelFloat &p = ref.output.PxF(x, y);
                    auto q = [](float f) -> uint16_t {
                        // Written as a negated test so that NaN also ends up as 0. Both limits
                        // must come before the cast, which is undefined for values outside the
                        // 16-bit range; in between, 0.5 becomes 32768.
                        if (!(f > 0.0f)) return 0;
                        if (f >= 1.0f) return 65535;
                        return static_cast<uint16_t>(static_cast<double>(f) * 65535 + 0.5);
                    };
                    d[0] = q(p.red), d[1] = q(p.green), d[2] = q(p.blue), d[3] = q(p.alpha);
                }
            }
        }
        const std::string one = Bytes16(expected);
        ASSERT_EQ(r.out.size(), 2 * one.size());
        EXPECT_TRUE(r.out == one + one);
    }
}

}  // namespace
