// Many frames at once, as a threaded host renders them: different settings,
// depths, sizes, render paths and downsample factors on several threads.
// Every frame must equal the same frame rendered alone, bit for bit. The
// frames of 96 rows and more also split into row bands of their own, so
// frame threads and band threads run together. Run under ThreadSanitizer by
// scripts/test-sanitizers.sh.

#include <cmath>
#include <string>
#include <vector>

#include "host/HostFixture.h"

namespace {

using simhost::Depth;
using simhost::FrameOptions;
using simhost::FrameResult;
using simhost::Image;
using simhost::RenderPath;

// Smooth tones in every channel, different per depth, with some alpha.
Image Picture(int w, int h, Depth depth) {
    Image img(w, h, depth);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const float fx = (float)x / (float)(w > 1 ? w - 1 : 1);
            const float fy = (float)y / (float)(h > 1 ? h - 1 : 1);
            const float r = fx, g = fy, b = 0.5f + 0.5f * std::sin(0.2f * (float)(x + y));
            const float a = (x % 7 == 0) ? 0.5f : 1.0f;
            if (depth == Depth::k8) {
                img.Px8(x, y) = PF_Pixel8{(A_u_char)(a * 255), (A_u_char)(r * 255),
                                          (A_u_char)(g * 255), (A_u_char)(b * 255)};
            } else if (depth == Depth::k16) {
                img.Px16(x, y) = PF_Pixel16{(A_u_short)(a * 32768), (A_u_short)(r * 32768),
                                            (A_u_short)(g * 32768), (A_u_short)(b * 32768)};
            } else {
                img.PxF(x, y) = PF_PixelFloat{a, 1.5f * r - 0.2f, g, b};
            }
        }
    }
    return img;
}

// A setting of a few controls; the rest keep their defaults.
struct Look {
    const char *name;
    std::vector<std::pair<const char *, A_long>> values;
};

std::vector<Look> Looks() {
    return {
        {"defaults", {}},
        {"rgb hard mix grain", {{"Color Scheme", 2}, {"Blend Style", 2}, {"Grain", 60},
                                {"Softness", 40}, {"Shadow Detail", 50}}},
        {"lines with wave", {{"Shape", 3}, {"Cell Size", 9}, {"Wave Amount", 70},
                             {"Wave Scale", 40}}},
        {"mixed shapes texture", {{"Shape 1", 5}, {"Shape 2", 9}, {"Shape 3", 11},
                                  {"Cell Size", 13}, {"Black Wear", 80}, {"Paper Tint", 60}}},
        {"gradient transparent half mix", {{"Gradient Amount", 100}, {"Transparent BG", 1},
                                           {"Mix", 50}, {"Rotation", 30 * 65536}}},
        {"rgb stars inverted", {{"Color Scheme", 2}, {"Shape", 4}, {"Invert", 1},
                                {"Contrast", 250}, {"Dot Scale", 180}}},
        {"cmyk hearts hard mix", {{"Color Scheme", 3}, {"Shape", 10}, {"Blend Style", 2},
                                  {"Grain", 40}, {"Cell Size", 11}}},
    };
}

TEST(ConcurrentFrames, EveryFrameEqualsItsRenderAlone) {
    auto host = hosttest::StartedModule();
    const std::vector<Look> looks = Looks();

    // Pictures: every depth, one size below the band threshold and one
    // above it (96 rows and more render in several bands).
    const Depth depths[3] = {Depth::k8, Depth::k16, Depth::k32};
    std::vector<Image> pictures;
    for (Depth d : depths) {
        pictures.push_back(Picture(57, 41, d));
        pictures.push_back(Picture(70, 110, d));
    }
    const PF_RationalScale scales[3] = {{1, 1}, {1, 2}, {2, 3}};

    std::vector<simhost::ParamSet> values(looks.size(), host->params());
    for (size_t i = 0; i < looks.size(); ++i) {
        for (const auto &v : looks[i].values) values[i].SetValue(v.first, v.second);
    }

    std::vector<simhost::FrameJob> jobs;
    std::vector<std::string> names;
    for (size_t p = 0; p < pictures.size(); ++p) {
        for (size_t l = 0; l < looks.size(); ++l) {
            if ((p + l) % 2) continue;  // half of the combinations keeps the run short
            simhost::FrameJob job;
            job.input = &pictures[p];
            job.options.values = &values[l];
            job.options.downsample_x = job.options.downsample_y = scales[(p + l) % 3];
            job.options.row_padding_bytes = (int)(4 * ((p + l) % 5));
            if (pictures[p].depth != Depth::k32 && l % 2 == 0) job.options.path = RenderPath::kLegacy;
            jobs.push_back(job);
            names.push_back(std::string(looks[l].name) + ", depth " +
                            std::to_string((int)pictures[p].depth) + ", " +
                            std::to_string(pictures[p].width) + "x" +
                            std::to_string(pictures[p].height));
        }
    }
    ASSERT_GE(jobs.size(), 18u);

    // Alone first, one frame at a time.
    std::vector<FrameResult> alone;
    for (const simhost::FrameJob &job : jobs) alone.push_back(host->Render(*job.input, job.options));

    // Then all of them at once, twice over with the order reversed, so that
    // different pairs of frames meet.
    std::vector<simhost::FrameJob> twice = jobs;
    twice.insert(twice.end(), jobs.rbegin(), jobs.rend());
    const std::vector<FrameResult> together = host->RenderConcurrently(twice, 6);
    ASSERT_EQ(together.size(), 2 * jobs.size());

    for (size_t k = 0; k < together.size(); ++k) {
        const size_t i = k < jobs.size() ? k : 2 * jobs.size() - 1 - k;
        const FrameResult &a = alone[i];
        const FrameResult &t = together[k];
        ASSERT_EQ(a.err, PF_Err_NONE) << names[i];
        EXPECT_EQ(t.err, PF_Err_NONE) << names[i];
        EXPECT_TRUE(t.padding_intact) << names[i];
        EXPECT_TRUE(t.input_intact) << names[i];
        EXPECT_TRUE(t.render.Balanced()) << names[i] << ": " << t.render.BalanceReport();
        if (jobs[i].options.path == RenderPath::kSmart) {
            EXPECT_TRUE(t.pre_render.Balanced()) << names[i] << ": " << t.pre_render.BalanceReport();
            EXPECT_EQ(t.delete_pre_render_data_calls, 1) << names[i];
        }
        // A frame whose output still held the host's fill would match its
        // twin too; the render must have changed it.
        EXPECT_TRUE(a.output != a.initial_output) << names[i];
        EXPECT_TRUE(t.output == a.output) << names[i] << " differs when rendered with others";
    }
}

}  // namespace
