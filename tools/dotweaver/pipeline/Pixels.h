// Pixels between files, raw streams and the host's worlds.
//
// Files and streams hold straight RGBA, interleaved, in one of four sample
// types; the host holds ARGB in 8-bit (0..255), 16-bit (0..32768) or 32-bit
// float channels. Every conversion here is exact where the two sides can
// represent the same values:
//   - 8-bit samples pass unchanged into and out of 8-bit worlds;
//   - 16-bit samples v (0..65535) enter a 16-bit world as
//     (v * 32768 + 32767) / 65535 and leave it as (a * 65535 + 16384) / 32768,
//     capped at 65535, in integer arithmetic;
//   - float samples pass unchanged into and out of float worlds (half
//     samples are widened to float when read).
// Alpha is a channel like the others: never multiplied into the colour.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "dotweaver/system/PageMemory.h"
#include "runner/Runner.h"

namespace dwcli {

// A sample type as a file or stream stores it. kHalf is held as float in
// memory; it only remembers that the file was half, so that the output can
// be written as half again.
enum class Sample { k8, k16, kHalf, kFloat };

const char *SampleName(Sample s);
size_t SampleBytes(Sample s);  // in memory: 1, 2, 4, 4

// An allocator that leaves new elements uninitialised: picture buffers are
// always written in full, and zeroing them first costs as much as a copy.
// Frame-sized blocks come from PageMemory.h.
template <typename T>
struct UninitAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitAllocator<U>;
    };
    UninitAllocator() = default;
    template <typename U>
    UninitAllocator(const UninitAllocator<U> &) {}
    T *allocate(size_t n) {
        if (n > ~size_t(0) / sizeof(T)) throw std::bad_alloc();
        if (n * sizeof(T) >= kPageMemoryMin) return static_cast<T *>(AllocatePages(n * sizeof(T)));
        return std::allocator<T>::allocate(n);
    }
    void deallocate(T *p, size_t n) {
        if (n * sizeof(T) >= kPageMemoryMin) {
            FreePages(p, n * sizeof(T));
        } else {
            std::allocator<T>::deallocate(p, n);
        }
    }
    template <typename U>
    void construct(U *) {}
    template <typename U, typename... Args>
    void construct(U *p, Args &&...args) {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
};

// Straight RGBA pixels, four channels, rows tightly packed.
struct Rgba {
    int width = 0;
    int height = 0;
    Sample sample = Sample::k8;
    std::vector<unsigned char, UninitAllocator<unsigned char>> bytes;  // width*height*4 samples

    Rgba() = default;
    Rgba(int width, int height, Sample sample);  // contents unset: the maker writes them all
    // The same, reusing the memory already held when it is large enough.
    void Reshape(int width, int height, Sample sample);
    size_t SampleCount() const { return static_cast<size_t>(width) * height * 4; }
    uint8_t *U8() { return bytes.data(); }
    const uint8_t *U8() const { return bytes.data(); }
    uint16_t *U16() { return reinterpret_cast<uint16_t *>(bytes.data()); }
    const uint16_t *U16() const { return reinterpret_cast<const uint16_t *>(bytes.data()); }
    float *F32() { return reinterpret_cast<float *>(bytes.data()); }
    const float *F32() const { return reinterpret_cast<const float *>(bytes.data()); }
};

// 16-bit file value (0..65535) to the host's 0..32768 and back.
inline uint16_t File16ToHost(uint32_t v) {
    return static_cast<uint16_t>((v * 32768u + 32767u) / 65535u);
}
inline uint16_t Host16ToFile(uint32_t a) {
    uint32_t v = (a * 65535u + 16384u) / 32768u;
    return static_cast<uint16_t>(v > 65535u ? 65535u : v);
}

// The render depth a sample type renders in by default: 8, 16 or 32.
runner::Depth NaturalDepth(Sample s);
// The sample type a render depth is written as; `input` keeps half as half.
Sample OutputSample(runner::Depth d, Sample input);

// Memory for one world, kept from frame to frame: it grows (uncleared)
// when a frame needs more and is reused as it is otherwise, so that after
// the first frame a stream allocates nothing and touches no new pages.
class WorldMemory {
public:
    using Bytes8 = std::vector<unsigned char, UninitAllocator<unsigned char>>;

    // Shapes the memory as a world with tightly packed rows. With `reserve`
    // the whole world is allocated at once; without, the caller grows it
    // with Reserve as the pixels arrive.
    void Shape(int width, int height, runner::Depth depth, bool reserve = true);
    // Grows the memory to at least `bytes`, keeping what it holds.
    void Reserve(size_t bytes);
    // The world (valid until the next Shape, Reserve or Swap).
    runner::WorldBuffer View() const;
    size_t Bytes() const;  // of the whole world as shaped
    size_t Capacity() const { return bytes_.size(); }
    // Exchanges the memory with a picture's (no copy): a decoded picture
    // becomes the world's memory, or the world's memory a picture to encode.
    void Swap(Bytes8 &other) { bytes_.swap(other); }
    // Frees the memory (before a decoder makes the next frame's own).
    void Release() { Bytes8().swap(bytes_); }

private:
    Bytes8 bytes_;
    int width_ = 0, height_ = 0;
    runner::Depth depth_ = runner::Depth::k8;
};

// One row of `pixels` straight RGBA samples of type `s` (half as float) to
// the host's ARGB channels of `depth`, and back. Source and destination may
// be the same memory when the two pixel sizes are equal (the conversion is
// done pixel by pixel in place); otherwise they must not overlap.
void RgbaRowToHost(const unsigned char *src, Sample s, size_t pixels, runner::Depth depth,
                   unsigned char *dst);
void HostRowToRgba(const unsigned char *src, runner::Depth depth, size_t pixels, Sample s,
                   unsigned char *dst);

// RGBA in any sample type to the host's ARGB world of `depth`.
runner::Image ToHost(const Rgba &in, runner::Depth depth);
// The same, into a world of the picture's size (any row spacing).
void ToWorld(const Rgba &in, const runner::WorldBuffer &out);
// The host's ARGB world to RGBA in sample type `out`.
Rgba FromHost(const runner::Image &in, Sample out);
// The same from a world, into *out (its memory reused).
void FromWorld(const runner::WorldBuffer &in, Sample sample, Rgba *out);

// Scales a world down by `factor` in both directions: the result is
// ceil(width / factor) by ceil(height / factor). Box: every output pixel is
// the mean of the (up to factor x factor) input pixels of its block, each
// channel on its own (integers rounded half up, floats averaged in double);
// nearest: the first (top-left) pixel of the block.
enum class Filter { kBox, kNearest };
runner::Image Downsample(runner::Image in, int factor, Filter filter);
// The same between worlds; `out` is ceil(W/factor) x ceil(H/factor).
void DownsampleWorld(const runner::WorldBuffer &in, int factor, Filter filter,
                     const runner::WorldBuffer &out);

}  // namespace dwcli
