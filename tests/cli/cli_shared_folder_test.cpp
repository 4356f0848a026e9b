// Output folders shared by runs that cannot see each other's processes:
// other machines, containers, process-id namespaces. No run removes
// another's live temporary file, two runs never pick the same temporary
// name, a user's files are never touched, and a killed run's leftover is
// still removed once it is old. Runs in other namespaces are started with
// `unshare --pid --fork --mount-proc` (root only; skipped elsewhere).

#ifndef _WIN32

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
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
constexpr unsigned kNoiseSeed = 11;
#endif

// Why runs cannot be put in a process-id namespace here ("" when they can).
const std::string &NoNamespaces() {
    static const std::string why = [] {
        const int rc = std::system("unshare --pid --fork --mount-proc true >/dev/null 2>&1");
        if (rc == 0) return std::string();
        return std::string("unshare --pid --fork --mount-proc fails here (it needs root and "
                           "util-linux's unshare); the runs cannot be put in other process-id "
                           "namespaces");
    }();
    return why;
}

// Starts the command in its own process group, in a new process-id
// namespace when `ns` (it is process 1 there, as in a container); its
// standard output and error go to files named after `tag` beside `dir`.
Child Start(const std::string &dir, const std::string &tag, bool ns,
            const std::vector<std::string> &args) {
    ChildOptions o;
    if (ns) o.launcher = {"unshare", "--pid", "--fork", "--mount-proc"};
    o.own_group = true;
    return StartChild(dir + "../" + tag, args, o);
}

// Waits until the run has a temporary file in `dir`, then stops the whole
// run (its process group) there; false when it ended first.
// Whether a run holds the lock of temporary `path` (a run takes it just
// after creating the file).
bool Locked(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);  // drops the lock taken here, if any
    return !free;
}

bool StopWithATemporary(const Child &r, const std::string &dir,
                        const std::vector<std::string> &ignore = {}) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (std::chrono::steady_clock::now() < end) {
        if (!Temporaries(dir, ignore).empty()) {
            kill(-r.pid, SIGSTOP);
            // Still there once stopped, and locked: it is caught between
            // its creation and its rename, not in the instant between
            // creating the file and taking its lock.
            const std::vector<std::string> caught = Temporaries(dir, ignore);
            bool live = !caught.empty();
            for (const std::string &t : caught) live = live && Locked(dir + t);
            if (live) return true;
            kill(-r.pid, SIGCONT);
        }
        if (ChildEnded(r)) return false;  // left for WaitChild to reap
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
}

