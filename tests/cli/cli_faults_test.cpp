// Faults while dotweaver runs: a full disk under every output format,
// interrupts and kills in the middle of a write, an output name at the
// length limit, and tiny or endless inputs that claim huge sizes. Each case
// checks the exit code, the one-line message, that an existing destination
// is untouched and that no temporary file is left; the hostile inputs also
// check the command's peak memory (getrusage of the child).
//
// The full-disk cases mount a small tmpfs of their own, which needs root
// (CI runs as root); elsewhere they are skipped, saying why.

#ifndef _WIN32

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cli/CliTestSupport.h"

#ifdef DOTWEAVER_IMAGE_FILES
#include "cli/CliImageFiles.h"
#endif

namespace {

using namespace clitest;

#ifdef DOTWEAVER_IMAGE_FILES
// The noise of this suite's input pictures (WriteNoise).
constexpr unsigned kNoiseSeed = 7;
#endif

// ------------------------------------------------------------ child runs

// A run with standard output and error in files of `dir`, waited for.
Finished RunCli(const std::string &dir, const std::vector<std::string> &args,
             const std::string &stdin_path = "/dev/null") {
    ChildOptions o;
    o.stdin_path = stdin_path;
    return WaitChild(StartChild(dir + "child", args, o));
}

// Waits (at most `seconds`) until a temporary file shows in `dir`.
bool AwaitTemporary(const std::string &dir, const Child &child, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (!Temporaries(dir).empty()) return true;
        if (ChildEnded(child)) return false;  // it ended first (left for WaitChild to reap)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

bool Exists(const std::string &path) { return std::filesystem::exists(path); }

std::string Joined(const std::vector<std::string> &v) {
    std::string s;
    for (const std::string &x : v) s += x + " ";
    return s;
}

#ifdef DOTWEAVER_IMAGE_FILES
// ------------------------------------------------------------ full disk

// Every format, as a still and as a sequence, onto a disk with room for
// far less than the image: exit 1, one line naming the file and the
// system's reason, the existing destination untouched, no temporary file,
// and no summary claiming frames were rendered.
TEST(CliFaults, FullDiskFailsEveryFormatAndKeepsTheOldFile) {
    const std::string dir = TestDir();
    const std::string disk = dir + "disk/";
    std::filesystem::create_directories(disk);
    SmallDisk mount(disk, "32k");
    if (!mount.mounted()) GTEST_SKIP() << "full-disk cases skipped: " << mount.why();
    WriteNoise(dir + "in.png", 1024, 768, OIIO::TypeDesc::UINT8, kNoiseSeed);
    for (int f = 1; f <= 3; ++f) {
        std::filesystem::copy_file(dir + "in.png", dir + "seq." + std::to_string(f) + ".png");
    }
    const std::string old = "the old contents\n";
    struct Case {
        std::string out;
        bool sequence;
    };
    const std::vector<Case> cases = {{"out.png", false}, {"out.jpg", false}, {"out.tif", false},
                                     {"out.exr", false}, {"shot.#.png", true}, {"shot.#.exr", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.out);
        std::string dest = disk + c.out;
        std::vector<std::string> args = {"render", c.sequence ? dir + "seq.#.png" : dir + "in.png",
                                         dest};
        if (c.sequence) {
            args.insert(args.end(), {"--frames", "1-3", "--jobs", "2"});
            dest = disk + c.out.substr(0, c.out.find('#')) + "1" + c.out.substr(c.out.find('#') + 1);
        }
        Spit(dest, old);
        const Finished r = RunCli(dir, args);
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_TRUE(OneLine(r.err)) << r.err;
        EXPECT_NE(r.err.find(std::strerror(ENOSPC)), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(disk), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("rendered"), std::string::npos) << r.err;
        EXPECT_EQ(Slurp(dest), old);
        EXPECT_EQ(Temporaries(disk), std::vector<std::string>{});
        for (const std::string &name : FilesIn(disk)) std::remove((disk + name).c_str());
    }
    // With room again, the same run succeeds over the old file.
    Spit(disk + "out.png", old);
    const Finished ok =
        RunCli(dir, {"render", dir + "in.png", disk + "out.png", "--downsample", "32"});
    EXPECT_EQ(ok.code, 0) << ok.err;
    EXPECT_NE(Slurp(disk + "out.png"), old);
}

// ------------------------------------------------------------ interrupts

// Every signal that ends a run (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1,
// SIGUSR2, SIGPIPE, SIGALRM) while the output is being written: the run
// ends with 128 + the signal's number, says so in one line and removes its
// temporary file, and the old destination stays. SIGKILL leaves the temporary file behind; a later run into the
// folder leaves it while it is recent (it might be a slow run's on a
// machine whose locks do not reach here), and removes it once it is older
// than a day.
TEST(CliFaults, InterruptsRemoveTheTemporaryFileAndAKilledRunsIsClearedNextTime) {
    const std::string dir = TestDir();
    WriteNoise(dir + "in.exr", 1280, 720, OIIO::TypeDesc::FLOAT, kNoiseSeed);
    const std::string old = "the old contents\n";
    struct Case {
        int sig;
        int code;  // exit code, or -1 for death by the signal
    };
    for (const Case c : {Case{SIGINT, 130}, Case{SIGTERM, 143}, Case{SIGHUP, 129},
                         Case{SIGQUIT, 131}, Case{SIGUSR1, 138}, Case{SIGUSR2, 140},
                         Case{SIGPIPE, 141}, Case{SIGALRM, 142}, Case{SIGKILL, -1}}) {
        SCOPED_TRACE(strsignal(c.sig));
        Spit(dir + "out.exr", old);
        // The write is the last stage: a temporary file appears only then.
        ChildOptions interrupted;
        interrupted.interrupted = true;
        const Child child =
            StartChild(dir + "child", {"render", dir + "in.exr", dir + "out.exr", "-q"}, interrupted);
        const bool caught = AwaitTemporary(dir, child, 120);
        if (caught) kill(child.pid, c.sig);
        const Finished r = WaitChild(child);
        ASSERT_TRUE(caught) << "the run ended before its output was written: " << r.err;
        EXPECT_EQ(r.code, c.code) << r.err;
        if (c.code < 0) {
            EXPECT_EQ(r.signal, c.sig);
        }
        EXPECT_EQ(Slurp(dir + "out.exr"), old);
        if (c.sig == SIGKILL) {
            const std::vector<std::string> left = Temporaries(dir);
            ASSERT_EQ(left.size(), 1u) << "a killed run cannot clean up";
            Finished next =
                RunCli(dir, {"render", dir + "in.exr", dir + "small.png", "--downsample", "16"});
            EXPECT_EQ(next.code, 0) << next.err;
            EXPECT_TRUE(Exists(dir + "small.png"));
            EXPECT_EQ(Temporaries(dir), left) << "a recent leftover is kept";
            const struct timespec old_times[2] = {{time(nullptr) - 25 * 3600, 0},
                                                  {time(nullptr) - 25 * 3600, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, (dir + left[0]).c_str(), old_times, AT_SYMLINK_NOFOLLOW), 0);
            next = RunCli(dir, {"render", dir + "in.exr", dir + "small.png", "--downsample", "16"});
            EXPECT_EQ(next.code, 0) << next.err;
        } else {
            EXPECT_TRUE(OneLine(r.err)) << r.err;
            EXPECT_EQ(r.err.rfind("dotweaver: ", 0), 0u) << r.err;
        }
        EXPECT_EQ(Temporaries(dir), std::vector<std::string>{});
    }
}

// ------------------------------------------------------------ names

// An output name at the file system's limit: the temporary name is cut to
// fit, and the output lands under its own name.
TEST(CliFaults, LongestOutputNamesAreWritten) {
    const std::string dir = TestDir();
    WriteNoise(dir + "in.png", 16, 12, OIIO::TypeDesc::UINT8, kNoiseSeed);
    for (size_t length : {244u, 255u}) {
        SCOPED_TRACE(length);
        const std::string name = std::string(length - 4, 'n') + ".png";
        const Finished r = RunCli(dir, {"render", dir + "in.png", dir + name});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(Exists(dir + name));
        EXPECT_EQ(Temporaries(dir), std::vector<std::string>{});
    }
}
#endif  // DOTWEAVER_IMAGE_FILES

// ------------------------------------------------------------ hostile inputs

std::string Le16(uint16_t v) { return std::string{(char)v, (char)(v >> 8)}; }
std::string Le32(uint32_t v) {
    return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)};
}

