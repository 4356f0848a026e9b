// Running the built dotweaver command in the tests, and the reference
// arithmetic its results are checked against (written out here from the
// stated mappings, independently of the command's own code).
#pragma once

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/checking-host/SimHost.h"

#ifndef _WIN32
extern char **environ;
#endif

namespace clitest {

struct CliRun {
    int code = -1;
    std::string out, err;
};

inline std::string Slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void Spit(const std::string &path, const std::string &bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

inline std::string Quote(const std::string &s) { return "\"" + s + "\""; }

// Peak resident memory the command may use on a hostile input. Its own
// footprint (the image libraries and their codecs, loaded) is about 140 MB;
// the sanitizers' shadow memory and quarantine add several hundred.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long kMemoryBoundMb = 1200;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr long kMemoryBoundMb = 1200;
#else
constexpr long kMemoryBoundMb = 400;
#endif
#else
constexpr long kMemoryBoundMb = 400;
#endif

// A fresh, empty folder for the running test (of this process: two test runs
// on one machine never share one).
inline std::string TestDir() {
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name() + "_" +
                       std::to_string(::getpid());
    for (char &c : name) {
        if (c == '/') c = '_';
    }
    const std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / ("dotweaver_cli_" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string() + "/";
}

// Names of the files in a folder.
inline std::set<std::string> FilesIn(const std::string &dir) {
    std::set<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir)) {
        names.insert(e.path().filename().string());
    }
    return names;
}

// Whether a file name is one of the command's temporary names
// (".name~dwpart~HOST~TOKEN.ext").
inline bool IsTemporaryName(const std::string &name) {
    return !name.empty() && name[0] == '.' && name.find("~dwpart~") != std::string::npos;
}

// Runs the built command with `args` (quoted where needed), standard input
// from `stdin_file` when given.
inline CliRun Dotweaver(const std::string &args, const std::string &stdin_file = "") {
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps two test runs on one machine (two checkouts)
    // out of each other's files.
    const std::string base = ::testing::TempDir() + "dotweaver_cli_run_" +
                             info->test_suite_name() + "_" + info->name() + "_" +
                             std::to_string(::getpid());
    const std::string out = base + ".out", err = base + ".err";
    std::string cmd = Quote(DOTWEAVER_CLI_PATH) + " " + args;
    if (!stdin_file.empty()) cmd += " <" + Quote(stdin_file);
    cmd += " >" + Quote(out) + " 2>" + Quote(err);
    CliRun r;
    int status = std::system(cmd.c_str());
#ifdef _WIN32
    r.code = status;
#else
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    r.out = Slurp(out);
    r.err = Slurp(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    return r;
}

#ifndef _WIN32
// Runs a shell command line, its output and errors kept in files of `dir`,
// standard input from `input`.
inline CliRun Shell(const std::string &command, const std::string &dir,
                    const std::string &input = "/dev/null") {
    CliRun r;
    const std::string cmd = command + " >" + Quote(dir + "out.txt") + " 2>" + Quote(dir + "err.txt") +
                            " <" + Quote(input);
    const int status = std::system(cmd.c_str());
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = Slurp(dir + "out.txt");
    r.err = Slurp(dir + "err.txt");
    return r;
}
#endif

// Files of the temporary-name scheme in a folder, but those in `ignore` (a
// user's files).
inline std::vector<std::string> Temporaries(const std::string &dir,
                                            const std::vector<std::string> &ignore = {}) {
    std::vector<std::string> found;
    for (const std::string &name : FilesIn(dir)) {
        if (IsTemporaryName(name) && std::find(ignore.begin(), ignore.end(), name) == ignore.end()) {
            found.push_back(name);
        }
    }
    return found;
}

#ifndef _WIN32
// ------------------------------------------------------------ child runs
// The command as a child process of the test, for what a run through the
// shell cannot show: a run stopped, interrupted or killed half-way, its
// peak memory, its end by a signal.

// A run started by StartChild, until WaitChild.
struct Child {
    pid_t pid = -1;  // with ChildOptions::own_group, also its process group
    std::string out_file, err_file;
};

// How a run ended.
struct Finished {
    int code = -1;     // exit code, -1 when ended by a signal
    int signal = 0;    // the signal that ended it
    long peak_mb = 0;  // peak resident memory
    std::string out, err;
};

struct ChildOptions {
    std::string stdin_path = "/dev/null";
    // Words before the command, found on PATH (e.g. unshare and its
    // options, to run it in namespaces of its own).
    std::vector<std::string> launcher;
    // The run leads a process group of its own, so that kill(-pid, ...)
    // stops, continues or ends all of it.
    bool own_group = false;
    // The run is to be ended by a signal: ThreadSanitizer is told not to
    // report the worker threads that such a run leaves unjoined when it
    // exits at once (it is built to).
    bool interrupted = false;
};

// Starts the command with `args`, standard output and error to the files
// `files`.out and `files`.err, every signal at its default disposition.
inline Child StartChild(const std::string &files, const std::vector<std::string> &args,
                        const ChildOptions &o = ChildOptions{}) {
    Child c;
    c.out_file = files + ".out";
    c.err_file = files + ".err";
    std::vector<std::string> argv_s = o.launcher;
    argv_s.push_back(DOTWEAVER_CLI_PATH);
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &s : argv_s) argv.push_back(&s[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, o.stdin_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, c.out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, c.err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (o.own_group) {
        posix_spawnattr_setpgroup(&attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attr, flags);
    std::vector<std::string> env_s;
    bool tsan_set = false;
    for (char **e = environ; *e; ++e) {
        env_s.push_back(*e);
        if (o.interrupted && env_s.back().rfind("TSAN_OPTIONS=", 0) == 0) {
            env_s.back() += ":report_thread_leaks=0";
            tsan_set = true;
        }
    }
    if (o.interrupted && !tsan_set) env_s.push_back("TSAN_OPTIONS=report_thread_leaks=0");
    std::vector<char *> env;
    for (std::string &s : env_s) env.push_back(&s[0]);
    env.push_back(nullptr);
    const int rc = posix_spawnp(&c.pid, argv[0], &fa, &attr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    EXPECT_EQ(rc, 0) << argv_s[0] << ": " << std::strerror(rc);
    return c;
}

// A small tmpfs mounted on a folder for the test's life.
class SmallDisk {
public:
    SmallDisk(const std::string &dir, const char *size) : dir_(dir) {
        if (geteuid() != 0) {
            why_ = "mounting a small tmpfs to fill needs root";
            return;
        }
        if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) != 0) {
            why_ = std::string("cannot mount a tmpfs here (") + std::strerror(errno) + ")";
            return;
        }
        mounted_ = true;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string &why() const { return why_; }

private:
    std::string dir_, why_;
    bool mounted_ = false;
};

// Whether the run has ended; it is left for WaitChild to reap.
inline bool ChildEnded(const Child &c) {
    siginfo_t info;
    info.si_pid = 0;
    return waitid(P_PID, static_cast<id_t>(c.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == c.pid;
}

// Waits for the run to end; its output files are read and removed.
inline Finished WaitChild(const Child &c) {
    Finished f;
    int status = 0;
    struct rusage ru;
    std::memset(&ru, 0, sizeof ru);
    if (wait4(c.pid, &status, 0, &ru) != c.pid) {
        ADD_FAILURE() << "wait4: " << std::strerror(errno);
        return f;
    }
    if (WIFEXITED(status)) f.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) f.signal = WTERMSIG(status);
    f.peak_mb = ru.ru_maxrss / 1024;  // ru_maxrss is in KB
    f.out = Slurp(c.out_file);
    f.err = Slurp(c.err_file);
    std::remove(c.out_file.c_str());
    std::remove(c.err_file.c_str());
    return f;
}
#endif

// One line: text ending in the only line break.
inline bool OneLine(const std::string &s) {
    return !s.empty() && s.find('\n') == s.size() - 1;
}

// ------------------------------------------------------------ reference

// 16-bit file values and the host's 0..32768, as stated for the command.
inline uint16_t FileToHost16(uint32_t v) { return static_cast<uint16_t>((v * 32768u + 32767u) / 65535u); }
inline uint16_t HostToFile16(uint32_t a) {
    return static_cast<uint16_t>(std::min<uint32_t>(65535u, (a * 65535u + 16384u) / 32768u));
}

// The module, started, for expected frames.
inline simhost::Host &ReferenceHost() {
    static simhost::Host *host = [] {
        auto *h = new simhost::Host(DOTWEAVER_MODULE_PATH);
        h->Start();
        return h;
    }();
    return *host;
}

// Straight RGBA samples (row-major, 4 per pixel) as the host's ARGB image,
// with the mapping of each depth: 8-bit and float unchanged, 16-bit by
// FileToHost16.
template <typename T>
simhost::Image HostImage(int w, int h, simhost::Depth depth, const std::vector<T> &rgba) {
    simhost::Image img(w, h, depth);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const T *s = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            switch (depth) {
            case simhost::Depth::k8: {
                PF_Pixel8 &p = img.Px8(x, y);
                p.red = static_cast<A_u_char>(s[0]), p.green = static_cast<A_u_char>(s[1]);
                p.blue = static_cast<A_u_char>(s[2]), p.alpha = static_cast<A_u_char>(s[3]);
                break;
            }
            case simhost::Depth::k16: {
                PF_Pixel16 &p = img.Px16(x, y);
                p.red = FileToHost16(s[0]), p.green = FileToHost16(s[1]);
                p.blue = FileToHost16(s[2]), p.alpha = FileToHost16(s[3]);
                break;
            }
            case simhost::Depth::k32: {
                PF_PixelFloat &p = img.PxF(x, y);
                p.red = static_cast<float>(s[0]), p.green = static_cast<float>(s[1]);
                p.blue = static_cast<float>(s[2]), p.alpha = static_cast<float>(s[3]);
                break;
            }
            }
        }
    }
    return img;
}

// The host's image back to straight RGBA samples (16-bit by HostToFile16).
template <typename T>
std::vector<T> FileSamples(const simhost::Image &img) {
    std::vector<T> out(static_cast<size_t>(img.width) * img.height * 4);
    for (int y = 0; y < img.height; ++y) {
        for (int x = 0; x < img.width; ++x) {
            T *d = &out[(static_cast<size_t>(y) * img.width + x) * 4];
            switch (img.depth) {
            case simhost::Depth::k8: {
                const PF_Pixel8 &p = img.Px8(x, y);
                d[0] = p.red, d[1] = p.green, d[2] = p.blue, d[3] = p.alpha;
                break;
            }
            case simhost::Depth::k16: {
                const PF_Pixel16 &p = img.Px16(x, y);
                d[0] = HostToFile16(p.red), d[1] = HostToFile16(p.green);
                d[2] = HostToFile16(p.blue), d[3] = HostToFile16(p.alpha);
                break;
            }
            case simhost::Depth::k32: {
                const PF_PixelFloat &p = img.PxF(x, y);
                d[0] = p.red, d[1] = p.green, d[2] = p.blue, d[3] = p.alpha;
                break;
            }
            }
        }
    }
    return out;
}

// Renders through the reference host and returns straight RGBA samples.
template <typename T>
std::vector<T> ExpectedFrame(int w, int h, simhost::Depth depth, const std::vector<T> &rgba,
                             const simhost::ParamSet &values,
                             simhost::FrameOptions options = simhost::FrameOptions{}) {
    options.values = &values;
    simhost::FrameResult r = ReferenceHost().Render(HostImage(w, h, depth, rgba), options);
    EXPECT_EQ(r.err, PF_Err_NONE);
    return FileSamples<T>(r.output);
}

// The reference host's defaults, ready to change.
inline simhost::ParamSet Defaults() {
    simhost::ParamSet set = ReferenceHost().params();
    set.ResetToDefaults();
    return set;
}

// A deterministic picture: smooth ramps with some structure, alpha varying
// (including fully transparent pixels with colour), in 0..full.
inline std::vector<double> TestPicture(int w, int h) {
    std::vector<double> v(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double *p = &v[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = (x + 0.5) / w;
            p[1] = (y + 0.5) / h;
            p[2] = ((x * 7 + y * 13) % 17) / 16.0;
            p[3] = (x % 5 == 0) ? 0.0 : ((x + y) % 3 == 0 ? 1.0 : 0.6);
        }
    }
    return v;
}

}  // namespace clitest