void BackDate(const std::string &path, long seconds) {
    const struct timespec t[2] = {{time(nullptr) - seconds, 0}, {time(nullptr) - seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// This machine's name as the command writes it into temporary names: from
// the name of one it made.
std::string HostPart(const std::string &temp_name) {
    const size_t at = temp_name.rfind("~dwpart~") + 8;
    return temp_name.substr(at, temp_name.find('~', at) - at);
}

// Files a user keeps in the output folder whose names look like
// temporaries, of the old scheme and of this one: each must stay exactly
// as it is (contents and time), whatever runs there.
struct UserFiles {
    std::map<std::string, std::string> files;  // name -> contents
    std::vector<std::string> all;              // also folders and links

    void Plant(const std::string &dir, const std::string &host) {
        files = {
            {".notes.tmp-99999-1.txt", "notes\n"},
            {".notes.tmp-4242-1.txt", "more notes\n"},
            {".budget.tmp-2023-12.xlsx", "budget"},
            {".x.tmp-1-0.exr", "not an image"},
            // Of this scheme's form, but another machine's: never ours to
            // remove, however old and unlocked.
            {".shot~dwpart~othermachine~0123456789abcdef.exr", "another machine's"},
            // This machine's form with a token that is not 16 hex digits.
            {".shot~dwpart~" + host + "~0123456789ABCDEF.exr", "upper-case token"},
            {".shot~dwpart~" + host + "~0123456789abcdef.tar.gz", "two extensions"},
        };
        all.clear();
        for (const auto &f : files) {
            Spit(dir + f.first, f.second);
            BackDate(dir + f.first, 30L * 24 * 3600);
            all.push_back(f.first);
        }
        // A folder and a link named exactly as an old leftover of ours.
        const std::string folder = ".f~dwpart~" + host + "~00000000000000aa.png";
        std::filesystem::create_directory(dir + folder);
        Spit(dir + folder + "/inside.txt", "kept");
        BackDate(dir + folder, 30L * 24 * 3600);
        const std::string link = ".l~dwpart~" + host + "~00000000000000bb.png";
        Spit(dir + "target.txt", "the link's target");
        std::filesystem::create_symlink("target.txt", dir + link);
        BackDate(dir + link, 30L * 24 * 3600);
        all.push_back(folder);
        all.push_back(link);
        all.push_back("target.txt");
    }

    // The temporaries in `dir` that are not the user's.
    std::vector<std::string> OthersIn(const std::string &dir) const { return Temporaries(dir, all); }

    void Check(const std::string &dir) const {
        for (const auto &f : files) {
            EXPECT_EQ(Slurp(dir + f.first), f.second) << f.first;
            struct stat st;
            ASSERT_EQ(lstat((dir + f.first).c_str(), &st), 0) << f.first;
            EXPECT_LT(st.st_mtime, time(nullptr) - 29L * 24 * 3600) << f.first << " was touched";
        }
        for (const std::string &name : all) {
            EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(dir + name))) << name;
        }
        EXPECT_TRUE(std::filesystem::is_symlink(dir + all[all.size() - 2]));
        EXPECT_EQ(Slurp(dir + all[all.size() - 3] + "/inside.txt"), "kept");
        EXPECT_EQ(Slurp(dir + "target.txt"), "the link's target");
    }
};

#ifdef DOTWEAVER_IMAGE_FILES

// The machine's name part, from a temporary file a killed run leaves.
std::string LocalHostPart(const std::string &scratch) {
    std::filesystem::create_directories(scratch);
    WriteNoise(scratch + "in.exr", 1024, 576, OIIO::TypeDesc::FLOAT, kNoiseSeed);
    const Child r = Start(scratch, "probe", false, {"render", scratch + "in.exr", scratch + "o.exr", "-q"});
    std::string name;
    if (StopWithATemporary(r, scratch)) name = Temporaries(scratch)[0];
    kill(-r.pid, SIGKILL);
    WaitChild(r);
    std::filesystem::remove_all(scratch);
    return name.empty() ? std::string() : HostPart(name);
}

// One run is caught with its temporary file in the folder (stopped there),
// while another, in another process-id namespace or the host's, renders
// into the same folder; then the first goes on. Both succeed with whole
// outputs, and the user's files stay as they were.
TEST(CliSharedFolder, RunsInOtherNamespacesNeverTakeALiveTemporary) {
    if (!NoNamespaces().empty()) GTEST_SKIP() << NoNamespaces();
    const std::string dir = TestDir();
    const std::string host = LocalHostPart(dir + "../dotweaver_probe_host/");
    ASSERT_FALSE(host.empty()) << "no temporary file was seen during a render";
    WriteNoise(dir + "../shared_long_in.exr", 1920, 1080, OIIO::TypeDesc::FLOAT, kNoiseSeed);
    WriteNoise(dir + "../shared_short_in.png", 32, 24, OIIO::TypeDesc::UINT8, kNoiseSeed);
    for (int f = 1; f <= 4; ++f) {
        char name[64];
        std::snprintf(name, sizeof name, "../shared_seq.%04d.exr", f);
        WriteNoise(dir + name, 1280, 720, OIIO::TypeDesc::FLOAT, kNoiseSeed);
    }
    const std::string long_in = dir + "../shared_long_in.exr";
    const std::string short_in = dir + "../shared_short_in.png";
    struct Case {
        const char *what;
        bool long_ns, short_ns;  // which run is in a namespace of its own
        bool sequence;           // the long run is a sequence
        bool same_name;          // the short run writes the long run's output
        bool back_date;          // the live temporary is made to look a day old
    };
    const Case cases[] = {
        {"long run in a namespace, short run from the host", true, false, false, false, false},
        {"long run from the host, short run in a namespace", false, true, false, false, false},
        {"both in namespaces, the live file made to look old (only its lock holds it)", true,
         true, false, false, true},
        {"a sequence in a namespace with renders from another", true, true, true, false, false},
        {"the same output name from two namespaces (both process 1)", true, true, false, true,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = dir + "case/";
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        UserFiles user;
        user.Plant(out, host);
        const std::vector<std::string> long_args =
            c.sequence ? std::vector<std::string>{"render", dir + "../shared_seq.####.exr",
                                                  out + "seq.####.exr", "--frames", "1-4", "-q"}
                       : std::vector<std::string>{"render", long_in, out + "long.exr", "-q"};
        const Child long_run = Start(out, "long", c.long_ns, long_args);
        ASSERT_TRUE(StopWithATemporary(long_run, out, user.all)) << Slurp(long_run.err_file);
        const std::vector<std::string> live = user.OthersIn(out);
        ASSERT_FALSE(live.empty());
        if (c.back_date) {
            for (const std::string &t : live) BackDate(out + t, 25L * 3600);
        }
        // Other runs into the folder meanwhile: renders and a preset.
        const std::string short_out = c.same_name ? out + "long.exr" : out + "short.png";
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"render", c.same_name ? long_in : short_in, short_out, "-q"},
              std::vector<std::string>{"preset", "save", out + "look.json", "--cell-size", "7"}}) {
            const Finished other = WaitChild(Start(out, "other", c.short_ns, args));
            EXPECT_EQ(other.code, 0) << other.err;
        }
        EXPECT_TRUE(std::filesystem::exists(short_out));
        EXPECT_TRUE(std::filesystem::exists(out + "look.json"));
        for (const std::string &t : live) EXPECT_TRUE(std::filesystem::exists(out + t)) << t;
        kill(-long_run.pid, SIGCONT);
        const Finished long_end = WaitChild(long_run);
        EXPECT_EQ(long_end.code, 0) << long_end.err;
        if (c.sequence) {
            for (int f = 1; f <= 4; ++f) {
                char name[64];
                std::snprintf(name, sizeof name, "seq.%04d.exr", f);
                EXPECT_EQ(ReadSamples<float>(out + name).size(), 1280u * 720 * 4) << name;
            }
        } else {
            EXPECT_EQ(ReadSamples<float>(out + "long.exr").size(), 1920u * 1080 * 4);
        }
        EXPECT_EQ(user.OthersIn(out), std::vector<std::string>{});
        user.Check(out);
    }
}

