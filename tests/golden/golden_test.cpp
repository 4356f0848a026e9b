// Renders every golden case and compares it byte for byte with the stored
// frame. DOTWEAVER_UPDATE_GOLDEN=1 rewrites the stored frames instead.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "golden/golden_cases.h"
#include "halftone/IntHash.h"
#include "render/ParallelRows.h"

using namespace dwcore;

namespace {

// The size is also built into GoldenTone's divisors and the gradient case's end point, and each
// dimension is stored as a single char in the file header, so it must stay at 127 or below.
constexpr int kWidth = 64;
constexpr int kHeight = 48;

template <class Pixel>
std::vector<unsigned char> Render(const GoldenCase &c) {
    DotweaverInfo info = DefaultInfo();
    c.setup(info);
    TestWorld<Pixel> in(kWidth, kHeight), out(kWidth, kHeight);
    in.Fill(GoldenSource<Pixel>);
    RenderContext ctx = MakeContext(info, &in.world, &out.world, FormatOf<Pixel>());
    RenderWithContext(&ctx);
    // Only the pixels, without the row padding.
    std::vector<unsigned char> pixels;
    for (int y = 0; y < kHeight; ++y) {
        // Rows are found through rowbytes, which may be larger than the pixels of a row; padding
        // bytes are no part of the picture and must not decide the comparison.
        const unsigned char *row = out.bytes.data() + (size_t)y * out.world.rowbytes;
        pixels.insert(pixels.end(), row, row + kWidth * sizeof(Pixel));
    }
    return pixels;
}

std::vector<unsigned char> RenderCase(const GoldenCase &c) {
    if (c.depth == 16) return Render<PF_Pixel16>(c);
    if (c.depth == 32) return Render<PF_PixelFloat>(c);
    // Any depth other than 16 or 32 renders as 8 bits.
    return Render<PF_Pixel8>(c);
}

// Golden files carry the hash width they were made with: the Number digits
// and the grain differ between 32- and 64-bit words.
std::string GoldenPath(const GoldenCase &c) {
    // With 64-bit words the first case is stored as shape_circle_w64.dwg.
    return std::string(DOTWEAVER_GOLDEN_DIR) + "/" + c.name + "_w" +
           std::to_string(sizeof(HashWord) * 8) + ".dwg";
}

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, MatchesStoredFrame) {
    const GoldenCase &c = GetParam();
    const std::vector<unsigned char> pixels = RenderCase(c);
    const std::string path = GoldenPath(c);
    const char *update = std::getenv("DOTWEAVER_UPDATE_GOLDEN");
    // Only the first character is looked at; unset, empty or "0" means compare.
    if (update && *update == '1') {
        std::ofstream out(path, std::ios::binary);
        // The header is 16 bytes: four letters, then depth, width and height, each as a low byte
        // followed by three zeros.
        const char header[16] = {'D', 'W', 'G', '1', (char)c.depth, 0, 0, 0,
                                 (char)kWidth, 0, 0, 0, (char)kHeight, 0, 0, 0};
        out.write(header, sizeof(header));
        out.write((const char *)pixels.data(), (std::streamsize)pixels.size());
        // A file that could not be opened fails here as well, since the writes then leave the
        // stream in a failed state.
        ASSERT_TRUE(out.good()) << path;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << "missing golden frame " << path;
    // The empty braces stand for the end-of-stream iterator, so the whole file is read.
    std::vector<unsigned char> stored((std::istreambuf_iterator<char>(in)), {});
    // This has to stop the test on a mismatch: the lines below index the header and read as many
    // stored bytes as there are pixels, which a shorter file would not have.
    ASSERT_EQ(stored.size(), pixels.size() + 16) << path;
    EXPECT_EQ(stored[4], c.depth);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), stored.begin() + 16)) << path;
}

INSTANTIATE_TEST_SUITE_P(Frames, Golden, ::testing::ValuesIn(GoldenCases()),
                         [](const ::testing::TestParamInfo<GoldenCase> &info) {
                             return info.param.name;
                         });

}  // namespace
