// Sample types of image files: the command's against the library's, and
// samples converted between them.
#pragma once

#include <cstddef>

#include "image-module/ImageIOCommon.h"

namespace dwcli {

Sample SampleOf(oiio::TypeDesc t);
oiio::TypeDesc TypeOf(Sample s);

// The largest band of rows of every channel held at once while a file
// with other channels is read or written.
constexpr size_t kBandBytes = size_t(16) << 20;

// Converts `pixels` pixels of `channels` samples of type `from`, `src_step`
// bytes apart, into type `to`, `dst_step` bytes apart. Samples already of
// the wanted type are copied, and half and float converted here; other
// pairs go through the library (whose strided conversion takes a call per
// pixel).
void ConvertSamples(int channels, size_t pixels, const unsigned char *src, oiio::TypeDesc from,
                    size_t src_step, unsigned char *dst, oiio::TypeDesc to, size_t dst_step);

}  // namespace dwcli
