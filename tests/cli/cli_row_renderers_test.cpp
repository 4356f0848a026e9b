// DOTWEAVER_ROWS picks the row renderers (plain, or the fast ones of one
// instruction set): every choice renders the same pixels as the default,
// at every depth, so a run with it tells a fault of one build from the
// others without changing a result.

#ifndef _WIN32

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "cli/CliTestSupport.h"

namespace {

using namespace clitest;

TEST(CliRowRenderers, EveryChoiceRendersTheSamePixels) {
    const std::string dir = TestDir();
    // A picture with structure from a raw stream: 96 x 64 of each depth.
    const int w = 96, h = 64;
    const std::vector<double> pic = TestPicture(w, h);
    struct Format {
        const char *pix_fmt;
        int bytes;
    };
    for (const Format f : {Format{"rgba", 1}, Format{"rgba64le", 2}, Format{"rgbaf32le", 4}}) {
        SCOPED_TRACE(f.pix_fmt);
        std::string raw;
        for (double v : pic) {
            if (f.bytes == 1) raw += static_cast<char>(static_cast<int>(v * 255 + 0.5));
            if (f.bytes == 2) {
                const int s = static_cast<int>(v * 65535 + 0.5);
                raw += static_cast<char>(s & 0xFF);
                raw += static_cast<char>(s >> 8);
            }
            if (f.bytes == 4) {
                const float x = static_cast<float>(v * 1.25 - 0.1);
                raw.append(reinterpret_cast<const char *>(&x), 4);
            }
        }
        Spit(dir + "in.raw", raw);
        const std::string args = std::string("render - - --size 96x64 --pix-fmt ") + f.pix_fmt +
                                 " --cell-size 7 --rotation 20 --color-scheme rgb -q";
        unsetenv("DOTWEAVER_ROWS");
        const CliRun base = Dotweaver(args, dir + "in.raw");
        ASSERT_EQ(base.code, 0) << base.err;
        ASSERT_EQ(base.out.size(), raw.size());
        for (const char *rows : {"plain", "baseline", "avx2", "avx512"}) {
            SCOPED_TRACE(rows);
            setenv("DOTWEAVER_ROWS", rows, 1);
            const CliRun r = Dotweaver(args, dir + "in.raw");
            EXPECT_EQ(r.code, 0) << r.err;
            EXPECT_TRUE(r.out == base.out);
        }
        unsetenv("DOTWEAVER_ROWS");
    }
}

}  // namespace

#endif  // !_WIN32
