#include "dotweaver/system/Interrupts.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace dwcli {

namespace {

// A fixed table, so that the handlers read it without locks or allocation.
// A slot is free (0), being filled (1) or live (2).
constexpr int kSlots = 256;
constexpr size_t kPathBytes = 4096;
struct Slot {
    std::atomic<int> state{0};
    char path[kPathBytes];
};
Slot g_slots[kSlots];
std::atomic<bool> g_orderly{false};

void RemoveAll() {
    for (Slot &s : g_slots) {
        if (s.state.load(std::memory_order_acquire) == 2) {
#ifdef _WIN32
            _unlink(s.path);
#else
            ::unlink(s.path);
#endif
        }
    }
}

void Say(const char *text) {
#ifdef _WIN32
    _write(2, text, static_cast<unsigned>(std::strlen(text)));
#else
    const ssize_t n = ::write(2, text, std::strlen(text));
    (void)n;
#endif
}

// The signals that end a run by default, each with its one line. A run
// ended by one removes its temporaries, says so and exits 128 + the
// signal's number, as a shell reports a death by it.
struct Ending {
    int sig;
    const char *line;
};
const Ending kEndings[] = {
    {SIGINT, "dotweaver: interrupted\n"},
    {SIGTERM, "dotweaver: terminated\n"},
#ifndef _WIN32
    {SIGHUP, "dotweaver: hangup (the terminal or session went away); stopped\n"},
    {SIGQUIT, "dotweaver: quit (SIGQUIT); stopped\n"},
    {SIGUSR1, "dotweaver: stopped by SIGUSR1\n"},
    {SIGUSR2, "dotweaver: stopped by SIGUSR2\n"},
    {SIGPIPE, "dotweaver: stopped by SIGPIPE (a pipe's reader went away)\n"},
    {SIGALRM, "dotweaver: stopped by SIGALRM (a time limit)\n"},
#endif
};

extern "C" void OnSignal(int sig) {
    RemoveAll();
    for (const Ending &e : kEndings) {
        if (e.sig == sig) Say(e.line);
    }
    _exit(128 + sig);
}

extern "C" void OnExit() {
    if (g_orderly.load()) return;
    // A library ended the process (exit()) in the middle of the run.
    RemoveAll();
}

}  // namespace

void InstallInterruptHandlers() {
#ifdef _WIN32
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
#else
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnSignal;
    // One handler at a time: a second signal waits until the first has
    // removed the files and ended the run.
    sigemptyset(&sa.sa_mask);
    for (const Ending &e : kEndings) sigaddset(&sa.sa_mask, e.sig);
    for (const Ending &e : kEndings) {
        // A shell that started us in the background ignores SIGINT and
        // SIGQUIT for us, nohup SIGHUP: keep what was ignored ignored.
        struct sigaction old;
        if (sigaction(e.sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(e.sig, &sa, nullptr);
    }
#endif
    std::atexit(OnExit);
}

int RegisterTemporary(const std::string &path) {
    if (path.size() >= kPathBytes) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = 0;
        if (g_slots[i].state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
            std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
            g_slots[i].state.store(2, std::memory_order_release);
            return i;
        }
    }
    return -1;
}

void UnregisterTemporary(int slot) {
    if (slot >= 0 && slot < kSlots) g_slots[slot].state.store(0, std::memory_order_release);
}

void MarkOrderlyExit() { g_orderly.store(true); }

bool ExitIsOrderly() { return g_orderly.load(); }

}  // namespace dwcli
