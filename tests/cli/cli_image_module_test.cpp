// The image-file module: the command opens it on the first image file only.
// A command without it (copied alone beside its plug-in module, or beside a
// broken file of that name) still answers everything that needs no image
// file, and refuses image files with one line naming the module and why.

#if !defined(_WIN32) && defined(DOTWEAVER_IMAGE_MODULE_PATH)

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "cli/CliTestSupport.h"

namespace {

using namespace clitest;
namespace fs = std::filesystem;

TEST(CliImageModule, WithoutItOnlyImageFilesFailWithOneLineNamingIt) {
    const std::string dir = TestDir();
    const std::string module = fs::path(DOTWEAVER_IMAGE_MODULE_PATH).filename().string();
    // A picture to read, made by the built command (beside its module).
    Spit(dir + "in.raw", std::string(4 * 3 * 4, '\x80'));
    CliRun made = Shell(Quote(DOTWEAVER_CLI_PATH) + " render - " + Quote(dir + "in.#.png") +
                            " --size 4x3 --pix-fmt rgba -q",
                        dir, dir + "in.raw");
    ASSERT_EQ(made.code, 0) << made.err;
    ASSERT_TRUE(fs::exists(dir + "in.1.png"));

    struct Case {
        const char *name;
        std::string module_bytes;  // what lies beside the command under the module's name
        const char *reason;        // in the message
    };
    const Case cases[] = {
        {"missing", "", "neither beside this command"},
        {"not a library", "not a shared object\n", "cannot load the image-file module"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bin = dir + "bin/";
        fs::remove_all(bin);
        fs::create_directories(bin);
        fs::copy_file(DOTWEAVER_CLI_PATH, bin + "dotweaver");
        fs::copy_file(DOTWEAVER_MODULE_PATH,
                      bin + fs::path(DOTWEAVER_MODULE_PATH).filename().string());
        if (!c.module_bytes.empty()) Spit(bin + module, c.module_bytes);
        const std::string command = Quote(bin + "dotweaver");

        // Everything that touches no image file works.
        CliRun about = Shell(command + " about", dir);
        EXPECT_EQ(about.code, 0) << about.err;
        EXPECT_EQ(about.out.rfind("Dotweaver v", 0), 0u) << about.out;
        CliRun help = Shell(command + " render --help", dir);
        EXPECT_EQ(help.code, 0) << help.err;
        EXPECT_NE(help.out.find("--cell-size"), std::string::npos) << help.out;
        CliRun params = Shell(command + " params --json", dir);
        EXPECT_EQ(params.code, 0) << params.err;
        CliRun raw =
            Shell(command + " render - - --size 4x3 --pix-fmt rgba -q", dir, dir + "in.raw");
        EXPECT_EQ(raw.code, 0) << raw.err;
        EXPECT_EQ(raw.out.size(), 4u * 3 * 4);

        // Every use of an image file: one line naming the module, exit 1,
        // nothing written.
        const std::string uses[] = {
            " render " + Quote(dir + "in.1.png") + " " + Quote(dir + "out.png"),
            " render " + Quote(dir + "in.1.png") + " - --pix-fmt rgba",
            " render - " + Quote(dir + "out.#.png") + " --size 4x3 --pix-fmt rgba",
            " demo " + Quote(dir + "demo"),
        };
        for (const std::string &use : uses) {
            SCOPED_TRACE(use);
            CliRun r = Shell(command + use, dir, dir + "in.raw");
            EXPECT_EQ(r.code, 1) << r.err;
            EXPECT_TRUE(OneLine(r.err)) << r.err;
            EXPECT_NE(r.err.find(module), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
            EXPECT_TRUE(r.out.empty());
        }
        EXPECT_EQ(FilesIn(dir), (std::set<std::string>{"bin", "err.txt", "in.1.png", "in.raw",
                                                        "out.txt"}));
    }
}

}  // namespace

#endif
