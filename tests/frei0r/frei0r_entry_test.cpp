// The frei0r entry points: what the module declares, a fresh instance's
// values, which value wins, and hostile input that must neither crash nor
// write outside the frame.
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "frei0r/Frei0rModule.h"
#include "plugin/ParamTable.h"

#include "frei0r/ParamScale.h"

namespace {

using f0rtest::CaptureStderr;
using f0rtest::Module;

bool IsValueControl(const ControlDef &s) {
    return s.type != PF_Param_GROUP_START && s.type != PF_Param_GROUP_END;
}

int ExpectedType(PF_ParamType t) {
    switch (t) {
    case PF_Param_CHECKBOX: return F0R_PARAM_BOOL;
    case PF_Param_SLIDER:
    case PF_Param_ANGLE: return F0R_PARAM_DOUBLE;
    case PF_Param_POPUP: return F0R_PARAM_STRING;
    case PF_Param_COLOR: return F0R_PARAM_COLOR;
    case PF_Param_POINT: return F0R_PARAM_POSITION;
    default: return -1;
    }
}

std::string ChoiceName(const ControlDef &s, int value) {
    std::string all = s.choices;
    for (int i = 1; i < value; ++i) all = all.substr(all.find('|') + 1);
    return all.substr(0, all.find('|'));
}

double GetDouble(Module &m, f0r_instance_t inst, int index) {
    double v = -1.0;
    m.get_param_value(inst, &v, index);
    return v;
}

std::string GetString(Module &m, f0r_instance_t inst, int index) {
    const char *s = nullptr;
    m.get_param_value(inst, &s, index);
    return s ? s : "(null)";
}

void SetString(Module &m, f0r_instance_t inst, int index, const char *text) {
    m.set_param_value(inst, &text, index);
}

void SetDouble(Module &m, f0r_instance_t inst, int index, double v) {
    m.set_param_value(inst, &v, index);
}

TEST(Frei0rEntry, DeclaresAFilterWithOneParameterPerControl) {
    Module &m = f0rtest::Load();
    ASSERT_NE(m.handle, nullptr);
    f0r_plugin_info_t info{};
    m.get_plugin_info(&info);
    EXPECT_STREQ(info.name, "Dotweaver");
    EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
    EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
    EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
    EXPECT_EQ(info.major_version, 1);

    f0r_param_info_t p{};
    m.get_param_info(&p, 0);
    EXPECT_STREQ(p.name, "controls");
    EXPECT_EQ(p.type, F0R_PARAM_STRING);
    int index = 1;
    const auto expect_controls = [&](bool added) {
        for (const ControlDef &s : kControls) {
            if (!IsValueControl(s) || (s.position >= kPosFirstAddedControl) != added) continue;
            std::memset(&p, 0, sizeof p);
            m.get_param_info(&p, index);
            ASSERT_NE(p.name, nullptr) << index;
            EXPECT_STREQ(p.name, s.label) << "parameter " << index;
            EXPECT_EQ(p.type, ExpectedType(s.type)) << s.label;
            ++index;
        }
    };
    expect_controls(false);
    // Then the gradient points once more as plain numbers.
    for (const char *name : {"Gradient Start Fraction X", "Gradient Start Fraction Y",
                             "Gradient End Fraction X", "Gradient End Fraction Y"}) {
        std::memset(&p, 0, sizeof p);
        m.get_param_info(&p, index);
        ASSERT_NE(p.name, nullptr) << index;
        EXPECT_STREQ(p.name, name);
        EXPECT_EQ(p.type, F0R_PARAM_DOUBLE) << name;
        ++index;
    }
    // Last, the controls added later (the inks), so that every earlier
    // parameter keeps its index.
    EXPECT_EQ(index, 37);
    expect_controls(true);
    EXPECT_EQ(info.num_params, index);
}

TEST(Frei0rEntry, FreshInstanceHoldsThePluginDefaults) {
    Module &m = f0rtest::Load();
    ASSERT_NE(m.handle, nullptr);
    f0r_instance_t inst = m.construct(640, 360);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(GetString(m, inst, 0), "");
    for (const ControlDef &s : kControls) {
        if (!IsValueControl(s)) continue;
        SCOPED_TRACE(s.label);
        const int index = m.IndexOf(s.label);
        switch (s.type) {
        case PF_Param_SLIDER:
            // The default in the control's units over its maximum.
            EXPECT_DOUBLE_EQ(GetDouble(m, inst, index), double(s.dephault) / s.valid_max);
            break;
        case PF_Param_POPUP: EXPECT_EQ(GetString(m, inst, index), ChoiceName(s, s.dephault)); break;
        case PF_Param_CHECKBOX: EXPECT_EQ(GetDouble(m, inst, index), 0.0); break;
        case PF_Param_ANGLE: EXPECT_EQ(GetDouble(m, inst, index), s.dephault / 180.0); break;
        case PF_Param_COLOR: {
            f0r_param_color_t c{-1, -1, -1};
            m.get_param_value(inst, &c, index);
            EXPECT_FLOAT_EQ(c.r, s.red / 255.0f);
            EXPECT_FLOAT_EQ(c.g, s.green / 255.0f);
            EXPECT_FLOAT_EQ(c.b, s.blue / 255.0f);
            break;
        }
        case PF_Param_POINT: {
            f0r_param_position_t pos{-1, -1};
            m.get_param_value(inst, &pos, index);
            // Gradient End: the frame's corner, as (1920, 1080) is the
            // corner of the plug-in's reference frame.
            const double expect = s.point_x ? 1.0 : 0.0;
            EXPECT_EQ(pos.x, expect);
            EXPECT_EQ(pos.y, expect);
            break;
        }
        default: ADD_FAILURE();
        }
    }
    EXPECT_EQ(GetDouble(m, inst, m.IndexOf("Gradient Start Fraction X")), 0.0);
    EXPECT_EQ(GetDouble(m, inst, m.IndexOf("Gradient Start Fraction Y")), 0.0);
    EXPECT_EQ(GetDouble(m, inst, m.IndexOf("Gradient End Fraction X")), 1.0);
    EXPECT_EQ(GetDouble(m, inst, m.IndexOf("Gradient End Fraction Y")), 1.0);
    m.destruct(inst);
}

// Every parameter acts when its value changes; the latest change wins; a
// new controls list gives the controls the old one set back to their own
// parameters.
TEST(Frei0rEntry, TheLatestChangeWins) {
    Module &m = f0rtest::Load();
    ASSERT_NE(m.handle, nullptr);
    f0r_instance_t inst = m.construct(64, 64);
    const int shape = m.IndexOf("Shape"), cell = m.IndexOf("Cell Size");
    const double cell30 = 30 / 300.0, cell10 = 10 / 300.0, cell24 = 24 / 300.0;

    SetString(m, inst, 0, "Shape=Heart;Cell Size=30");
    EXPECT_EQ(GetString(m, inst, shape), "Heart");
    EXPECT_DOUBLE_EQ(GetDouble(m, inst, cell), cell30);

    // A host sending every parameter again unchanged (here: the defaults a
    // fresh instance reported) changes nothing.
    SetString(m, inst, shape, "Circle");
    SetDouble(m, inst, cell, cell24);
    EXPECT_EQ(GetString(m, inst, shape), "Heart");
    EXPECT_DOUBLE_EQ(GetDouble(m, inst, cell), cell30);

    // A changed parameter wins over the list...
    SetDouble(m, inst, cell, cell10);
    EXPECT_DOUBLE_EQ(GetDouble(m, inst, cell), cell10);
    // ...and the same list sent again does not undo it.
    SetString(m, inst, 0, "Shape=Heart;Cell Size=30");
    EXPECT_DOUBLE_EQ(GetDouble(m, inst, cell), cell10);

    // A changed list wins; a control it no longer names goes back to its
    // own parameter's value.
    SetString(m, inst, 0, "Cell Size=40");
    EXPECT_EQ(GetString(m, inst, shape), "Circle");
    EXPECT_DOUBLE_EQ(GetDouble(m, inst, cell), 40 / 300.0);
    SetString(m, inst, 0, "");
    EXPECT_DOUBLE_EQ(GetDouble(m, inst, cell), cell10);

    // Later items win over earlier ones; a bad item changes nothing of its
    // own and leaves the others standing.
    SetString(m, inst, 0, "Shape=Star;Shape=Flower\nCell Size=999;Nonsense=1;Shape 1=Heart;Mix");
    EXPECT_EQ(GetString(m, inst, shape), "Flower");
    EXPECT_DOUBLE_EQ(GetDouble(m, inst, cell), cell10);
    EXPECT_EQ(GetString(m, inst, m.IndexOf("Shape 1")), "Heart");
    m.destruct(inst);
}

TEST(Frei0rEntry, ParametersMapOntoTheControlsRanges) {
    Module &m = f0rtest::Load();
    ASSERT_NE(m.handle, nullptr);
    f0r_instance_t inst = m.construct(200, 100);
    struct Row {
        const char *label;
        double in;
        double out;
    };
    const Row rows[] = {
        // 0..1 onto 0..max, so that units = parameter x max.
        {"Cell Size", 0.08, 0.08},                    // 24 px
        {"Cell Size", 1.0, 1.0},                      // 300
        {"Cell Size", 0.5001, 150.0 / 300.0},         // whole steps: 150
        {"Cell Size", 0.0, 2.0 / 300.0},              // below the minimum: 2
        {"Cell Size", 5.0, 1.0},                      // clamped: 300
        {"Wave Scale", 0.004, 5.0 / 500.0},           // 2 is below the minimum 5
        {"Dot Scale", 0.375, 0.375},                  // 75 %
        // Signed controls: -1..1 onto -max..max.
        {"Offset X", 0.0, 0.0},                       // 0
        {"Offset X", -0.5, -0.5},                     // -1000
        {"Offset X", 0.25, 0.25},                     // +500
        {"Offset Y", -3.0, -1.0},                     // clamped: -2000
        {"Pre Exposure", -1.0, -1.0},                 // -100
        {"Pre Exposure", -0.123, -0.12},              // whole steps: -12
        {"Rotation", -1.0 / 6.0, -1.0 / 6.0},         // -30 degrees
        {"Rotation", 0.5, 0.5},                       // +90 degrees
        {"Rotation", -1.0, -1.0},                     // -180 degrees
        {"Rotation", -0.166667, -1.0 / 6.0},          // six digits: still -30 degrees
        {"Rotation", 0.0694444, 12.5 / 180.0},        // 12.5 degrees
        {"Rotation", 2.0, 1.0},                       // clamped: +180 degrees
        {"Invert", 0.49, 0.0},
        {"Invert", 0.5, 1.0},
    };
    for (const Row &r : rows) {
        const int index = m.IndexOf(r.label);
        SetDouble(m, inst, index, r.in);
        EXPECT_DOUBLE_EQ(GetDouble(m, inst, index), r.out) << r.label << " " << r.in;
    }
    // Popups take the command's choice syntax.
    const int scheme = m.IndexOf("Color Scheme"), shape2 = m.IndexOf("Shape 2");
    SetString(m, inst, scheme, "rgb");
    EXPECT_EQ(GetString(m, inst, scheme), "RGB");
    SetString(m, inst, shape2, "star_2");
    EXPECT_EQ(GetString(m, inst, shape2), "Star 2");
    SetString(m, inst, shape2, "3");
    EXPECT_EQ(GetString(m, inst, shape2), "Square");
    // Points are fractions of this frame.
    f0r_param_position_t pos{0.25, 0.5}, back{};
    m.set_param_value(inst, &pos, m.IndexOf("Gradient Start"));
    m.get_param_value(inst, &back, m.IndexOf("Gradient Start"));
    EXPECT_EQ(back.x, 0.25);
    EXPECT_EQ(back.y, 0.5);
    SetString(m, inst, 0, "Gradient Start=50,25");  // pixels, as the command takes them
    m.get_param_value(inst, &back, m.IndexOf("Gradient Start"));
    EXPECT_EQ(back.x, 0.25);
    EXPECT_EQ(back.y, 0.25);
    EXPECT_EQ(GetDouble(m, inst, m.IndexOf("Gradient Start Fraction X")), 0.25);
    EXPECT_EQ(GetDouble(m, inst, m.IndexOf("Gradient Start Fraction Y")), 0.25);
    m.destruct(inst);
}

// The gradient points as plain numbers (hosts that pass no positions):
// fractions of the frame, each coordinate on its own, and each parameter
// acting only when its own value changes, so that a host sending the
// position and the fractions again at every frame changes nothing.
TEST(Frei0rEntry, GradientPointsAsPlainNumbers) {
    Module &m = f0rtest::Load();
    ASSERT_NE(m.handle, nullptr);
    f0r_instance_t inst = m.construct(200, 100);
    const int end = m.IndexOf("Gradient End"), end_x = m.IndexOf("Gradient End Fraction X"),
              end_y = m.IndexOf("Gradient End Fraction Y");
    f0r_param_position_t pos{}, sent{1.0, 1.0};

    SetDouble(m, inst, end_x, 0.25);
    m.get_param_value(inst, &pos, end);
    EXPECT_EQ(pos.x, 0.25);  // 50 px
    EXPECT_EQ(pos.y, 1.0);   // unchanged
    // The position sent again unchanged, and the other fraction sent again
    // unchanged: nothing moves.
    m.set_param_value(inst, &sent, end);
    SetDouble(m, inst, end_y, 1.0);
    m.get_param_value(inst, &pos, end);
    EXPECT_EQ(pos.x, 0.25);
    EXPECT_EQ(pos.y, 1.0);
    // The position changed wins; the fraction sent again does not undo it.
    sent = {0.5, 0.75};
    m.set_param_value(inst, &sent, end);
    SetDouble(m, inst, end_x, 0.25);
    EXPECT_EQ(GetDouble(m, inst, end_x), 0.5);
    EXPECT_EQ(GetDouble(m, inst, end_y), 0.75);
    // Outside the frame, within -1..2; beyond it clamped.
    SetDouble(m, inst, end_y, -0.5);
    EXPECT_EQ(GetDouble(m, inst, end_y), -0.5);
    SetDouble(m, inst, end_y, 9.0);
    EXPECT_EQ(GetDouble(m, inst, end_y), 2.0);
    // Its render is the command's point in pixels: the list's item for the
    // same point gives the same settings.
    SetDouble(m, inst, end_y, 0.3);
    SetString(m, inst, 0, "Gradient End=100,30");
    m.get_param_value(inst, &pos, end);
    EXPECT_EQ(pos.x, 0.5);
    EXPECT_EQ(pos.y, 0.3);
    m.destruct(inst);
}

// An editor's generated panel stored "0" for the controls list (a text
// parameter it could not show); projects keep it. It sets nothing and says
// nothing, while any other item without "=" is still reported.
TEST(Frei0rEntry, AZeroControlsListIsEmpty) {
    Module &m = f0rtest::Load();
    ASSERT_NE(m.handle, nullptr);
    f0r_instance_t inst = m.construct(16, 16);
    const int cell = m.IndexOf("Cell Size");
    const std::string err = CaptureStderr([&] {
        SetString(m, inst, 0, "Cell Size=30");
        SetString(m, inst, 0, "0");
        EXPECT_DOUBLE_EQ(GetDouble(m, inst, cell), 24 / 300.0);
        EXPECT_EQ(GetString(m, inst, 0), "0");
    });
    EXPECT_EQ(err, "");
    const std::string err2 = CaptureStderr([&] { SetString(m, inst, 0, "1"); });
    EXPECT_FALSE(err2.empty());
    m.destruct(inst);
}

TEST(Frei0rEntry, EachBadValueIsReportedOnceOnOneLine) {
    Module &m = f0rtest::Load();
    ASSERT_NE(m.handle, nullptr);
    const std::string err = CaptureStderr([&] {
        for (int frame = 0; frame < 3; ++frame) {
            f0r_instance_t inst = m.construct(16, 16);
            SetString(m, inst, 0, "Cell Size=301;Shpe=Heart;shape=Heart");
            SetString(m, inst, m.IndexOf("Shape"), "Hart");
            m.destruct(inst);
        }
    });
    EXPECT_EQ(err,
              "dotweaver: controls: control \"Cell Size\": 301 is out of range 2..300\n"
              "dotweaver: controls: unknown control \"Shpe\"\n"
              "dotweaver: controls: unknown control \"shape\" (did you mean \"Shape\"?)\n"
              "dotweaver: parameter \"Shape\": unknown choice \"Hart\" (choices: Circle, Square, "
              "Line, Star, Star 2, Hexagon, Flower, Number, Triangle, Heart)\n");
}

// Hostile values: none crashes, a NaN or an unreadable value changes
// nothing, numbers out of their range are clamped, bad indices are ignored, and a
// frame renders afterwards inside its own bytes.
TEST(Frei0rEntry, HostileValuesNeitherCrashNorStick) {
    Module &m = f0rtest::Load();
    ASSERT_NE(m.handle, nullptr);
    const int count = m.ParamCount();
    std::string quiet;  // messages are expected; keep the log readable
    quiet = CaptureStderr([&] {
        f0r_instance_t inst = m.construct(24, 8);
        const double hostile[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(), 1e308, -1e308,
                                  -5.0, 7.0, std::numeric_limits<double>::denorm_min()};
        const std::string huge(1 << 20, 'x');
        const std::string long_list = std::string(100000, ';') + "Cell Size=5" +
                                      std::string(1 << 16, '\n') + huge + "=" + huge;
        const char bad_utf8[] = {'S', 'h', 'a', 'p', 'e', '=', char(0xff), char(0xfe), 0};
        for (int index = 0; index < count; ++index) {
            f0r_param_info_t p{};
            m.get_param_info(&p, index);
            switch (p.type) {
            case F0R_PARAM_BOOL:
            case F0R_PARAM_DOUBLE: {
                const double before = GetDouble(m, inst, index);
                SetDouble(m, inst, index, std::nan(""));
                EXPECT_EQ(GetDouble(m, inst, index), before) << p.name;
                // The parameter's own range: 0..1, -1..1 for signed
                // controls, -1..2 for the points' fractions.
                double lo = 0.0, hi = 1.0;
                const std::string name = p.name;
                if (name.find(" Fraction ") != std::string::npos) {
                    lo = dwfrei0r::kPointFractionMin;
                    hi = dwfrei0r::kPointFractionMax;
                } else {
                    for (const ControlDef &s : kControls) {
                        if (name == s.label && dwfrei0r::ScaleOf(s).scale > 0) {
                            lo = dwfrei0r::ScaleOf(s).lo;
                            hi = dwfrei0r::ScaleOf(s).hi;
                        }
                    }
                }
                for (double v : hostile) {
                    SetDouble(m, inst, index, v);
                    const double now = GetDouble(m, inst, index);
                    EXPECT_TRUE(now >= lo && now <= hi) << p.name << " " << v << " -> " << now;
                }
                break;
            }
            case F0R_PARAM_COLOR: {
                f0r_param_color_t c{NAN, 2.0f, -1.0f};
                m.set_param_value(inst, &c, index);
                f0r_param_color_t big{1e30f, -1e30f, INFINITY};
                m.set_param_value(inst, &big, index);
                m.get_param_value(inst, &c, index);
                EXPECT_EQ(c.r, 1.0f);
                EXPECT_EQ(c.g, 0.0f);
                EXPECT_EQ(c.b, 1.0f);
                break;
            }
            case F0R_PARAM_POSITION: {
                f0r_param_position_t pos{NAN, 0.5};
                m.set_param_value(inst, &pos, index);
                for (double v : hostile) {
                    pos = {v, -v};
                    m.set_param_value(inst, &pos, index);
                    m.get_param_value(inst, &pos, index);
                    EXPECT_TRUE(std::isfinite(pos.x) && std::isfinite(pos.y)) << p.name;
                }
                break;
            }
            case F0R_PARAM_STRING: {
                const char *null_text = nullptr;
                m.set_param_value(inst, &null_text, index);
                SetString(m, inst, index, huge.c_str());
                SetString(m, inst, index, long_list.c_str());
                SetString(m, inst, index, bad_utf8);
                SetString(m, inst, index, "");
                break;
            }
            default: ADD_FAILURE() << p.name;
            }
            m.set_param_value(inst, nullptr, index);
            m.get_param_value(inst, nullptr, index);
        }
        // Indices out of range: ignored, nothing written.
        for (int index : {-1, count, count + 1, INT_MAX, INT_MIN}) {
            double v = 0.75;
            m.set_param_value(inst, &v, index);
            v = 123.0;
            m.get_param_value(inst, &v, index);
            EXPECT_EQ(v, 123.0) << index;
            f0r_param_info_t p{"untouched", 77, nullptr};
            m.get_param_info(&p, index);
            EXPECT_STREQ(p.name, "untouched");
        }
        // No instance at all.
        double v = 0.5;
        m.set_param_value(nullptr, &v, 1);
        m.get_param_value(nullptr, &v, 1);
        m.update(nullptr, 0.0, nullptr, nullptr);
        m.destruct(nullptr);

        // The frame still renders, inside its own bytes only.
        const std::vector<uint8_t> picture = f0rtest::TestPicture(24, 8);
        std::vector<uint32_t> src(24 * 8), buffer(24 * 8 + 64, 0xa5a5a5a5u);
        std::memcpy(src.data(), picture.data(), picture.size());
        m.update(inst, NAN, src.data(), buffer.data() + 32);
        for (int i = 0; i < 32; ++i) {
            EXPECT_EQ(buffer[i], 0xa5a5a5a5u);
            EXPECT_EQ(buffer[buffer.size() - 1 - i], 0xa5a5a5a5u);
        }
        m.update(inst, 0.0, nullptr, buffer.data() + 32);
        m.update(inst, 0.0, src.data(), nullptr);
        m.destruct(inst);
    });
    EXPECT_FALSE(quiet.empty());
}

// Any size a host may ask for, 1x1 and very wide or tall ones included,
// rendered inside the frame's bytes; sizes no world can hold are refused.
TEST(Frei0rEntry, FramesOfAnySize) {
    Module &m = f0rtest::Load();
    ASSERT_NE(m.handle, nullptr);
    struct Size {
        unsigned w, h;
    };
    for (Size s : {Size{1, 1}, Size{1, 3}, Size{3, 1}, Size{7, 5}, Size{40000, 2},
                   Size{1, 9000}, Size{100003, 1}}) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        f0r_instance_t inst = m.construct(s.w, s.h);
        ASSERT_NE(inst, nullptr);
        SetString(m, inst, 0, "Color Scheme=RGB;Cell Size=2;Gradient Amount=50;Grain=30");
        const size_t n = size_t(s.w) * s.h;
        const std::vector<uint8_t> picture = f0rtest::TestPicture(int(s.w), int(s.h));
        std::vector<uint32_t> src(n), buffer(n + 32, 0x5a5a5a5au);
        std::memcpy(src.data(), picture.data(), picture.size());
        m.update(inst, 0.0, src.data(), buffer.data() + 16);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(buffer[i], 0x5a5a5a5au);
            EXPECT_EQ(buffer[buffer.size() - 1 - i], 0x5a5a5a5au);
        }
        m.destruct(inst);
    }
    EXPECT_EQ(m.construct(0, 10), nullptr);
    EXPECT_EQ(m.construct(10, 0), nullptr);
    EXPECT_EQ(m.construct(0x40000000u, 1), nullptr);  // a row longer than a world holds
    EXPECT_EQ(m.construct(1, 0x80000000u), nullptr);
}