// A killed run's leftover: kept while recent (a slow run elsewhere may
// still own a file so young where locks do not reach), removed by a run
// from another namespace once older than a day. Users' files stay.
TEST(CliSharedFolder, AKilledRunsOldLeftoverIsRemovedFromAnyNamespace) {
    if (!NoNamespaces().empty()) GTEST_SKIP() << NoNamespaces();
    const std::string dir = TestDir();
    const std::string out = dir + "out/";
    std::filesystem::create_directories(out);
    WriteNoise(dir + "in.exr", 1920, 1080, OIIO::TypeDesc::FLOAT, kNoiseSeed);
    WriteNoise(dir + "small.png", 32, 24, OIIO::TypeDesc::UINT8, kNoiseSeed);
    const Child killed = Start(out, "killed", true, {"render", dir + "in.exr", out + "o.exr", "-q"});
    ASSERT_TRUE(StopWithATemporary(killed, out)) << Slurp(killed.err_file);
    kill(-killed.pid, SIGKILL);
    WaitChild(killed);
    const std::vector<std::string> left = Temporaries(out);
    ASSERT_EQ(left.size(), 1u);
    UserFiles user;
    user.Plant(out, HostPart(left[0]));
    // Recent: kept.
    const Finished first =
        WaitChild(Start(out, "first", true, {"render", dir + "small.png", out + "a.png", "-q"}));
    EXPECT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(user.OthersIn(out), left);
    // A day and an hour old: removed, by a run from another namespace.
    BackDate(out + left[0], 25L * 3600);
    const Finished second =
        WaitChild(Start(out, "second", true, {"render", dir + "small.png", out + "b.png", "-q"}));
    EXPECT_EQ(second.code, 0) << second.err;
    EXPECT_EQ(user.OthersIn(out), std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(out + "o.exr"));
    user.Check(out);
}


