// The one control-value parser (controls/ControlValue.h), which the command's
// --set, flags and presets and the frei0r filter's controls list all read
// values with: each text against the control it is meant for, the value it
// gives or the one-line reason it is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/ControlValue.h"
#include "controls/ValueText.h"
#include "plugin/ParamTable.h"

using namespace dwcore;

namespace {

using controls::ParsedValue;
using controls::ValueDef;

// The parser's view of the control labelled `label` in the control table.
ValueDef DefOf(const std::string &label) {
    // The label must match exactly, including case and spaces, and the first match is used.
    for (const ControlDef &spec : kControls) {
        if (label != spec.label) continue;
        ValueDef def;
        def.type = spec.type;
        def.valid_min = spec.valid_min;
        def.valid_max = spec.valid_max;
        // Only popups get names. The list's length then sets the highest number the parser takes,
        // so Shape ends at 10 while Shape 3, which also lists None, ends at 11.
        if (spec.type == PF_Param_POPUP) def.choices = valuetext::SplitChoices(spec.choices);
        return def;
    }
    // ADD_FAILURE is used because the ASSERT macros return nothing and so cannot stand in a
    // function that returns a value. The empty definition lets the calling test run on after the
    // failure is recorded.
    ADD_FAILURE() << "no control labelled " << label;
    return ValueDef();
}

// The names in table order, joined the way the parser's messages join them. Adding, renaming or
// reordering a shape in the table means changing this text too. The mixed-shape popups put "None,
// " in front, which moves each number up by one: Heart is 10 for Shape but 11 for Shape 1.
constexpr const char *kShapes =
    "Circle, Square, Line, Star, Star 2, Hexagon, Flower, Number, Triangle, Heart";

struct Refused {
    const char *label;
    // A std::string, not a char pointer, because one case holds a NUL in the middle that a C
    // string would end at.
    std::string text;
    std::string reason;
};

TEST(ControlValue, RefusesWithOneLineNamingTheText) {
    // A text is first read as its type and only then checked against the range, and the reason
    // tells which step failed. 301 is an integer beyond 2..300, but twenty nines do not fit an
    // integer and are reported as no integer at all. Likewise 40000 degrees is out of range, while
    // 1e400 overflows a double and is not accepted as degrees.
    const std::vector<Refused> cases = {
        {"Cell Size", "301", "301 is out of range 2..300"},
        {"Cell Size", "1", "1 is out of range 2..300"},
        {"Pre Exposure", "-101", "-101 is out of range -100..100"},
        {"Cell Size", "abc", "expected an integer, got \"abc\""},
        {"Cell Size", "0x10", "expected an integer, got \"0x10\""},
        {"Cell Size", "", "expected an integer, got \"\""},
        {"Cell Size", "   ", "expected an integer, got \"   \""},
        {"Cell Size", "12.5", "expected an integer, got \"12.5\""},
        {"Cell Size", "99999999999999999999",
         "expected an integer, got \"99999999999999999999\""},
        {"Offset X", "1e3", "expected an integer, got \"1e3\""},
        {"Shape", "Hart", std::string("unknown choice \"Hart\" (choices: ") + kShapes + ")"},
        {"Shape", "", std::string("unknown choice \"\" (choices: ") + kShapes + ")"},
        {"Shape", "11", std::string("choice 11 is out of range 1..10 (") + kShapes + ")"},
        {"Shape 3", "0",
         std::string("choice 0 is out of range 1..11 (None, ") + kShapes + ")"},
        {"Invert", "maybe", "expected on, off, 1 or 0, got \"maybe\""},
        {"Invert", "2", "expected on, off, 1 or 0, got \"2\""},
        {"Rotation", "nan", "expected degrees, got \"nan\""},
        {"Rotation", "inf", "expected degrees, got \"inf\""},
        {"Rotation", "1e400", "expected degrees, got \"1e400\""},
        {"Rotation", "40000", "40000 degrees is out of range -32768..32767"},
        {"Rotation", "-40000", "-40000 degrees is out of range -32768..32767"},
        {"Gradient End", "1,2,3", "expected x,y in pixels, got \"1,2,3\""},
        {"Gradient End", "1,", "expected x,y in pixels, got \"1,\""},
        {"Gradient End", "1,40000", "40000 pixels is out of range -32768..32767"},
        {"Start Color", "1,2,300", "colour component 300 is out of range 0..255"},
        {"Start Color", "-1,0,0", "colour component -1 is out of range 0..255"},
        {"End Color", "1,2", "expected r,g,b bytes, got \"1,2\""},
        {"End Color", "1,2,3.5", "expected r,g,b bytes, got \"1,2,3.5\""},
        // Hostile texts: control characters, a NUL, bytes that are not
        // UTF-8, separators of the lists around values.
        {"Cell Size", std::string("3\0" "0", 3),
         "expected an integer, got \"" + std::string("3\0" "0", 3) + "\""},
        {"Cell Size", "3\n0", "expected an integer, got \"3\n0\""},
        {"Shape", "\xff\xfe", std::string("unknown choice \"\xff\xfe\" (choices: ") + kShapes + ")"},
        {"Invert", "on;off", "expected on, off, 1 or 0, got \"on;off\""},
        {"Cell Size", "30=31", "expected an integer, got \"30=31\""},
    };
    for (const Refused &c : cases) {
        SCOPED_TRACE(std::string(c.label) + "=" + c.text);
        const ParsedValue r = controls::ParseControlValue(DefOf(c.label), c.text);
        EXPECT_FALSE(r.ok());
        // The whole message is compared, by length and bytes, so text after an embedded NUL counts
        // as well.
        EXPECT_EQ(r.error, c.reason);
    }
}

TEST(ControlValue, ShowsRefusedTextsTheCallersWay) {
    // The filter cuts long texts and masks control characters; the
    // command shows them as given.
    const auto shown = [](const std::string &s) {
        // A text of more than 8 characters becomes its first five and three dots, which is 8
        // again. The 100000 x's below shrink to "xxxxx...", while the three characters of "a\tb"
        // stay and only the tab is masked.
        std::string out = s.size() > 8 ? s.substr(0, 5) + "..." : s;
        for (char &c : out) {
            // Without the cast, bytes from 0x80 up would be negative where char is signed and
            // would be masked as control characters.
            if (static_cast<unsigned char>(c) < 0x20) c = '?';
        }
        return out;
    };
    const std::string long_text(100000, 'x');
    EXPECT_EQ(controls::ParseControlValue(DefOf("Cell Size"), long_text, shown).error,
              "expected an integer, got \"xxxxx...\"");
    // Only the refused text goes through the callback. The choice list is far longer than 8
    // characters and still appears whole.
    EXPECT_EQ(controls::ParseControlValue(DefOf("Shape"), "a\tb", shown).error,
              std::string("unknown choice \"a?b\" (choices: ") + kShapes + ")");
    // Without a callback the text is quoted in full, however long it is.
    EXPECT_EQ(controls::ParseControlValue(DefOf("Cell Size"), long_text).error,
              "expected an integer, got \"" + long_text + "\"");
    // Values in range are read whatever the way of showing.
    EXPECT_EQ(controls::ParseControlValue(DefOf("Cell Size"), "7", shown).value.number, 7);
}

// One row layout serves all control types. Fields that do not belong to the row's type are 0 and
// are compared too, so the parser must leave them at zero: "32767" for Rotation sets x and keeps
// number at 0.
struct Accepted {
    const char *label;
    const char *text;
    long long number;  // slider, choice, checkbox
    double x, y;       // angle, point
    int r, g, b;       // colour
};

TEST(ControlValue, ReadsEachTypesSpellings) {
    // Blanks and line ends around a value are dropped, and choice names match regardless of case,
    // with an underscore or hyphen standing for a space. Digits for a popup are a position counted
    // from 1, so "5" and "star_2" both give 5 for Shape, while "STAR-2" gives 6 for Shape 2, where
    // None comes first.
    const std::vector<Accepted> cases = {
        {"Cell Size", " 6 ", 6, 0, 0, 0, 0, 0},
        {"Cell Size", "300", 300, 0, 0, 0, 0, 0},
        {"Cell Size", "+8", 8, 0, 0, 0, 0, 0},
        {"Cell Size", "30\n", 30, 0, 0, 0, 0, 0},
        {"Pre Exposure", "-100", -100, 0, 0, 0, 0, 0},
        {"Threshold", "0", 0, 0, 0, 0, 0, 0},
        {"Shape", "star_2", 5, 0, 0, 0, 0, 0},
        {"Shape", "5", 5, 0, 0, 0, 0, 0},
        {"Shape", "line", 3, 0, 0, 0, 0, 0},
        {"Shape", " Heart ", 10, 0, 0, 0, 0, 0},
        {"Shape 1", "heart", 11, 0, 0, 0, 0, 0},
        {"Shape 2", "STAR-2", 6, 0, 0, 0, 0, 0},
        {"Shape 3", "1", 1, 0, 0, 0, 0, 0},
        {"Color Scheme", "rgb", 2, 0, 0, 0, 0, 0},
        {"Color Scheme", "b&w", 1, 0, 0, 0, 0, 0},
        {"Blend Style", "hard_mix", 2, 0, 0, 0, 0, 0},
        {"Invert", "YES", 1, 0, 0, 0, 0, 0},
        {"Invert", " off ", 0, 0, 0, 0, 0, 0},
        {"Transparent BG", "true", 1, 0, 0, 0, 0, 0},
        {"Transparent BG", "0", 0, 0, 0, 0, 0, 0},
        {"Rotation", "-0.0001", 0, -0.0001, 0, 0, 0, 0},
        {"Rotation", "32767", 0, 32767, 0, 0, 0, 0},
        {"Rotation", "-32768", 0, -32768, 0, 0, 0, 0},
        {"Gradient Start", "-3.25, 2", 0, -3.25, 2, 0, 0, 0},
        {"Gradient End", "20.5,9", 0, 20.5, 9, 0, 0, 0},
        {"Start Color", " 0 ,10,255", 0, 0, 0, 0, 10, 255},
    };
    for (const Accepted &c : cases) {
        SCOPED_TRACE(std::string(c.label) + "=" + c.text);
        const ParsedValue r = controls::ParseControlValue(DefOf(c.label), c.text);
        // An ASSERT, because the value of a refused text means nothing. It ends the test at that
        // row and prints the parser's reason.
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.value.number, c.number);
        // Exact comparison works because the parser keeps the full double. Rounding to 16.16 fixed
        // point here would already change -0.0001, which is no multiple of 1/65536.
        EXPECT_EQ(r.value.x, c.x);
        EXPECT_EQ(r.value.y, c.y);
        EXPECT_EQ(r.value.rgb[0], c.r);
        EXPECT_EQ(r.value.rgb[1], c.g);
        EXPECT_EQ(r.value.rgb[2], c.b);
    }
}

