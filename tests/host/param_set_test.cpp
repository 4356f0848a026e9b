// The parameter set as the host collects it at parameter setup.

#include <cstddef>
#include <cstring>
#include <map>
#include <string>

#include "host/HostFixture.h"

namespace {

using simhost::Call;
using simhost::CommandRecord;
using simhost::DiskId;
using simhost::HostParam;
using simhost::Pos;

// The order is the meaning: a popup value counts these names from 1, so 1 is Circle and 8 is
// Number. Inserting a name anywhere but at the end shifts every later choice.
constexpr const char kShapes[] = "Circle|Square|Line|Star|Star 2|Hexagon|Flower|Number|Triangle|Heart";
// The same ten names behind a leading None, which puts each shape one value higher than in the
// plain list: Circle is 1 there and 2 here.
constexpr const char kMixedShapes[] =
    "None|Circle|Square|Line|Star|Star 2|Hexagon|Flower|Number|Triangle|Heart";

// One row of the control table, written out by hand.
struct Row {
    // Position is the index in the host's parameter set, while disk_id is the number a saved value
    // is stored under. The two differ for positions 31 to 36 and from 40 onwards, so neither can
    // stand in for the other.
    int position;
    int disk_id;
    const char *label;
    PF_ParamType type;
    int valid_min, valid_max, slider_min, slider_max;
    // For angles this holds whole degrees, which ExpectDefinition scales to 16.16 fixed point
    // before comparing.
    int dephault;             // sliders, popups
    int num_choices;          // popups
    const char *choices;      // popups
    int point_x, point_y;     // points, pixels
    int red, green, blue;     // colours
};

// The one range fills both the valid and the slider limits, so a slider whose draggable range is
// narrower than its valid range cannot be described with this helper. The initialisers are
// positional: a field added to Row must be added in every helper here.
Row Slider(int pos, int id, const char *label, int lo, int hi, int def) {
    return Row{pos, id, label, PF_Param_SLIDER, lo, hi, lo, hi, def, 0, nullptr, 0, 0, 0, 0, 0};
}
// Takes no separate id, so the position doubles as the disk id; n has to agree with the number of
// names between the bars in choices.
Row Popup(int pos, const char *label, int n, const char *choices, int def) {
    return Row{pos, pos, label, PF_Param_POPUP, 0, 0, 0, 0, def, n, choices, 0, 0, 0, 0, 0};
}
Row Simple(int pos, const char *label, PF_ParamType type) {
    return Row{pos, pos, label, type, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0, 0, 0};
}
Row Point(int pos, const char *label, int x, int y) {
    return Row{pos, pos, label, PF_Param_POINT, 0, 0, 0, 0, 0, 0, nullptr, x, y, 0, 0, 0};
}
Row Color(int pos, const char *label, int r, int g, int b) {
    return Row{pos, pos, label, PF_Param_COLOR, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, r, g, b};
}
Row Angle(int pos, int id, const char *label, int degrees) {
    return Row{pos, id, label, PF_Param_ANGLE, 0, 0, 0, 0, degrees, 0, nullptr, 0, 0, 0, 0, 0};
}
// The same row saved under another disk id.
Row WithId(Row row, int id) {
    // The row arrives by value, so only the copy changes. This is how the helpers without an id
    // argument describe controls whose id is not their position.
    row.disk_id = id;
    return row;
}

// Built once on the first call and shared by reference afterwards. Rows stand in position order
// from 1 to 52; slot 0 belongs to the input layer and has no row. From position 40 the ids run one
// ahead (40 is saved as 41, 51 as 52), and the final group end at position 52 takes the left-over
// id 40. That last row closes Advanced, opened at 11, after Inks has been closed at 51.
const std::vector<Row> &Table() {
    static const std::vector<Row> rows = {
        Popup(1, "Shape", 10, kShapes, 1),
        Slider(2, 2, "Cell Size", 2, 300, 24),
        Slider(3, 3, "Dot Scale", 0, 200, 100),
        Slider(4, 4, "Offset X", -2000, 2000, 0),
        Slider(5, 5, "Offset Y", -2000, 2000, 0),
        Angle(6, 6, "Rotation", 0),
        Slider(7, 7, "Contrast", 0, 300, 100),
        Slider(8, 8, "Mix", 0, 100, 100),
        Simple(9, "Invert", PF_Param_CHECKBOX),
        Simple(10, "Transparent BG", PF_Param_CHECKBOX),
        Simple(11, "Advanced", PF_Param_GROUP_START),
        Popup(12, "Color Scheme", 3, "B&W|RGB|CMYK", 1),
        Simple(13, "Gradient", PF_Param_GROUP_START),
        Slider(14, 14, "Gradient Amount", 0, 100, 0),
        Point(15, "Gradient Start", 0, 0),
        Point(16, "Gradient End", 1920, 1080),
        Color(17, "Start Color", 255, 255, 255),
        Color(18, "End Color", 255, 128, 64),
        Simple(19, "", PF_Param_GROUP_END),
        Simple(20, "Mixed Shape", PF_Param_GROUP_START),
        Popup(21, "Shape 1", 11, kMixedShapes, 1),
        Popup(22, "Shape 2", 11, kMixedShapes, 1),
        Popup(23, "Shape 3", 11, kMixedShapes, 1),
        Popup(24, "Shape 4", 11, kMixedShapes, 1),
        Popup(25, "Shape 5", 11, kMixedShapes, 1),
        Simple(26, "", PF_Param_GROUP_END),
        Simple(27, "Style / Texture", PF_Param_GROUP_START),
        Popup(28, "Blend Style", 2, "Normal|Hard Mix", 1),
        Slider(29, 29, "Softness", 0, 100, 0),
        Slider(30, 30, "Threshold", 0, 100, 50),
        Slider(31, 34, "Pre Exposure", -100, 100, 0),
        Slider(32, 35, "Shadow Detail", 0, 100, 0),
        Slider(33, 36, "Highlight Detail", 0, 100, 0),
        Slider(34, 31, "Wave Amount", 0, 100, 0),
        Slider(35, 32, "Wave Scale", 5, 500, 120),
        Slider(36, 33, "Grain", 0, 100, 0),
        Slider(37, 37, "Paper Tint", 0, 100, 0),
        Slider(38, 38, "Black Wear", 0, 100, 0),
        Simple(39, "", PF_Param_GROUP_END),
        WithId(Simple(40, "Inks", PF_Param_GROUP_START), 41),
        Slider(41, 42, "Black Generation", 0, 100, 100),
        Angle(42, 43, "Cyan Angle", 15),
        Angle(43, 44, "Magenta Angle", 75),
        Angle(44, 45, "Yellow Angle", 0),
        Angle(45, 46, "Black Angle", 45),
        WithId(Color(46, "Cyan Ink", 0, 255, 255), 47),
        WithId(Color(47, "Magenta Ink", 255, 0, 255), 48),
        WithId(Color(48, "Yellow Ink", 255, 255, 0), 49),
        WithId(Color(49, "Black Ink", 0, 0, 0), 50),
        Slider(50, 51, "Misregistration", 0, 50, 0),
        WithId(Simple(51, "", PF_Param_GROUP_END), 52),
        WithId(Simple(52, "", PF_Param_GROUP_END), 40),
    };
    return rows;
}

// Bytes of the union beyond the type's own record: untouched, so zero.
void ExpectUnionTailZero(const PF_ParamDef &d, size_t used, const std::string &where) {
    // Reading through unsigned char is the permitted way to inspect the raw bytes of any object,
    // including union members that were not written.
    const unsigned char *p = reinterpret_cast<const unsigned char *>(&d.u);
    for (size_t i = used; i < sizeof(d.u); ++i) {
        // A fatal assertion leaves only this helper, so one stray byte gives one message instead
        // of hundreds, and the caller carries on with the next row.
        ASSERT_EQ(p[i], 0) << where << ": byte " << i << " of the value union";
    }
}

// Compares what the module declared with one hand-written row: first the fields common to all
// types, then the union member selected by the row's type, then the remaining bytes of the union.
// It looks at the declared copy, not at the host's current value, so edits made through the
// parameter set do not matter here.
void ExpectDefinition(const HostParam &hp, const Row &row) {
    // Goes into every message, because one test runs all 52 rows through the same lines and the
    // line number alone would not identify the control.
    const std::string where = "position " + std::to_string(row.position) + " \"" + row.label + "\"";
    const PF_ParamDef &d = hp.declared;
    EXPECT_EQ(d.param_type, row.type) << where;
    EXPECT_STREQ(d.name, row.label) << where;
    EXPECT_EQ(d.uu.id, row.disk_id) << where;
    EXPECT_EQ(d.flags, 0) << where;
    EXPECT_EQ(d.ui_flags, 0) << where;
    EXPECT_EQ(d.ui_width, 0) << where;
    EXPECT_EQ(d.ui_height, 0) << where;
    EXPECT_EQ(d.unused, 0) << where;
    switch (row.type) {
    case PF_Param_SLIDER:
        EXPECT_EQ(d.u.sd.valid_min, row.valid_min) << where;
        EXPECT_EQ(d.u.sd.valid_max, row.valid_max) << where;
        EXPECT_EQ(d.u.sd.slider_min, row.slider_min) << where;
        EXPECT_EQ(d.u.sd.slider_max, row.slider_max) << where;
        EXPECT_EQ(d.u.sd.dephault, row.dephault) << where;
        EXPECT_EQ(d.u.sd.value, row.dephault) << where;
        for (size_t i = 0; i < sizeof(d.u.sd.value_str); ++i) EXPECT_EQ(d.u.sd.value_str[i], 0) << where;
        for (size_t i = 0; i < sizeof(d.u.sd.value_desc); ++i) EXPECT_EQ(d.u.sd.value_desc[i], 0) << where;
        ExpectUnionTailZero(d, sizeof(PF_SliderDef), where);
        break;
    case PF_Param_POPUP:
        EXPECT_EQ(d.u.pd.num_choices, row.num_choices) << where;
        EXPECT_EQ(d.u.pd.dephault, row.dephault) << where;
        EXPECT_EQ(d.u.pd.value, row.dephault) << where;
        // Stops this row on a null pointer before the text is compared; the rows after it are
        // still checked.
        ASSERT_NE(d.u.pd.u.namesptr, nullptr) << where;
        EXPECT_STREQ(d.u.pd.u.namesptr, row.choices) << where;
        // The host's own split of the bar-separated string must yield as many names as the module
        // announced, which catches a count that was not updated with the list.
        EXPECT_EQ(hp.choices.size(), static_cast<size_t>(row.num_choices)) << where;
        ExpectUnionTailZero(d, sizeof(PF_PopupDef), where);
        break;
    case PF_Param_CHECKBOX:
        EXPECT_EQ(d.u.bd.value, 0) << where;
        EXPECT_EQ(d.u.bd.dephault, 0) << where;
        EXPECT_EQ(d.u.bd.reserved, 0) << where;
        EXPECT_EQ(d.u.bd.reserved1, 0) << where;
        ASSERT_NE(d.u.bd.u.nameptr, nullptr) << where;
        EXPECT_STREQ(d.u.bd.u.nameptr, "") << where;
        ExpectUnionTailZero(d, sizeof(PF_CheckBoxDef), where);
        break;
    case PF_Param_ANGLE:
        // Value and default in whole degrees; the unused range zero.
        EXPECT_EQ(d.u.ad.value, row.dephault * 65536) << where;
        EXPECT_EQ(d.u.ad.dephault, row.dephault * 65536) << where;
        // The record's used part ends where valid_min starts, so the range fields are covered by
        // the zero check together with the bytes behind the record.
        ExpectUnionTailZero(d, offsetof(PF_AngleDef, valid_min), where);
        break;
    case PF_Param_POINT:
        EXPECT_EQ(d.u.td.restrict_bounds, FALSE) << where;
        EXPECT_EQ(d.u.td.x_value, row.point_x * 65536) << where;
        EXPECT_EQ(d.u.td.y_value, row.point_y * 65536) << where;
        EXPECT_EQ(d.u.td.x_dephault, row.point_x * 65536) << where;
        EXPECT_EQ(d.u.td.y_dephault, row.point_y * 65536) << where;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(d.u.td.reserved[i], 0) << where;
        ExpectUnionTailZero(d, sizeof(PF_PointDef), where);
        break;
    case PF_Param_COLOR:
        EXPECT_EQ(d.u.cd.value.alpha, 255) << where;
        EXPECT_EQ(d.u.cd.value.red, row.red) << where;
        EXPECT_EQ(d.u.cd.value.green, row.green) << where;
        EXPECT_EQ(d.u.cd.value.blue, row.blue) << where;
        // The alpha of 255 is covered too, since whole pixels are compared: default and starting
        // value must be identical.
        EXPECT_EQ(0, std::memcmp(&d.u.cd.dephault, &d.u.cd.value, sizeof(PF_Pixel))) << where;
        ExpectUnionTailZero(d, sizeof(PF_ColorDef), where);
        break;
    default:  // group markers: a name only
        // With zero bytes in use, the whole union has to be zero.
        ExpectUnionTailZero(d, 0, where);
        break;
    }
}

TEST(ParamSet, EveryDefinitionWithEveryField) {
    auto host = hosttest::LoadModule();
    // Starts from a loaded module on which setup has not yet run, so that the setup command itself
    // can be recorded and examined.
    PF_OutData before{};
    CommandRecord r = host->ParamsSetup(before);
    ASSERT_EQ(r.err, PF_Err_NONE);
    // 52 added controls plus the input layer, which the host owns and the module must count
    // without adding it.
    EXPECT_EQ(r.out_data.num_params, 53);
    const simhost::ParamSet &set = host->params();
    ASSERT_EQ(set.size(), 53);
    ASSERT_EQ(Table().size(), 52u);
    for (const Row &row : Table()) ExpectDefinition(set[row.position], row);

    // Each added once, appended (index -1), with nothing else asked.
    EXPECT_EQ(r.calls.size(), 52u);
    for (const simhost::CallRecord &c : r.calls) {
        EXPECT_EQ(c.call, Call::kAddParam);
        EXPECT_EQ(c.index, -1);
    }
    // Setup must also hand back whatever it obtained from the host along the way.
    EXPECT_TRUE(r.Balanced()) << r.BalanceReport();
}

TEST(ParamSet, PopupChoicesSplitOneBased) {
    auto host = hosttest::StartedModule();
    // The vector counts from 0 while the popup value counts from 1, so value 5, Star 2, is found
    // at choices[4].
    const HostParam &shape = host->params()[1];
    ASSERT_EQ(shape.choices.size(), 10u);
    EXPECT_EQ(shape.choices[0], "Circle");
    EXPECT_EQ(shape.choices[4], "Star 2");
    EXPECT_EQ(shape.choices[9], "Heart");
    const HostParam &mixed = host->params()[25];
    ASSERT_EQ(mixed.choices.size(), 11u);
    EXPECT_EQ(mixed.choices[0], "None");
    EXPECT_EQ(mixed.choices[10], "Heart");
}

TEST(ParamSet, DiskIdsOfPositions31To36AreSwappedInThrees) {
    auto host = hosttest::StartedModule();
    const simhost::ParamSet &set = host->params();
    // Pairs of position and disk id. Positions 31 to 33 carry 34 to 36 and positions 34 to 36
    // carry 31 to 33; renumbering either half would send saved values to the wrong control.
    const std::pair<int, int> swapped[] = {{31, 34}, {32, 35}, {33, 36}, {34, 31}, {35, 32}, {36, 33}};
    for (auto [pos, id] : swapped) {
        EXPECT_EQ(set[pos].DiskIdOf(), id) << "position " << pos;
        // Checks the opposite direction as well, so the two lookups are shown to be inverses for
        // these six.
        EXPECT_EQ(set.PositionOf(DiskId(id)), pos) << "disk id " << id;
    }
    EXPECT_EQ(set.PositionOf(DiskId(34)), set.PositionOf("Pre Exposure"));
    EXPECT_EQ(set.PositionOf(DiskId(31)), set.PositionOf("Wave Amount"));
    // Every other original control keeps its position as its disk id.
    for (int pos = 1; pos <= 39; ++pos) {
        // The six swapped positions were covered above; the other 33 must map to themselves.
        if (pos >= 31 && pos <= 36) continue;
        EXPECT_EQ(set[pos].DiskIdOf(), pos);
    }
}

TEST(ParamSet, ValuesSavedByDiskIdReopenOnTheSameLabels) {
    // A project stores values under disk ids; a fresh instance reads them
    // back by disk id, and each lands on the control of the same label.
    const std::map<std::string, A_long> edited = {
        {"Pre Exposure", -40}, {"Shadow Detail", 11}, {"Highlight Detail", 22},
        {"Wave Amount", 33},   {"Wave Scale", 444},   {"Grain", 55}};
    // Six distinct values are used so that any exchange between controls shows up in the final
    // comparison.
    auto saving = hosttest::StartedModule();
    for (const auto &[label, v] : edited) saving->params().SetValue(label, v);
    std::map<A_long, A_long> saved;  // disk id -> value
    for (int pos = 31; pos <= 36; ++pos) {
        // Read by position but keyed by disk id: position 31 holds Pre Exposure, so its -40 is
        // stored under 34.
        saved[saving->params()[pos].DiskIdOf()] = saving->params().Value(Pos(pos));
    }

    auto reopening = hosttest::StartedModule();
    // DiskId selects the lookup by saved number. Taken as a position, 34 would put the -40 on Wave
    // Amount instead of Pre Exposure.
    for (const auto &[id, v] : saved) reopening->params().SetValue(DiskId(id), v);
    for (const auto &[label, v] : edited) {
        EXPECT_EQ(reopening->params().Value(label), v) << label;
    }
}

// The n-th add is refused with a chosen error, and setup must return that same error, make no
// further add and leave num_params alone.
TEST(ParamSet, RefusedAddStopsSetupAndLeavesNumParams) {
    struct Case {
        int n;
        PF_Err err;
    };
    // Covers the first add, two in the middle and the very last one. The unnamed code 1234 shows
    // that the error is passed through as it is rather than mapped to a known one.
    const Case cases[] = {{1, PF_Err_OUT_OF_MEMORY},
                          {17, PF_Err_INTERNAL_STRUCT_DAMAGED},
                          {31, PF_Err_BAD_CALLBACK_PARAM},
                          {52, 1234}};
    for (const Case &c : cases) {
        auto host = hosttest::LoadModule();
        host->faults.add_param = simhost::Refusal{c.n, c.err};
        PF_OutData before{};
        // A marker value that setup would never produce: finding 7 afterwards proves the count was
        // not written, even when 51 of the 52 adds had succeeded.
        before.num_params = 7;
        CommandRecord r = host->ParamsSetup(before);
        EXPECT_EQ(r.err, c.err) << "refusing add " << c.n;
        EXPECT_EQ(r.out_data.num_params, 7) << "refusing add " << c.n;
        // No add after the refused one.
        EXPECT_EQ(r.Count(Call::kAddParam), static_cast<size_t>(c.n)) << "refusing add " << c.n;
        // The input layer plus the n - 1 accepted controls: refusing add 17 leaves 16 controls and
        // slot 0, 17 in all.
        EXPECT_EQ(host->params().size(), c.n) << "refusing add " << c.n;
        EXPECT_TRUE(r.Balanced()) << r.BalanceReport();
    }
}

// Each value is written through one kind of key and read through another, which shows that label,
// position and disk id reach the same stored value.
TEST(ParamSet, HostValuesStartAtDefaultsAndSetByLabelPositionOrDiskId) {
    auto host = hosttest::StartedModule();
    simhost::ParamSet &set = host->params();
    EXPECT_EQ(set.Value("Cell Size"), 24);
    set.SetValue("Cell Size", 30);
    EXPECT_EQ(set.Value(Pos(2)), 30);
    set.SetValue(Pos(2), 31);
    EXPECT_EQ(set.Value(DiskId(2)), 31);
    set.SetValue(DiskId(2), 32);
    EXPECT_EQ(set.Value("Cell Size"), 32);
    set.SetPoint("Gradient End", 100.5, -3);
    // Points are held in 16.16 fixed point: 100.5 becomes 100 * 65536 plus half of 65536.
    EXPECT_EQ(set.Def("Gradient End").u.td.x_value, 100 * 65536 + 32768);
    EXPECT_EQ(set.Def("Gradient End").u.td.y_value, -3 * 65536);
    set.SetAngle("Rotation", -12.5);
    // The minus sign applies to the whole sum: -12.5 degrees is -819200, not -12 * 65536 + 32768.
    EXPECT_EQ(set.Value("Rotation"), -(12 * 65536 + 32768));
    // The declared default is unchanged by value edits.
    EXPECT_EQ(set[2].declared.u.sd.value, 24);
    set.ResetToDefaults();
    EXPECT_EQ(set.Value("Cell Size"), 24);
    EXPECT_THROW(set.Value("No Such Control"), simhost::HostError);
    // A point has no single number to set, so the type mismatch throws instead of overwriting part
    // of the value.
    EXPECT_THROW(set.SetValue("Gradient End", 1), simhost::HostError);
    // Find reports a miss as -1, whereas Value throws for an unknown label. Ids in the table begin
    // at 1, so 0 matches nothing.
    EXPECT_EQ(set.Find(DiskId(0)), -1);
    EXPECT_EQ(set.Find(""), -1);  // the unnamed group ends are not controls
}

}  // namespace
