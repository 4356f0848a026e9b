/*
 * Replaces glibc's stdio stderr with an unbuffered custom stream whose writes land in a ring
 * buffer guarded by one mutex. The buffer can be read as a single line at any time, and an exit
 * hook prints it if the process exits before MarkOrderlyExit() was called. With other C libraries
 * nothing is captured and the text is empty.
 */
#include "dotweaver/system/LibraryChatter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "dotweaver/system/Errors.h"
#include "dotweaver/system/Interrupts.h"

#if defined(__GLIBC__)
#include <unistd.h>
#endif

namespace dwcli {

namespace {

#if defined(__GLIBC__)
// The latest kKeep bytes written.
constexpr size_t kKeep = 4096;
std::mutex g_mu;
char g_text[kKeep];
size_t g_start = 0, g_size = 0;

ssize_t Keep(void *, const char *buf, size_t size) {
    std::lock_guard<std::mutex> lock(g_mu);
    // Only the last kKeep bytes can survive, so a 5000-byte write starts at byte 904.
    size_t skip = size > kKeep ? size - kKeep : 0;
    for (size_t i = skip; i < size; ++i) {
        g_text[(g_start + g_size) % kKeep] = buf[i];
        if (g_size < kKeep) {
            ++g_size;
        } else {
            // Full: the new byte took the oldest one's place, so the start moves on.
            g_start = (g_start + 1) % kKeep;
        }
    }
    // The whole size, skipped bytes included: stdio takes a short count as a write error.
    return static_cast<ssize_t>(size);
}

extern "C" void ShowChatterAtExit() {
    if (ExitIsOrderly()) return;
    const std::string text = LibraryChatter();
    if (text.empty()) return;
    const std::string line = ErrorLine("dotweaver: a library ended the run: " + text) + "\n";
    const ssize_t n = ::write(fileno(MessageStream()), line.data(), line.size());
    (void)n;
}
#endif

}  // namespace

void CaptureLibraryChatter() {
#if defined(__GLIBC__)
    static std::once_flag once;
    std::call_once(once, [] {
        cookie_io_functions_t io{};
        io.write = Keep;
        if (FILE *f = fopencookie(nullptr, "w", io)) {
            setvbuf(f, nullptr, _IONBF, 0);
            stderr = f;
            std::atexit(ShowChatterAtExit);
        }
    });
#endif
}

std::string LibraryChatter() {
#if defined(__GLIBC__)
    std::string text;
    {
        std::lock_guard<std::mutex> lock(g_mu);
        for (size_t i = 0; i < g_size; ++i) text += g_text[(g_start + i) % kKeep];
    }
    for (char &c : text) {
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
#else
    return std::string();
#endif
}

}  // namespace dwcli
