// How a writer's bytes reach the temporary file an image is written to
// (Files.h, TempFile): through a proxy where the writer takes one, else by
// name, read back whole before the file may replace anything.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include <OpenImageIO/filesystem.h>

#include "dotweaver/system/Files.h"
#include "image-module/ImageIOCommon.h"

namespace dwcli {

// The bytes of a writer, into a TempFile. A failed write is kept by the
// file and reported as written to the library (some writers end the process
// on a failed write, libjpeg among them); the image is then refused as a
// whole once the writer is done.
class TempFileProxy : public oiio::Filesystem::IOProxy {
public:
    explicit TempFileProxy(TempFile &file) : IOProxy(file.temp_path(), Write), file_(file) {}
    const char *proxytype() const override { return "dotweaver"; }
    size_t read(void *buf, size_t size) override {
        const size_t n = pread(buf, size, m_pos);
        m_pos += static_cast<int64_t>(n);
        return n;
    }
    size_t write(const void *buf, size_t size) override {
        pwrite(buf, size, m_pos);
        m_pos += static_cast<int64_t>(size);
        return size;
    }
    size_t pread(void *buf, size_t size, int64_t offset) override {
        std::lock_guard<std::mutex> lock(mu_);
        return file_.ReadAt(buf, size, offset);
    }
    size_t pwrite(const void *buf, size_t size, int64_t offset) override {
        std::lock_guard<std::mutex> lock(mu_);
        file_.WriteAt(buf, size, offset);
        return size;
    }
    size_t size() const override {
        std::lock_guard<std::mutex> lock(mu_);
        return static_cast<size_t>(file_.Size());
    }

private:
    TempFile &file_;
    mutable std::mutex mu_;
};

// Whether a writer takes its bytes for a file of `spec` through a
// TempFileProxy; the others write by name. Not OpenImageIO's TIFF writer
// when the file carries Exif or GPS tags: through a proxy, a TIFF with
// integer Exif tags (ColorSpace, which many writers give every sRGB TIFF,
// PixelXDimension, WhiteBalance, ...) loses its first directory and no
// longer reads, although every write succeeded.
bool TakesProxy(const oiio::ImageOutput &out, const oiio::ImageSpec &spec);

// Reads a file written by name back in bands of rows; CliError naming
// `path` when it does not decode whole.
void CheckReadsBack(const std::string &temp, const std::string &path, int width, int height);

}  // namespace dwcli
