// libFuzzer target: image files through the command's own reading path
// (tools/image-module/ImageIOLimits.cpp and tools/image-module/ImageIORead.cpp: the header checks and
// limits, OpenImageIO and its codecs, the banded read), with small limits
// so that every input is cheap. The first byte picks the file name's
// extension (the readers also recognise a format by its contents). A file
// that reads must give the size its header gave, in full; anything else
// must be refused with CliError (exit 1).
#include <unistd.h>

#include <cstdio>
#include <string>

#include "fuzz/FuzzHost.h"
#include "dotweaver/verbs/Cli.h"
#include "image-module/ImageIO.h"

namespace {

const char *const kTarget = "cli_image_fuzz";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool limited = [] {
        dwcli::ImageLimits limits;
        limits.max_side = 512;
        limits.max_pixels = 1 << 16;
        limits.max_channels = 8;
        dwcli::SetImageLimits(limits);
        return true;
    }();
    (void)limited;
    if (size < 1) return 0;
    static const char *const kExt[] = {".png", ".tif", ".exr", ".jpg", ".bmp", ".tga",
                                       ".hdr", ".ppm", ".dpx", ".gif", ".psd", ".sgi"};
    const std::string path = "/tmp/dotweaver_image_fuzz_" +
                             std::to_string(static_cast<long>(getpid())) +
                             kExt[data[0] % (sizeof kExt / sizeof *kExt)];
    {
        std::FILE *f = std::fopen(path.c_str(), "wb");
        if (!f) fuzzhost::Fail(kTarget, "cannot write the scratch file");
        if (size > 1) std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
    }
    try {
        const dwcli::ImageHeader h = dwcli::ReadImageHeader(path);
        if (h.width <= 0 || h.height <= 0 || h.width > 512 || h.height > 512 ||
            int64_t(h.width) * h.height > (1 << 16)) {
            fuzzhost::Fail(kTarget, "a header beyond the limits was accepted");
        }
        // With its extras, as the command reads (channels beyond RGBA go
        // through a reading path of their own).
        dwcli::FileExtrasPtr extras;
        const dwcli::Rgba px = dwcli::ReadImage(path, dwcli::AlphaMode::kAuto, &extras);
        if (px.width != h.width || px.height != h.height || px.sample != h.sample ||
            px.bytes.size() != px.SampleCount() * dwcli::SampleBytes(px.sample) || !extras) {
            fuzzhost::Fail(kTarget, "the picture read differs from its header");
        }
    } catch (const dwcli::CliError &e) {
        if (e.code() != dwcli::kExitFailure) fuzzhost::Fail(kTarget, "a bad image is not exit 1");
    }
    return 0;
}
