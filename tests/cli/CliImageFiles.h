// Image files made and read by the tests themselves, through OpenImageIO
// (only in builds that have it: DOTWEAVER_IMAGE_FILES).
#pragma once

#ifdef DOTWEAVER_IMAGE_FILES

#include <cmath>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include "cli/CliTestSupport.h"

namespace clitest {

// Noise, RGBA, stored as `type` (so that no codec compresses it away, and
// writing and reading it take a while), the same for the same `seed`.
inline void WriteNoise(const std::string &path, int w, int h, OIIO::TypeDesc type,
                       unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<float> px(static_cast<size_t>(w) * h * 4);
    for (float &v : px) v = u(rng);
    auto out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out) << path;
    OIIO::ImageSpec spec(w, h, 4, type);
    ASSERT_TRUE(out->open(path, spec)) << path;
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, px.data())) << path;
    ASSERT_TRUE(out->close()) << path;
}

template <typename T>
OIIO::TypeDesc SampleTypeOf() {
    if (std::is_same<T, uint8_t>::value) return OIIO::TypeDesc::UINT8;
    if (std::is_same<T, uint16_t>::value) return OIIO::TypeDesc::UINT16;
    return OIIO::TypeDesc::FLOAT;
}

// Writes RGBA samples (4 per pixel) as stored: no association either way.
// `edit_header` may change the image header before the file is opened.
template <typename T, typename Edit>
void WriteRgba(const std::string &path, int w, int h, const std::vector<T> &data,
               OIIO::TypeDesc file_type, Edit edit_header) {
    auto out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out) << path;
    OIIO::ImageSpec spec(w, h, 4, file_type);
    spec.alpha_channel = 3;
    spec.attribute("oiio:UnassociatedAlpha", 1);
    edit_header(spec);
    ASSERT_TRUE(out->open(path, spec)) << out->geterror();
    ASSERT_TRUE(out->write_image(SampleTypeOf<T>(), data.data())) << out->geterror();
    ASSERT_TRUE(out->close());
}
template <typename T>
void WriteRgba(const std::string &path, int w, int h, const std::vector<T> &data) {
    WriteRgba(path, w, h, data, SampleTypeOf<T>(), [](OIIO::ImageSpec &) {});
}

// A file's samples as T, as stored, and its spec.
template <typename T>
std::vector<T> ReadSamples(const std::string &path, OIIO::ImageSpec *spec_out = nullptr) {
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(path, &config);
    EXPECT_TRUE(in) << path << ": " << OIIO::geterror();
    if (!in) return {};
    const OIIO::ImageSpec &spec = in->spec();
    std::vector<T> data(static_cast<size_t>(spec.width) * spec.height * spec.nchannels);
    EXPECT_TRUE(in->read_image(0, 0, 0, spec.nchannels, SampleTypeOf<T>(), data.data()));
    if (spec_out) *spec_out = spec;
    return data;
}

// The shared test picture as 8-bit samples.
inline std::vector<uint8_t> TestPicture8(int w, int h) {
    std::vector<double> p = TestPicture(w, h);
    std::vector<uint8_t> v(p.size());
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(std::lround(p[i] * 255));
    return v;
}

}  // namespace clitest

#endif  // DOTWEAVER_IMAGE_FILES