// Instances are independent and may be updated from any thread at once;
// one instance updated from two threads at once (as a host rendering a
// frame in slices does) gives each call its own frame.
TEST(Frei0rEntry, ConcurrentInstancesAndUpdates) {
    Module &m = f0rtest::Load();
    ASSERT_NE(m.handle, nullptr);
    constexpr int kW = 96, kH = 40;
    const char *lists[] = {"", "Color Scheme=RGB;Shape=Heart", "Blend Style=Hard Mix;Grain=40",
                           "Shape=Line;Rotation=30"};
    const std::vector<uint8_t> picture = f0rtest::TestPicture(kW, kH);
    std::vector<uint32_t> src(kW * kH);
    std::memcpy(src.data(), picture.data(), picture.size());

    std::vector<std::vector<uint32_t>> expected;
    std::vector<f0r_instance_t> inst;
    for (const char *list : lists) {
        inst.push_back(m.construct(kW, kH));
        SetString(m, inst.back(), 0, list);
        expected.emplace_back(kW * kH);
        m.update(inst.back(), 0.0, src.data(), expected.back().data());
    }
    std::vector<std::vector<uint32_t>> got(8, std::vector<uint32_t>(kW * kH));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) m.update(inst[t % 4], 0.0, src.data(), got[t].data());
        });
    }
    for (std::thread &t : threads) t.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(got[t], expected[t % 4]) << "thread " << t;
    for (f0r_instance_t i : inst) m.destruct(i);
}

}  // namespace