// Files at a frame's name that are not complete pictures, in each format
// whose completeness the command can tell without decoding: `dotweaver
// check` names each with its reason, render --skip-existing renders each
// again (naming it in its summary) and leaves the complete ones (a file,
// a link to one) as they are. Every frame is first written by the command,
// then emptied, truncated, replaced or linked.
TEST(CliSharedFolder, FramesThatAreNotCompletePicturesAreRenderedAgainAndNamed) {
    const std::string dir = TestDir();
    for (int f = 1; f <= 6; ++f) {
        char name[64];
        std::snprintf(name, sizeof name, "in.%04d.png", f);
        WriteNoise(dir + name, 192, 144, OIIO::TypeDesc::UINT8, kNoiseSeed + f);
    }
    Spit(dir + "notes.txt", "not a picture\n");
    const auto frame = [](const std::string &base, const std::string &ext, int f) {
        char name[64];
        std::snprintf(name, sizeof name, ".%04d.", f);
        return base + name + ext;
    };
    struct Damage {
        int frame;
        const char *why;  // in the reason given; "" when the frame is complete
    };
    const Damage damages[] = {
        {1, ""},                     // left as written
        {2, "empty"},                // emptied
        {3, "truncated"},            // cut to at most 50,000 bytes, half its size
        {4, "not a"},                // replaced by text
        {5, "(through a link)"},     // a link to the text file
        {6, ""},                     // a link to a complete frame of the same format
    };
    for (const char *ext : {"png", "jpg", "tif", "exr"}) {
        SCOPED_TRACE(ext);
        const std::string ref = dir + std::string("ref_") + ext + "/";
        const std::string out = dir + std::string("out_") + ext + "/";
        std::filesystem::create_directories(ref);
        std::filesystem::create_directories(out);
        const std::string render = "render " + Quote(dir + "in.####.png") + " ";
        CliRun r = Dotweaver(render + Quote(ref + "s.####." + ext) + " --frames 1-6 -q --cell-size 6");
        ASSERT_EQ(r.code, 0) << r.err;
        r = Dotweaver("check " + Quote(ref + "s.####." + ext) + " --frames 1-6");
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, "");
        for (const Damage &d : damages) {
            const std::string a = frame(ref + "s", ext, d.frame), b = frame(out + "s", ext, d.frame);
            const std::string bytes = Slurp(a);
            switch (d.frame) {
            case 2: Spit(b, ""); break;
            case 3: Spit(b, bytes.substr(0, std::min<size_t>(50000, bytes.size() / 2))); break;
            case 4: Spit(b, "not a picture\n"); break;
            case 5: std::filesystem::create_symlink(dir + "notes.txt", b); break;
            case 6: std::filesystem::create_symlink(a, b); break;
            default: Spit(b, bytes);
            }
        }
        // The check: each damaged frame named with its reason, exit 1.
        r = Dotweaver("check " + Quote(out + "s.####." + ext) + " --frames 1-7");
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_TRUE(OneLine(r.err)) << r.err;
        EXPECT_NE(r.out.find(frame(out + "s", ext, 7) + ": missing"), std::string::npos) << r.out;
        for (const Damage &d : damages) {
            const std::string name = frame(out + "s", ext, d.frame) + ": ";
            const size_t at = r.out.find(name);
            if (*d.why == 0) {
                EXPECT_EQ(at, std::string::npos) << r.out;
            } else {
                ASSERT_NE(at, std::string::npos) << d.frame << "\n" << r.out;
                const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
                EXPECT_NE(line.find(d.why), std::string::npos) << line;
            }
        }
        // The re-run: damaged frames rendered again and named, the others left.
        r = Dotweaver(render + Quote(out + "s.####." + ext) + " --frames 1-6 --skip-existing --cell-size 6");
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.err.find("2 already present, skipped"), std::string::npos) << r.err;
        for (const Damage &d : damages) {
            const std::string b = frame(out + "s", ext, d.frame);
            // OpenEXR and TIFF headers carry the time of writing: their pixels.
            if (std::string(ext) == "exr" || std::string(ext) == "tif") {
                EXPECT_TRUE(ReadSamples<float>(b) == ReadSamples<float>(frame(ref + "s", ext, d.frame))) << b;
            } else {
                EXPECT_TRUE(Slurp(b) == Slurp(frame(ref + "s", ext, d.frame))) << b;
            }
            EXPECT_EQ(r.err.find(b + ": ") != std::string::npos, *d.why != 0) << r.err;
            if (*d.why != 0) {
                EXPECT_NE(r.err.find(", rendered again\n", r.err.find(b + ": ")), std::string::npos) << r.err;
                EXPECT_FALSE(std::filesystem::is_symlink(b)) << "the link itself is replaced";
            }
        }
        EXPECT_TRUE(std::filesystem::is_symlink(frame(out + "s", ext, 6)));
        EXPECT_EQ(Slurp(dir + "notes.txt"), "not a picture\n") << "a link's target is never written";
        EXPECT_EQ(Temporaries(out), std::vector<std::string>{});
        r = Dotweaver("check " + Quote(out + "s.####." + ext) + " --frames 1-6");
        EXPECT_EQ(r.code, 0) << r.out << r.err;
    }
    // A format whose completeness cannot be told cheaply is rendered again.
    CliRun r = Dotweaver("render " + Quote(dir + "in.0001.png") + " " + Quote(dir + "o.bmp") + " -q");
    if (r.code == 0) {
        r = Dotweaver("check " + Quote(dir + "o.bmp"));
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.out.find("cannot be checked"), std::string::npos) << r.out;
    }
}

