// The dotweaver command's descriptive verbs, run as a user runs them.

#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/CliTestSupport.h"

namespace {

using clitest::CliRun;
using clitest::Dotweaver;
using clitest::Quote;

// Compared whole with the command's output, so the version number, the line break between the two
// sentences and the final newline all count; a change to any of them must be made here too.
const std::string kAbout =
    "Dotweaver v1.0.0\n"
    "Shape-based halftone generator with size, offset, and rotation controls.\n";

// Runs the verb twice, first letting the command find its module and then naming the built one
// with --plugin. Both must print the same text, so the option changes where the module comes from
// and not what is said.
TEST(CliAbout, PrintsTheAboutTextWithTheLineBreak) {
    CliRun r = Dotweaver("about");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, kAbout);
    EXPECT_EQ(r.err, "");
    CliRun named = Dotweaver("about --plugin " + Quote(DOTWEAVER_MODULE_PATH));
    EXPECT_EQ(named.code, 0) << named.err;
    EXPECT_EQ(named.out, kAbout);
}

TEST(CliAbout, MissingModuleIsOneLineNamingIt) {
    CliRun r = Dotweaver("about --plugin /nonexistent/Other.so");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("/nonexistent/Other.so"), std::string::npos) << r.err;
    // The first newline must also be the last character, which allows exactly one line. Empty text
    // would pass too, since npos equals a size of 0 minus 1, so the path check above is what shows
    // that a message exists.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
}

// Misuse of the command line exits with 2, unlike the 1 for a module that cannot be found. The
// empty string stands for a call with no verb at all.
TEST(CliUsage, UnknownOptionOrMissingVerbIsAUsageError) {
    for (const char *args : {"", "params --bogus", "about extra"}) {
        CliRun r = Dotweaver(args);
        EXPECT_EQ(r.code, 2) << "'" << args << "': " << r.err;
        EXPECT_EQ(r.out, "") << args;
        EXPECT_FALSE(r.err.empty()) << args;
    }
}

