// Frames through the frei0r entry points against the dotweaver command's
// render of the same picture with the same controls: every byte equal, with
// the controls given as the controls list and as one parameter per control.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frei0r/Frei0rModule.h"
#include "plugin/ParamTable.h"

namespace {

using f0rtest::Case;
using f0rtest::Control;
using f0rtest::Module;

// Width and height of the test picture: neither a multiple of 8.
constexpr int kW = 61, kH = 37;

// The table is a static inside the function, so it is built on the first call and is ready
// whenever the suite instantiation below asks for it during static initialisation. Each name
// becomes part of a test name, so it must be unique and hold only letters, digits and underscores.
const std::vector<Case> &Cases() {
    static const std::vector<Case> cases = {
        {"defaults", {}},
        {"rgb_star2_wave",
         {{"Color Scheme", "RGB"}, {"Shape", "Star 2"}, {"Cell Size", "9"},
          {"Wave Amount", "60"}, {"Wave Scale", "25"}, {"Rotation", "-12.5"}}},
        {"hard_mix_textured",
         {{"Blend Style", "Hard Mix"}, {"Cell Size", "7"}, {"Grain", "50"},
          {"Black Wear", "40"}, {"Paper Tint", "35"}, {"Softness", "20"},
          {"Pre Exposure", "-30"}, {"Threshold", "40"}}},
        {"transparent_bg_alpha",
         {{"Transparent BG", "on"}, {"Cell Size", "8"}, {"Invert", "on"}, {"Mix", "80"}}},
        {"mixed_shapes",
         {{"Shape 1", "Heart"}, {"Shape 2", "None"}, {"Shape 3", "star"}, {"Shape 4", "Circle"},
          {"Shape 5", "number"}, {"Cell Size", "10"}, {"Dot Scale", "150"},
          {"Offset X", "-7"}, {"Offset Y", "3"}}},
        {"cmyk_turned", {{"Color Scheme", "CMYK"}, {"Cell Size", "7"}, {"Rotation", "20"}}},
        {"line_gradient",
         {{"Shape", "Line"}, {"Cell Size", "6"}, {"Gradient Amount", "80"},
          {"Gradient Start", "0,0"}, {"Gradient End", "61,37"}, {"Start Color", "255,0,0"},
          {"End Color", "0,64,255"}, {"Contrast", "150"}}},
    };
    return cases;
}

// The label must match exactly, case included. A miss is recorded with ADD_FAILURE because a fatal
// assertion needs a void function; the first control is then returned only to have a valid
// reference.
const ControlDef &ControlDefOf(const std::string &label) {
    for (const ControlDef &s : kControls) {
        if (label == s.label) return s;
    }
    ADD_FAILURE() << "no control " << label;
    return kControls[0];
}

// Sets one control through its own frei0r parameter, converting the
// command's text by the filter's documented mapping.
void SetOwnParameter(Module &m, f0r_instance_t inst, const Control &c) {
    const int index = m.IndexOf(c.label);
    // Index 0 is the controls list, so a control's own parameter starts at 1. A failed assertion
    // here leaves only this function: the caller carries on with the next control.
    ASSERT_GE(index, 1) << c.label;
    const ControlDef &spec = ControlDefOf(c.label);
    switch (spec.type) {
    case PF_Param_SLIDER: {
        // Only the upper limit scales the value, with no shift by the lower one, so a negative
        // text such as "-30" stays negative.
        double v = std::atof(c.text.c_str()) / static_cast<double>(spec.valid_max);
        m.set_param_value(inst, &v, index);
        break;
    }
    case PF_Param_ANGLE: {
        // Half a turn is 1.0: "20" becomes about 0.111 and "-12.5" about -0.069.
        double v = std::atof(c.text.c_str()) / 180.0;
        m.set_param_value(inst, &v, index);
        break;
    }
    case PF_Param_CHECKBOX: {
        double v = c.text == "on" ? 1.0 : 0.0;
        m.set_param_value(inst, &v, index);
        break;
    }
    case PF_Param_POPUP: {
        const char *s = c.text.c_str();
        // A frei0r string parameter is passed as the address of a char pointer, hence &s and not
        // s.
        m.set_param_value(inst, &s, index);
        break;
    }
    case PF_Param_POINT: {
        f0r_param_position_t p;
        ASSERT_EQ(std::sscanf(c.text.c_str(), "%lf,%lf", &p.x, &p.y), 2);
        // Pixel positions become fractions of the frame: "61,37" gives 1,1, the far corner, and
        // "0,0" stays 0,0.
        p.x /= kW;
        p.y /= kH;
        m.set_param_value(inst, &p, index);
        break;
    }
    case PF_Param_COLOR: {
        int r, g, b;
        ASSERT_EQ(std::sscanf(c.text.c_str(), "%d,%d,%d", &r, &g, &b), 3);
        // Channels go from 0..255 to 0..1, so "0,64,255" becomes about 0, 0.251, 1.
        f0r_param_color_t col{r / 255.0f, g / 255.0f, b / 255.0f};
        m.set_param_value(inst, &col, index);
        break;
    }
    default: FAIL() << c.label;
    }
}

std::vector<uint8_t> Render(Module &m, f0r_instance_t inst, const std::vector<uint8_t> &in) {
    // frei0r frames are 32-bit pixels, so the bytes are copied into uint32_t buffers, four to a
    // pixel. The output starts with a filler pattern, so that pixels the filter leaves unwritten
    // show up as differences instead of passing for zeros.
    std::vector<uint32_t> src(in.size() / 4), dst(in.size() / 4, 0xdeadbeefu);
    std::memcpy(src.data(), in.data(), in.size());
    m.update(inst, 12.5, src.data(), dst.data());
    std::vector<uint8_t> out(in.size());
    std::memcpy(out.data(), dst.data(), out.size());
    return out;
}

class RenderMatchesCommand : public ::testing::TestWithParam<Case> {};

TEST_P(RenderMatchesCommand, ThroughControlsListAndOwnParameters) {
    Module &m = f0rtest::Load();
    ASSERT_NE(m.handle, nullptr);
    const Case &c = GetParam();
    const std::vector<uint8_t> picture = f0rtest::TestPicture(kW, kH);

    std::vector<std::string> sets;
    std::string list;
    for (const Control &k : c.controls) {
        sets.push_back(k.label + "=" + k.text);
        // The same settings in two forms: one string per control for the command, and one string
        // joined with semicolons for the filter, such as "Color Scheme=CMYK;Cell
        // Size=7;Rotation=20". The defaults case gives an empty list. No text in the table may
        // contain a semicolon.
        list += (list.empty() ? "" : ";") + k.label + "=" + k.text;
    }
    const std::vector<uint8_t> expected = f0rtest::CommandRender(picture, kW, kH, sets);
    // The later memcmp reads expected.size() bytes from a buffer sized by the picture, so the
    // sizes must agree first.
    ASSERT_EQ(expected.size(), picture.size());

    f0r_instance_t by_list = m.construct(kW, kH);
    ASSERT_NE(by_list, nullptr);
    const char *text = list.c_str();
    m.set_param_value(by_list, &text, 0);
    EXPECT_EQ(f0rtest::FirstDifference(Render(m, by_list, picture), expected), -1)
        << "controls \"" << list << "\"";

    f0r_instance_t by_param = m.construct(kW, kH);
    ASSERT_NE(by_param, nullptr);
    for (const Control &k : c.controls) SetOwnParameter(m, by_param, k);
    EXPECT_EQ(f0rtest::FirstDifference(Render(m, by_param, picture), expected), -1)
        << "own parameters";

    // The same instance renders the same frame again, and update2 is update.
    std::vector<uint32_t> src(picture.size() / 4), again(picture.size() / 4);
    std::memcpy(src.data(), picture.data(), picture.size());
    // The time is 0.0 here and 12.5 in Render, so equal bytes also show that the time does not
    // affect the picture. The two null pointers are the second and third input frames, which a
    // filter does not use.
    m.update2(by_param, 0.0, src.data(), nullptr, nullptr, again.data());
    EXPECT_EQ(std::memcmp(again.data(), expected.data(), expected.size()), 0);

    m.destruct(by_list);
    m.destruct(by_param);
}

INSTANTIATE_TEST_SUITE_P(Settings, RenderMatchesCommand, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             return std::string(info.param.name);
                         });

// A host may hand the same buffer in and out.
TEST(Frei0rRender, InPlaceEqualsSeparateBuffers) {
    Module &m = f0rtest::Load();
    ASSERT_NE(m.handle, nullptr);
    const std::vector<uint8_t> picture = f0rtest::TestPicture(kW, kH);
    f0r_instance_t inst = m.construct(kW, kH);
    const char *text = "Color Scheme=RGB;Cell Size=5";
    m.set_param_value(inst, &text, 0);
    // The reference comes from the same instance with the same settings, so buffer sharing and the
    // time are all that differ in the second render.
    const std::vector<uint8_t> separate = Render(m, inst, picture);
    std::vector<uint32_t> frame(picture.size() / 4);
    std::memcpy(frame.data(), picture.data(), picture.size());
    // A filter that read source pixels after writing over them would give a different frame here.
    m.update(inst, 0.0, frame.data(), frame.data());
    EXPECT_EQ(std::memcmp(frame.data(), separate.data(), separate.size()), 0);
    m.destruct(inst);
}

}  // namespace
