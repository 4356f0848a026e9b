// The command's help for people: suggestions for mistyped names, presets
// written by hand with choice names, preset files that are not replaced by
// accident, sequences found on disk, and the summary line of a still.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/CliImageFiles.h"
#include "cli/CliTestSupport.h"

namespace {

using namespace clitest;

// ------------------------------------------------------------ suggestions

// Unknown flags, labels and verbs name the nearest known one when it is
// close (case, spaces and dashes do not count); a far one gets no guess.
TEST(CliSuggest, MistypedNamesSuggestTheNearestOne) {
    const std::string dir = TestDir();
    Spit(dir + "empty.raw", "");
    const std::string raw = "render - - --size 4x4 --pix-fmt rgba ";
    struct Case {
        std::string args;
        std::string says;  // empty: no suggestion at all
    };
    const std::vector<Case> cases = {
        {raw + "--cell-sise 30", "unknown option --cell-sise (did you mean --cell-size?)"},
        {raw + "--cell-sise=30", "unknown option --cell-sise (did you mean --cell-size?)"},
        {raw + "--Cell_Size 30", "(did you mean --cell-size?)"},
        {raw + "--roation 3", "(did you mean --rotation?)"},
        {raw + "--set CellSize=30", "unknown control \"CellSize\" (did you mean \"Cell Size\"?)"},
        {raw + "--set \"cell-size=30\"", "(did you mean \"Cell Size\"?)"},
        {raw + "--set \"Pre Exposre=3\"", "(did you mean \"Pre Exposure\"?)"},
        {"preset save " + Quote(dir + "p.json") + " --shpe heart", "(did you mean --shape?)"},
        {"paramz", "unknown command paramz (did you mean params?)"},
        {raw + "--bogus 1", ""},
        {raw + "--set Zebra=1", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        CliRun r = Dotweaver(c.args, dir + "empty.raw");
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_TRUE(OneLine(r.err)) << r.err;
        if (c.says.empty()) {
            EXPECT_EQ(r.err.find("did you mean"), std::string::npos) << r.err;
        } else {
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        }
    }
    EXPECT_EQ(FilesIn(dir), std::set<std::string>{"empty.raw"});
}

// ------------------------------------------------------------ presets

std::string PresetWith(const std::string &values) {
    return R"({"match_name": "Q4VX Dotweaver", "version": "1.0.0", "values": {)" + values + "}}";
}

// A popup in a preset file takes a choice name as the command line does
// (any case, "-" or "_" for a space) or its number, as a number or text.
TEST(CliPreset, ChoiceNamesAndNumbersLoadAlike) {
    const std::string dir = TestDir();
    const struct {
        const char *value;
        const char *shows;
    } cases[] = {
        {"10", "Shape=Heart"},        {"\"Heart\"", "Shape=Heart"},
        {"\"heart\"", "Shape=Heart"}, {"{\"value\": \"star-2\"}", "Shape=Star 2"},
        {"\"STAR_2\"", "Shape=Star 2"}, {"\"5\"", "Shape=Star 2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        Spit(dir + "p.json", PresetWith(std::string("\"1\": ") + c.value));
        CliRun r = Dotweaver("preset show " + Quote(dir + "p.json"));
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find(std::string(c.shows) + "\n"), std::string::npos) << r.out;
    }
    // A name that is no choice, or a number out of range, names the file,
    // the control and the value.
    for (const char *bad : {"\"Hart\"", "\"11\"", "true"}) {
        SCOPED_TRACE(bad);
        Spit(dir + "p.json", PresetWith(std::string("\"1\": ") + bad));
        CliRun r = Dotweaver("preset show " + Quote(dir + "p.json"));
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_TRUE(OneLine(r.err)) << r.err;
        EXPECT_NE(r.err.find("p.json"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("\"Shape\""), std::string::npos) << r.err;
    }
}

// preset save never replaces a file unless told to.
TEST(CliPreset, SaveRefusesToReplaceAFileWithoutForce) {
    const std::string dir = TestDir();
    const std::string file = Quote(dir + "p.json");
    ASSERT_EQ(Dotweaver("preset save " + file + " --cell-size 9").code, 0);
    const std::string first = Slurp(dir + "p.json");
    CliRun again = Dotweaver("preset save " + file + " --cell-size 10");
    EXPECT_EQ(again.code, 1);
    EXPECT_TRUE(OneLine(again.err)) << again.err;
    EXPECT_NE(again.err.find("p.json"), std::string::npos) << again.err;
    EXPECT_NE(again.err.find("--force"), std::string::npos) << again.err;
    EXPECT_EQ(Slurp(dir + "p.json"), first);
    EXPECT_EQ(FilesIn(dir), std::set<std::string>{"p.json"});

    CliRun forced = Dotweaver("preset save " + file + " --cell-size 10 --force");
    ASSERT_EQ(forced.code, 0) << forced.err;
    CliRun show = Dotweaver("preset show " + file);
    EXPECT_NE(show.out.find("Cell Size=10\n"), std::string::npos) << show.out;
}

#ifdef DOTWEAVER_IMAGE_FILES

// ------------------------------------------------------------ sequences

std::string Numbered(const std::string &dir, const char *format, int n) {
    char name[64];
    std::snprintf(name, sizeof name, format, n);
    return dir + name;
}