// A little-endian TIFF of one strip (or one tile) claiming w x h RGBA 8-bit
// with the given compression, followed by `data` as its only strip.
std::string Tiff(uint32_t w, uint32_t h, uint16_t compression, const std::string &data,
                 uint32_t tile = 0) {
    struct Entry {
        uint16_t tag, type;
        uint32_t value;
    };
    std::vector<Entry> e = {{256, 4, w}, {257, 4, h}, {258, 3, 8}, {259, 3, compression},
                            {262, 3, 2}, {277, 3, 4}, {338, 3, 2}};
    if (tile) {
        e.insert(e.end(), {{322, 4, tile}, {323, 4, tile}, {324, 4, 0}, {325, 4, (uint32_t)data.size()}});
    } else {
        e.insert(e.end(), {{273, 4, 0}, {278, 4, h}, {279, 4, (uint32_t)data.size()}});
    }
    std::sort(e.begin(), e.end(), [](const Entry &a, const Entry &b) { return a.tag < b.tag; });
    const uint32_t data_at = 8 + 2 + 12 * (uint32_t)e.size() + 4;
    std::string t = std::string("II*\0", 4) + Le32(8) + Le16((uint16_t)e.size());
    for (Entry x : e) {
        if (x.tag == 273 || x.tag == 324) x.value = data_at;
        t += Le16(x.tag) + Le16(x.type) + Le32(1);
        t += x.type == 3 ? Le16((uint16_t)x.value) + Le16(0) : Le32(x.value);
    }
    return t + Le32(0) + data;
}