#endif  // DOTWEAVER_IMAGE_FILES

// Machines with the same first label, or with long names alike in their
// first 40 characters, put different names in temporaries (each machine
// here is a UTS namespace with its own host name).
TEST(CliSharedFolder, MachineTagsInTemporariesKeepMachinesApart) {
    if (std::system("unshare --uts true >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "unshare --uts fails here (it needs root): no other host names";
    }
    const std::string dir = TestDir();
    const std::string long_name(45, 'r');
    struct Case {
        std::string a, b;
    };
    const Case cases[] = {
        {"render01.siteA", "render01.siteB"},
        {long_name + "1.example.org", long_name + "2.example.org"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> tags;
        for (const std::string &host : {c.a, c.b}) {
            const CliRun r = Shell("unshare --uts sh -c " +
                                       Quote("hostname " + host + " && exec " +
                                             std::string(DOTWEAVER_CLI_PATH) + " temp-file " +
                                             dir + "v.mp4"),
                                   dir);
            ASSERT_EQ(r.code, 0) << r.err;
            const std::string made = r.out.substr(0, r.out.find('\n'));
            ASSERT_EQ(made.rfind(dir + ".v~dwpart~", 0), 0u) << made;
            EXPECT_TRUE(std::filesystem::is_regular_file(made)) << made;
            EXPECT_EQ(made.substr(made.size() - 4), ".mp4");
            const std::string tag = HostPart(made.substr(dir.size()));
            EXPECT_LE(tag.size(), 40u) << tag;
            if (host.size() <= 40) {
                EXPECT_EQ(tag, host);
            }
            tags.push_back(tag);
            std::filesystem::remove(made);
        }
        EXPECT_NE(tags[0], tags[1]) << c.a << " and " << c.b;
    }
}


// A user's files that match the old temporary pattern, or look like this
// scheme's without being one of this machine's, stay as they are through
// a render and a preset save into their folder, old as they are.
TEST(CliSharedFolder, UsersFilesThatLookLikeTemporariesAreNeverTouched) {
    const std::string dir = TestDir();
    UserFiles user;
    // This machine's tag, from a temporary the command makes.
    const CliRun made = Dotweaver("temp-file " + Quote(dir + "probe.png"));
    ASSERT_EQ(made.code, 0) << made.err;
    const std::string probe = made.out.substr(0, made.out.find('\n'));
    std::filesystem::remove(probe);
    const std::string host = HostPart(probe.substr(dir.size()));
    user.Plant(dir, host);
    CliRun r = Dotweaver("preset save " + Quote(dir + "look.json") + " --cell-size 9");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir + "look.json"));
#ifdef DOTWEAVER_IMAGE_FILES
    WriteNoise(dir + "../users_in.png", 32, 24, OIIO::TypeDesc::UINT8, kNoiseSeed);
    r = Dotweaver("render " + Quote(dir + "../users_in.png") + " " + Quote(dir + "out.png"));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir + "out.png"));
#endif
    user.Check(dir);
}

}  // namespace

#endif  // !_WIN32