// Without --frames a pattern IN is every matching frame on disk, in order,
// gaps included; each is written under its own number, exactly as its
// still renders. Names the pattern would not give for their number (other
// padding, other endings, folders) are not frames. --frames still limits.
TEST(CliRenderSequence, PatternWithoutFramesRendersEveryFrameFoundOnDisk) {
    const std::string dir = TestDir();
    const int w = 18, h = 12;
    const std::vector<int> frames = {1, 2, 5, 12};
    for (int f : frames) {
        auto pic = TestPicture8(w, h);
        for (size_t i = 0; i < pic.size(); i += 4) pic[i] = static_cast<uint8_t>(pic[i] * f / 12);
        WriteRgba(Numbered(dir, "s.%04d.png", f), w, h, pic);
    }
    WriteRgba(dir + "s.7.png", w, h, TestPicture8(w, h));
    WriteRgba(dir + "s.00003.png", w, h, TestPicture8(w, h));
    WriteRgba(dir + "s.0004.png.png", w, h, TestPicture8(w, h));
    std::filesystem::create_directory(dir + "s.0006.png");

    CliRun r = Dotweaver("render " + Quote(dir + "s.####.png") + " " + Quote(dir + "o.%04d.png") +
                         " --cell-size 4");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(OneLine(r.err)) << r.err;
    EXPECT_NE(r.err.find("rendered 4 frames of 18x12"), std::string::npos) << r.err;
    std::set<std::string> written;
    for (const std::string &name : FilesIn(dir)) {
        if (name.rfind("o.", 0) == 0) written.insert(name);
    }
    EXPECT_EQ(written, (std::set<std::string>{"o.0001.png", "o.0002.png", "o.0005.png", "o.0012.png"}));
    for (int f : frames) {
        SCOPED_TRACE(f);
        const std::string still = dir + "still.png";
        std::filesystem::remove(still);
        ASSERT_EQ(Dotweaver("render " + Quote(Numbered(dir, "s.%04d.png", f)) + " " +
                            Quote(still) + " --cell-size 4").code, 0);
        EXPECT_TRUE(ReadSamples<uint8_t>(Numbered(dir, "o.%04d.png", f)) ==
                    ReadSamples<uint8_t>(still));
    }

    CliRun limited = Dotweaver("render " + Quote(dir + "s.####.png") + " " +
                               Quote(dir + "l.####.png") + " --frames 2-5 -q");
    EXPECT_EQ(limited.code, 1) << limited.err;  // frame 3 is missing
    EXPECT_NE(limited.err.find("s.0003.png"), std::string::npos) << limited.err;
    CliRun two = Dotweaver("render " + Quote(dir + "s.####.png") + " " +
                           Quote(dir + "t.####.png") + " --frames 1-2 -q");
    ASSERT_EQ(two.code, 0) << two.err;
    EXPECT_TRUE(std::filesystem::exists(dir + "t.0002.png"));
    EXPECT_FALSE(std::filesystem::exists(dir + "t.0005.png"));
}

// A single picture cannot fill a numbered output, a sequence cannot go to
// one file, and a pattern that matches nothing says so; nothing is written.
// A file whose own name looks like a pattern is still read as that file.
TEST(CliRenderSequence, StillAndSequenceMismatchesAreRefusedClearly) {
    const std::string dir = TestDir();
    WriteRgba(dir + "a.png", 8, 6, TestPicture8(8, 6));
    WriteRgba(dir + "s.0001.png", 8, 6, TestPicture8(8, 6));
    const struct {
        std::string args;
        int code;
        const char *says;
    } cases[] = {
        {Quote(dir + "a.png") + " " + Quote(dir + "c.%04d.png"), 2, "single picture"},
        {Quote(dir + "a.png") + " " + Quote(dir + "c.####.png"), 2, "single picture"},
        {Quote(dir + "s.####.png") + " " + Quote(dir + "c.png"), 2, "frame-number field"},
        {Quote(dir + "x.####.png") + " " + Quote(dir + "c.####.png"), 1, "no frames found"},
    };
    const std::set<std::string> before = FilesIn(dir);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        CliRun r = Dotweaver("render " + c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_TRUE(OneLine(r.err)) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(FilesIn(dir), before);
    }
    WriteRgba(dir + "odd#.png", 8, 6, TestPicture8(8, 6));
    CliRun lit = Dotweaver("render " + Quote(dir + "odd#.png") + " " + Quote(dir + "odd.png"));
    EXPECT_EQ(lit.code, 0) << lit.err;
    EXPECT_TRUE(std::filesystem::exists(dir + "odd.png"));
}

// ------------------------------------------------------------ still summary

// On a terminal a still ends with one line giving its size, depth and
// time; -q silences it; without a terminal nothing is printed (the other
// tests check that). The terminal is the one `script` gives.
TEST(CliRenderSummary, StillPrintsOneLineOnATerminal) {
    if (std::system("script -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
    const std::string dir = TestDir();
    WriteRgba(dir + "a.png", 10, 8, TestPicture8(10, 8));
    auto on_terminal = [&](const std::string &more) {
        const std::string cmd = Quote(DOTWEAVER_CLI_PATH) + " render " + Quote(dir + "a.png") +
                                " " + Quote(dir + "b.png") + " --depth 16 " + more;
        const std::string outer = "script -qec " + Quote(cmd) + " /dev/null >" +
                                  Quote(dir + "tty.txt") + " 2>&1 </dev/null";
        EXPECT_EQ(std::system(outer.c_str()), 0);
        return Slurp(dir + "tty.txt");
    };
    const std::string said = on_terminal("");
    EXPECT_NE(said.find("dotweaver: rendered 10x8 at 16 bits in "), std::string::npos) << said;
    EXPECT_NE(said.find("b.png"), std::string::npos) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
    EXPECT_EQ(on_terminal("-q"), "");
}

#endif  // DOTWEAVER_IMAGE_FILES

}  // namespace
