// The installed command: `cmake --install` puts the command and its module
// under the prefix, the command finds the module from its own folder also
// after the whole tree is moved, and without it names --plugin.

#ifndef _WIN32

#include <algorithm>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "cli/CliTestSupport.h"

namespace {

using namespace clitest;
namespace fs = std::filesystem;

TEST(CliInstall, InstalledTreeFindsItsModuleWhereverItIsMoved) {
    const std::string dir = TestDir();
    // The command's own component: the other install rules' targets (the
    // frei0r filter) need not be built for this test.
    CliRun install = Shell(Quote(DOTWEAVER_CMAKE_COMMAND) + " --install " +
                               Quote(DOTWEAVER_BUILD_DIR) + " --component command --prefix " +
                               Quote(dir + "first"),
                         dir);
    ASSERT_EQ(install.code, 0) << install.out << install.err;
    ASSERT_TRUE(fs::exists(dir + "first/bin/dotweaver"));
    fs::rename(dir + "first", dir + "moved");
    const std::string command = Quote(dir + "moved/bin/dotweaver");

    CliRun about = Shell(command + " about", dir);
    EXPECT_EQ(about.code, 0) << about.err;
    EXPECT_EQ(about.out.rfind("Dotweaver v", 0), 0u) << about.out;
    // A raw frame through the installed module.
    Spit(dir + "in.raw", std::string(4 * 3 * 4, '\x80'));
    CliRun raw = Shell(command + " render - - --size 4x3 --pix-fmt rgba -q", dir, dir + "in.raw");
    EXPECT_EQ(raw.code, 0) << raw.err;
    EXPECT_EQ(raw.out.size(), 4u * 3 * 4);
    // Image files, through the installed image-file module where the build
    // has one: a PNG written, then read back and written again.
    CliRun png = Shell(command + " render - " + Quote(dir + "a.#.png") + " --size 4x3 --pix-fmt rgba -q",
                       dir, dir + "in.raw");
    CliRun again = Shell(command + " render " + Quote(dir + "a.1.png") + " " + Quote(dir + "b.png"), dir);
#ifdef DOTWEAVER_IMAGE_FILES
    EXPECT_EQ(png.code, 0) << png.err;
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_TRUE(fs::exists(dir + "b.png"));
#else
    EXPECT_EQ(again.code, 1) << again.err;
#endif

    // Without its module the command says where it looked and names --plugin.
    for (const auto &e : fs::recursive_directory_iterator(dir + "moved")) {
        if (e.path().filename() == "Dotweaver.so") fs::remove(e.path());
    }
    for (const char *verb : {" about", " params", " render - - --size 4x3 --pix-fmt rgba"}) {
        SCOPED_TRACE(verb);
        CliRun r = Shell(command + verb, dir);
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_TRUE(OneLine(r.err)) << r.err;
        EXPECT_NE(r.err.find("--plugin"), std::string::npos) << r.err;
        // The folder looked in, whole unless a long temporary path made the
        // line reach its cap (then as far as the line goes).
        const std::string looked = dir + "moved/bin";
        const size_t at = r.err.find(looked.substr(0, 24));
        ASSERT_NE(at, std::string::npos) << r.err;
        const size_t end = std::min(r.err.find("\xE2\x80\xA6"), r.err.size());  // "…"
        const size_t shown = std::min(looked.size(), end - at);
        EXPECT_EQ(r.err.compare(at, shown, looked, 0, shown), 0) << r.err;
    }
}

}  // namespace

#endif  // _WIN32
