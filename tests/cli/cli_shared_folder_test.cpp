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
bool StopWithATemporary(const Child &r, const std::string &dir,
                        const std::vector<std::string> &ignore = {}) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (std::chrono::steady_clock::now() < end) {
        if (!Temporaries(dir, ignore).empty()) {
            kill(-r.pid, SIGSTOP);
            // Still there once stopped: it is caught between its creation
            // and its rename.
            if (!Temporaries(dir, ignore).empty()) return true;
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

#endif  // DOTWEAVER_IMAGE_FILES

// A user's files that match the old temporary pattern, or look like this
// scheme's without being one of this machine's, stay as they are through
// a render and a preset save into their folder, old as they are.
TEST(CliSharedFolder, UsersFilesThatLookLikeTemporariesAreNeverTouched) {
    const std::string dir = TestDir();
    UserFiles user;
    char buf[256] = {0};
    gethostname(buf, sizeof buf - 1);
    std::string host;
    for (const char *p = buf; *p && *p != '.' && host.size() < 32; ++p) {
        if (std::isalnum(static_cast<unsigned char>(*p)) || *p == '-') host += *p;
    }
    if (host.empty()) host = "host";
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
