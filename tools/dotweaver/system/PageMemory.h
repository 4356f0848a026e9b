// Large picture buffers taken straight from the system as pages.
//
// Where the system maps anonymous pages on first touch (POSIX), a block of
// kPageMemoryMin bytes or more is mapped on its own: untouched pages cost
// no memory, so a frame-sized buffer may be reserved whole before its bytes
// arrive, and freeing it returns every page at once (the C library's
// per-thread pools would otherwise keep what a reader thread freed). The
// mapping reserves no swap: memory is charged as pages are written, as for
// any other growing buffer. Elsewhere the ordinary heap is used.
#pragma once

#include <cstddef>
#include <new>

#ifndef _WIN32
#include <sys/mman.h>
#endif

namespace dwcli {

#ifndef _WIN32
// Buffers this large are mapped on their own (the C library maps blocks
// this size and larger by itself, without the lazy reservation).
constexpr size_t kPageMemoryMin = size_t(32) << 20;
constexpr bool kLazyPages = true;

inline void *AllocatePages(size_t bytes) {
    void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return p;
}
inline void FreePages(void *p, size_t bytes) { munmap(p, bytes); }
#else
constexpr size_t kPageMemoryMin = ~size_t(0);
constexpr bool kLazyPages = false;

inline void *AllocatePages(size_t bytes) { return ::operator new(bytes); }
inline void FreePages(void *p, size_t) { ::operator delete(p); }
#endif

}  // namespace dwcli