std::string ExrAttr(const std::string &name, const std::string &type, const std::string &value) {
    return name + '\0' + type + '\0' + Le32((uint32_t)value.size()) + value;
}

// A scan-line EXR (one half channel, ZIP) claiming w x h, with a chunk
// table pointing past its end.
std::string Exr(int32_t w, int32_t h) {
    std::string x("\x76\x2f\x31\x01", 4);
    x += Le32(2);
    const std::string chlist =
        std::string("R") + '\0' + Le32(1) + std::string(4, '\0') + Le32(1) + Le32(1) + '\0';
    const std::string box = Le32(0) + Le32(0) + Le32((uint32_t)w - 1) + Le32((uint32_t)h - 1);
    x += ExrAttr("channels", "chlist", chlist) +
         ExrAttr("compression", "compression", std::string(1, '\3')) +
         ExrAttr("dataWindow", "box2i", box) + ExrAttr("displayWindow", "box2i", box) +
         ExrAttr("lineOrder", "lineOrder", std::string(1, '\0')) +
         ExrAttr("pixelAspectRatio", "float", std::string("\x00\x00\x80\x3f", 4)) +
         ExrAttr("screenWindowCenter", "v2f", std::string(8, '\0')) +
         ExrAttr("screenWindowWidth", "float", std::string("\x00\x00\x80\x3f", 4)) + '\0';
    const uint64_t chunks = ((uint64_t)h + 15) / 16;
    const uint64_t end = x.size() + 8 * chunks;
    for (uint64_t c = 0; c < chunks; ++c) {
        for (int k = 0; k < 8; ++k) x += (char)(end >> (8 * k));
    }
    return x + std::string(64, '\0');
}

// An EXR header whose comment claims 1.8 GB in a file of a hundred bytes.
std::string ExrLyingAttribute() {
    std::string x("\x76\x2f\x31\x01", 4);
    x += Le32(2);
    const std::string chlist =
        std::string("R") + '\0' + Le32(1) + std::string(4, '\0') + Le32(1) + Le32(1) + '\0';
    x += ExrAttr("channels", "chlist", chlist);
    return x + std::string("comments\0string\0", 16) + Le32(1800000000u) + std::string(64, 'c');
}

// The same claim where a reader that trusted the sizes would not see it: a
// box2i stated as 40 bytes is read as its 16, and what follows it is read as
// the next attribute.
std::string ExrOutOfStep() {
    std::string x("\x76\x2f\x31\x01", 4);
    x += Le32(2);
    std::string value = std::string(16, '\0') + std::string("junk\0mystery\0", 13) +
                        Le32(1800000000u);
    value += std::string(40 - value.size(), '\0');
    return x + std::string("owner\0box2i\0", 12) + Le32(40) + value + '\0' +
           std::string(64, 'c');
}