TEST(ControlValue, ControlsWithoutAValueTakeNone) {
    ValueDef group;
    // The type alone must cause the refusal, as "1" would be a good value for a checkbox or a
    // popup.
    group.type = PF_Param_GROUP_START;
    const ParsedValue r = controls::ParseControlValue(group, "1");
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error, "this control takes no value");
}

TEST(ControlValue, EveryPopupOfTheTableListsAsManyNamesAsItDeclares) {
    // The parser counts a popup's choices by its names.
    for (const ControlDef &spec : kControls) {
        if (spec.type != PF_Param_POPUP) continue;
        SCOPED_TRACE(spec.label);
        // If the two counts differed, a number the table declares could be refused, or one beyond
        // it accepted.
        EXPECT_EQ(valuetext::SplitChoices(spec.choices).size(),
                  static_cast<size_t>(spec.num_choices));
    }
}

// The names the command's flags and the GEGL operation's properties and
// choices carry, from labels of the table and the odd ones it may grow.
TEST(ValueText, KebabNameOfLabels) {
    const struct {
        const char *label;
        const char *name;
    } cases[] = {
        {"Cell Size", "cell-size"},     {"Transparent BG", "transparent-bg"},
        {"Star 2", "star-2"},           {"B&W", "b-w"},
        {"Style / Texture", "style-texture"}, {"  Pre-Exposure ", "pre-exposure"},
        {"Shape", "shape"},             {"", ""},
    };
    // Letters become lower case and each run of other characters between words becomes one hyphen,
    // so the three characters of " / " give a single one. Runs at either end give none, and digits
    // are kept.
    for (const auto &c : cases) EXPECT_EQ(valuetext::KebabName(c.label), c.name) << c.label;
}

}  // namespace