TEST(CliParams, JsonListsEveryParameterInPositionOrder) {
    CliRun r = Dotweaver("params --json");
    ASSERT_EQ(r.code, 0) << r.err;
    nlohmann::json all = nlohmann::json::parse(r.out);
    ASSERT_TRUE(all.is_array());
    // Fatal on purpose: the checks below index entries up to 52 directly, so they mean nothing
    // with a different count.
    ASSERT_EQ(all.size(), 53u);
    for (size_t i = 0; i < all.size(); ++i) {
        // Ties the array index to the reported position, so all[n] further down can be read as the
        // parameter at position n.
        EXPECT_EQ(all[i]["position"], i);
        for (const char *key : {"position", "disk_id", "label", "type"}) {
            EXPECT_TRUE(all[i].contains(key)) << "position " << i << " lacks " << key;
        }
    }
    EXPECT_EQ(all[0]["type"], "layer");

    const nlohmann::json &shape = all[1];
    EXPECT_EQ(shape["label"], "Shape");
    EXPECT_EQ(shape["type"], "popup");
    EXPECT_EQ(shape["default"], 1);
    // JSON arrays compare element by element, so a reordered choice fails just as a renamed one
    // does.
    EXPECT_EQ(shape["choices"],
              nlohmann::json({"Circle", "Square", "Line", "Star", "Star 2", "Hexagon", "Flower",
                              "Number", "Triangle", "Heart"}));

    const nlohmann::json &cell = all[2];
    EXPECT_EQ(cell["label"], "Cell Size");
    EXPECT_EQ(cell["type"], "slider");
    EXPECT_EQ(cell["valid_min"], 2);
    EXPECT_EQ(cell["valid_max"], 300);
    EXPECT_EQ(cell["slider_min"], 2);
    EXPECT_EQ(cell["slider_max"], 300);
    EXPECT_EQ(cell["default"], 24);

    EXPECT_EQ(all[6]["type"], "angle");
    EXPECT_EQ(all[6]["default"], 0);
    EXPECT_EQ(all[9]["label"], "Invert");
    EXPECT_EQ(all[9]["type"], "checkbox");
    // The default must be the number 0: the JSON library does not treat false as equal to it.
    EXPECT_EQ(all[9]["default"], 0);
    EXPECT_EQ(all[11]["type"], "group_start");
    EXPECT_EQ(all[11]["label"], "Advanced");
    EXPECT_EQ(all[16]["label"], "Gradient End");
    EXPECT_EQ(all[16]["type"], "point");
    EXPECT_EQ(all[16]["default"], nlohmann::json({1920, 1080}));
    EXPECT_EQ(all[18]["label"], "End Color");
    EXPECT_EQ(all[18]["type"], "color");
    EXPECT_EQ(all[18]["default"], nlohmann::json({255, 128, 64}));
    EXPECT_EQ(all[19]["type"], "group_end");
    EXPECT_EQ(all[23]["choices"][0], "None");
    EXPECT_EQ(all[23]["choices"].size(), 11u);

    // The disk-id swap of the Style / Texture sliders.
    EXPECT_EQ(all[31]["label"], "Pre Exposure");
    // Position and disk id are different numbers here: position 31 has id 34, while positions 34
    // and 35 have ids 31 and 32. Code that takes one for the other would pick Wave Amount when it
    // wants Pre Exposure.
    EXPECT_EQ(all[31]["disk_id"], 34);
    EXPECT_EQ(all[31]["valid_min"], -100);
    EXPECT_EQ(all[34]["label"], "Wave Amount");
    EXPECT_EQ(all[34]["disk_id"], 31);
    EXPECT_EQ(all[35]["label"], "Wave Scale");
    EXPECT_EQ(all[35]["disk_id"], 32);
    EXPECT_EQ(all[35]["default"], 120);
    // The inks, added after the original controls with new disk ids, in a
    // group inside "Advanced", whose end follows them with its old disk id.
    EXPECT_EQ(all[40]["type"], "group_start");
    EXPECT_EQ(all[40]["label"], "Inks");
    EXPECT_EQ(all[41]["label"], "Black Generation");
    EXPECT_EQ(all[41]["disk_id"], 42);
    EXPECT_EQ(all[41]["default"], 100);
    EXPECT_EQ(all[43]["label"], "Magenta Angle");
    EXPECT_EQ(all[43]["type"], "angle");
    EXPECT_EQ(all[43]["default"], 75);
    EXPECT_EQ(all[46]["label"], "Cyan Ink");
    EXPECT_EQ(all[46]["default"], nlohmann::json({0, 255, 255}));
    EXPECT_EQ(all[50]["label"], "Misregistration");
    EXPECT_EQ(all[50]["valid_max"], 50);
    // Two ends in a row: the inner one closes Inks, opened at 40, and the last closes Advanced,
    // opened at 11.
    EXPECT_EQ(all[51]["type"], "group_end");
    EXPECT_EQ(all[52]["type"], "group_end");
    EXPECT_EQ(all[52]["disk_id"], 40);
}

// Reads the plain table as text, counting the rows and checking one in detail. Position 31 is a
// telling choice because its disk id differs from its position.
TEST(CliParams, TableShowsPositionDiskIdTypeLabelAndRange) {
    CliRun r = Dotweaver("params");
    ASSERT_EQ(r.code, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    int rows = 0;
    bool saw_pre_exposure = false;
    std::getline(lines, line);  // heading
    while (std::getline(lines, line)) {
        // Each line after the heading counts, even a blank one, so a footer would also break the
        // total of 53.
        ++rows;
        std::istringstream f(line);
        int pos = -1;
        std::string id, type;
        // Only the first three columns are split on spaces. A label such as "Pre Exposure" holds a
        // space itself, so it and the range are searched for in the whole line.
        f >> pos >> id >> type;
        if (pos == 31) {
            saw_pre_exposure = true;
            EXPECT_EQ(id, "34");
            EXPECT_EQ(type, "slider");
            EXPECT_NE(line.find("Pre Exposure"), std::string::npos) << line;
            EXPECT_NE(line.find("-100..100"), std::string::npos) << line;
        }
    }
    EXPECT_EQ(rows, 53);
    // Without this, a table lacking position 31 would skip the checks inside the loop unnoticed.
    EXPECT_TRUE(saw_pre_exposure);
}

}  // namespace