std::string Be32(uint32_t v) {
    return std::string{(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v};
}

// A PNG of 8x8 RGBA whose text chunk before the pixels claims 1.6 GB.
std::string PngLyingChunk() {
    auto chunk = [](const std::string &type, const std::string &data, uint32_t length) {
        uint32_t c = 0xFFFFFFFFu;
        for (unsigned char b : type + data) {
            c ^= b;
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return Be32(length) + type + data + Be32(c ^ 0xFFFFFFFFu);
    };
    const std::string ihdr = Be32(8) + Be32(8) + std::string("\x08\x06\x00\x00\x00", 5);
    const std::string text = "Comment" + std::string(1, '\0') + std::string(64, 't');
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr, 13) +
           chunk("tEXt", text, 1600000000u);
}

// Files of a few hundred bytes that claim pictures of gigabytes, presets
// that never end, a control value of 100 KB: each fails with one capped
// line naming the input, within the memory bound, and writes nothing.
TEST(CliFaults, TinyOrEndlessInputsClaimingHugeSizesStayWithinTheMemoryBound) {
    const std::string dir = TestDir();
    const std::string zlib_garbage = std::string("\x78\x9c", 2) + std::string(100, '\0');
    struct Case {
        std::string name;   // written into dir unless it starts with '/'
        std::string bytes;
        std::vector<std::string> args;  // after "render"; IN is name, OUT out.png
        std::string says;
    };
    std::vector<Case> cases = {
        {"deflate.tif", Tiff(16384, 16384, 8, zlib_garbage), {}, ""},
        {"short.tif", Tiff(16384, 16384, 1, std::string(500, '\x7f')), {}, ""},
        {"tiled.tif", Tiff(16384, 16384, 1, std::string(500, '\x7f'), 16), {}, ""},
        {"wide.exr", Exr(32768, 8192), {}, ""},
        {"huge.exr", Exr(65536, 4096), {}, "too large"},
        {"attribute.exr", ExrLyingAttribute(), {}, "1800000000 bytes"},
        {"outofstep.exr", ExrOutOfStep(), {}, "1800000000 bytes"},
        {"chunk.png", PngLyingChunk(), {}, "1600000000 bytes"},
        {"bigtile.tif", Tiff(16, 16, 1, std::string(500, '\x7f'), 16384), {}, "tiles of 16384x16384"},
        {"limited.tif", Tiff(4096, 4096, 1, std::string(64, '\0')), {"--max-pixels", "1000000"},
         "--max-pixels"},
    };
#ifndef DOTWEAVER_IMAGE_FILES
    cases.clear();
#endif
    const std::string good = dir + "good.png";
#ifdef DOTWEAVER_IMAGE_FILES
    WriteNoise(good, 8, 6, OIIO::TypeDesc::UINT8, kNoiseSeed);
    cases.push_back({"/dev/zero", "", {"--preset", "/dev/zero"}, "1 MB"});
    cases.push_back({"bigpreset.json", std::string(3 << 20, ' '), {"--preset"}, "1 MB"});
    cases.push_back({"label", "", {"--set", std::string(100000, 'x') + "=1"}, "xxx"});
#endif
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"render"};
        const std::string path = c.name[0] == '/' ? c.name : dir + c.name;
        if (c.name[0] != '/' && c.name != "label") Spit(path, c.bytes);
        const bool input_is_image = c.args.empty() || c.args[0].rfind("--max", 0) == 0;
        if (input_is_image) {
            args.insert(args.end(), {path, dir + "out.png"});
            args.insert(args.end(), c.args.begin(), c.args.end());
        } else {
            args.insert(args.end(), {good, dir + "out.png"});
            args.insert(args.end(), c.args.begin(), c.args.end());
            if (c.args.size() == 1) args.push_back(path);  // --preset FILE
        }
        const Finished r = RunCli(dir, args);
        EXPECT_EQ(r.code, c.name == "label" ? 2 : 1) << r.err.substr(0, 400);
        EXPECT_TRUE(OneLine(r.err)) << r.err.substr(0, 400);
        EXPECT_LE(r.err.size(), 320u) << r.err.substr(0, 400);
        if (c.name != "label") {
            EXPECT_NE(r.err.find(c.name), std::string::npos) << r.err;
        }
        if (!c.says.empty()) {
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        }
        EXPECT_LE(r.peak_mb, kMemoryBoundMb) << Joined(args).substr(0, 200);
        EXPECT_FALSE(Exists(dir + "out.png"));
        EXPECT_EQ(Temporaries(dir), std::vector<std::string>{});
    }
}

}  // namespace

#endif  // !_WIN32
