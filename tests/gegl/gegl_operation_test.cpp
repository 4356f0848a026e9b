// The operation through GEGL's API in this process: its keys, its
// properties against the controls `dotweaver params --json` lists, hostile
// property values, and renders of pieces and reduced levels of a picture.
#include <cmath>
#include <limits>
#include <map>

#include <nlohmann/json.hpp>

#include "gegl/GeglSupport.h"

namespace {

using gegltest::Kebab;

using gegltest::Picture;
using json = nlohmann::json;

json ParamsJson() {
    gegltest::TempDir dir("params");
    const gegltest::Outcome o = gegltest::Shell(
        gegltest::Quote(DOTWEAVER_CLI_PATH) + std::string(" params --json"), dir.path());
    EXPECT_EQ(o.code, 0) << o.err;
    return json::parse(o.out);
}

std::map<std::string, GParamSpec *> OperationProperties() {
    gegltest::StartGegl();
    guint n = 0;
    GParamSpec **specs = gegl_operation_list_properties(gegltest::kOperation, &n);
    std::map<std::string, GParamSpec *> all;
    for (guint i = 0; i < n; ++i) all[g_param_spec_get_name(specs[i])] = specs[i];
    g_free(specs);
    return all;
}

GValue DefaultOf(GParamSpec *spec) {
    GValue v = G_VALUE_INIT;
    g_value_init(&v, G_PARAM_SPEC_VALUE_TYPE(spec));
    g_param_value_set_default(spec, &v);
    return v;
}

TEST(GeglOperation, IsFoundByItsKeysAndSearchingHalftone) {
    gegltest::StartGegl();
    ASSERT_TRUE(gegl_has_operation(gegltest::kOperation))
        << "the module in " << DOTWEAVER_GEGL_MODULE << " did not load";
    const char *title = gegl_operation_get_key(gegltest::kOperation, "title");
    const char *categories = gegl_operation_get_key(gegltest::kOperation, "categories");
    const char *description = gegl_operation_get_key(gegltest::kOperation, "description");
    ASSERT_NE(title, nullptr);
    ASSERT_NE(categories, nullptr);
    ASSERT_NE(description, nullptr);
    EXPECT_NE(std::string(title).find("Halftone"), std::string::npos);
    EXPECT_NE(std::string(categories).find("artistic"), std::string::npos);
    EXPECT_NE(std::string(description).find("alftone"), std::string::npos);
}

// Every value control of the command is a property of its type, range,
// default and choices; the operation has no property of its own besides.
TEST(GeglOperation, PropertiesAreTheCommandsControls) {
    std::map<std::string, GParamSpec *> props = OperationProperties();
    ASSERT_FALSE(props.empty());
    size_t checked = 0;
    for (const json &p : ParamsJson()) {
        const std::string type = p["type"];
        if (type == "layer" || type == "group_start" || type == "group_end") continue;
        const std::string label = p["label"];
        const std::string name = Kebab(label);
        SCOPED_TRACE(label);
        std::vector<std::string> names = {name};
        if (type == "point") names = {name + "-x", name + "-y"};
        for (size_t axis = 0; axis < names.size(); ++axis) {
            auto found = props.find(names[axis]);
            ASSERT_NE(found, props.end()) << "no property " << names[axis];
            GParamSpec *spec = found->second;
            ++checked;
            props.erase(found);
            EXPECT_TRUE(spec->flags & G_PARAM_WRITABLE);
            GValue dflt = DefaultOf(spec);
            if (type == "slider") {
                ASSERT_TRUE(GEGL_IS_PARAM_SPEC_INT(spec));
                const GParamSpecInt *range = G_PARAM_SPEC_INT(spec);
                const GeglParamSpecInt *ui = GEGL_PARAM_SPEC_INT(spec);
                EXPECT_EQ(range->minimum, p["valid_min"].get<int>());
                EXPECT_EQ(range->maximum, p["valid_max"].get<int>());
                EXPECT_EQ(ui->ui_minimum, p["slider_min"].get<int>());
                EXPECT_EQ(ui->ui_maximum, p["slider_max"].get<int>());
                EXPECT_EQ(g_value_get_int(&dflt), p["default"].get<int>());
            } else if (type == "popup") {
                ASSERT_TRUE(G_IS_PARAM_SPEC_ENUM(spec));
                GEnumClass *e = G_PARAM_SPEC_ENUM(spec)->enum_class;
                const std::vector<std::string> choices = p["choices"];
                ASSERT_EQ(e->n_values, choices.size());
                for (size_t i = 0; i < choices.size(); ++i) {
                    GEnumValue *v = g_enum_get_value(e, int(i + 1));
                    ASSERT_NE(v, nullptr) << "choice " << i + 1;
                    EXPECT_EQ(v->value_name, choices[i]);
                    EXPECT_EQ(v->value_nick, Kebab(choices[i]));
                }
                EXPECT_EQ(g_value_get_enum(&dflt), p["default"].get<int>());
            } else if (type == "checkbox") {
                ASSERT_TRUE(G_IS_PARAM_SPEC_BOOLEAN(spec));
                EXPECT_EQ(g_value_get_boolean(&dflt) ? 1 : 0, p["default"].get<int>());
            } else if (type == "angle") {
                ASSERT_TRUE(GEGL_IS_PARAM_SPEC_DOUBLE(spec));
                EXPECT_STREQ(gegl_param_spec_get_property_key(spec, "unit"), "degree");
                EXPECT_EQ(g_value_get_double(&dflt), p["default"].get<double>());
            } else if (type == "point") {
                ASSERT_TRUE(GEGL_IS_PARAM_SPEC_DOUBLE(spec));
                EXPECT_STREQ(gegl_param_spec_get_property_key(spec, "unit"), "pixel-coordinate");
                EXPECT_STREQ(gegl_param_spec_get_property_key(spec, "axis"), axis ? "y" : "x");
                EXPECT_EQ(g_value_get_double(&dflt), p["default"][axis].get<double>());
            } else if (type == "color") {
                ASSERT_TRUE(GEGL_IS_PARAM_SPEC_COLOR(spec));
                GeglColor *c = GEGL_COLOR(g_value_get_object(&dflt));
                ASSERT_NE(c, nullptr);
                guint8 rgb[3];
                gegl_color_get_pixel(c, babl_format("R'G'B' u8"), rgb);
                for (int k = 0; k < 3; ++k) EXPECT_EQ(rgb[k], p["default"][k].get<int>());
            } else {
                ADD_FAILURE() << "control type " << type << " has no property form";
            }
            g_value_unset(&dflt);
        }
    }
    EXPECT_GT(checked, 30u);
    for (const auto &left : props) ADD_FAILURE() << "property " << left.first << " is no control";
}

// A node rendering a picture: buffer-source -> the operation.
class Render {
public:
    explicit Render(const Picture &p) {
        gegltest::StartGegl();
        buffer_ = gegltest::ToBuffer(p);
        graph_ = gegl_node_new();
        src_ = gegl_node_new_child(graph_, "operation", "gegl:buffer-source", "buffer", buffer_,
                                   nullptr);
        op_ = gegl_node_new_child(graph_, "operation", gegltest::kOperation, nullptr);
        gegl_node_link(src_, op_);
        width_ = p.width;
        height_ = p.height;
    }
    ~Render() {
        g_object_unref(graph_);
        g_object_unref(buffer_);
    }
    GeglNode *op() { return op_; }
    // Writes `p` into the source buffer, as a painting host does.
    void Replace(const Picture &p) {
        const GeglRectangle r = {0, 0, p.width, p.height};
        gegl_buffer_set(buffer_, &r, 0, gegltest::FloatFormat(), p.rgba.data(), GEGL_AUTO_ROWSTRIDE);
    }
    GObject *operation() {
        GeglOperation *o = nullptr;
        g_object_get(op_, "gegl-operation", &o, nullptr);
        if (o) g_object_unref(o);  // the node keeps it
        return G_OBJECT(o);
    }
    // The rectangle at `scale` blitted from the operation's output.
    Picture Blit(const GeglRectangle &r, double scale = 1.0) {
        Picture p;
        p.width = r.width;
        p.height = r.height;
        p.rgba.resize(size_t(r.width) * r.height * 4);
        gegl_node_blit(op_, scale, &r, gegltest::FloatFormat(), p.rgba.data(),
                       GEGL_AUTO_ROWSTRIDE, GEGL_BLIT_DEFAULT);
        return p;
    }
    Picture Whole() { return Blit({0, 0, width_, height_}); }

private:
    GeglBuffer *buffer_;
    GeglNode *graph_, *src_, *op_;
    int width_, height_;
};

Picture Crop(const Picture &p, const GeglRectangle &r) {
    Picture c;
    c.width = r.width;
    c.height = r.height;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x)
            for (int k = 0; k < 4; ++k) c.rgba.push_back(p.rgba[(size_t(y) * p.width + x) * 4 + k]);
    return c;
}

// Pieces asked for on their own, by a fresh node each (no cache shared with
// the whole render), equal the same pixels of the whole picture.
TEST(GeglOperation, APieceEqualsTheWholeFramesPixels) {
    const Picture source = gegltest::TestPicture(157, 91, true);
    Picture whole;
    {
        Render r(source);
        gegl_node_set(r.op(), "cell-size", 9, "color-scheme", 3, "wave-amount", 40, nullptr);
        whole = r.Whole();
    }
    const GeglRectangle pieces[] = {{0, 0, 1, 1},    {50, 20, 13, 7}, {100, 60, 57, 31},
                                    {156, 90, 1, 1}, {0, 45, 157, 1}, {77, 0, 1, 91}};
    for (const GeglRectangle &piece : pieces) {
        SCOPED_TRACE(std::to_string(piece.x) + "," + std::to_string(piece.y));
        Render r(source);
        gegl_node_set(r.op(), "cell-size", 9, "color-scheme", 3, "wave-amount", 40, nullptr);
        const Picture got = r.Blit(piece);
        const Picture want = Crop(whole, piece);
        const long diff = gegltest::FirstDifference(want, got);
        EXPECT_EQ(diff, -1) << gegltest::Describe(want, got, diff);
    }
}

// The operation serves chunks from the frame it keeps: a changed input or
// setting renders again, equal to a fresh node's render (asked for piece by
// piece, so that the kept frame is what answers).
TEST(GeglOperation, AChangedInputOrSettingRendersAgain) {
    const Picture first = gegltest::TestPicture(96, 64, false);
    Picture second = first;
    for (size_t i = 0; i < second.rgba.size(); i += 4) second.rgba[i] = 1.0f - second.rgba[i];
    auto fresh = [](const Picture &source, int cell) {
        Render r(source);
        gegl_node_set(r.op(), "cell-size", cell, nullptr);
        return r.Whole();
    };
    auto pieces = [](Render &r) {
        Picture whole = r.Whole();
        const Picture top = r.Blit({0, 0, 96, 32}), bottom = r.Blit({0, 32, 96, 32});
        EXPECT_EQ(gegltest::FirstDifference(Crop(whole, {0, 0, 96, 32}), top), -1);
        EXPECT_EQ(gegltest::FirstDifference(Crop(whole, {0, 32, 96, 32}), bottom), -1);
        return whole;
    };
    Render r(first);
    gegl_node_set(r.op(), "cell-size", 8, nullptr);
    EXPECT_EQ(gegltest::FirstDifference(pieces(r), fresh(first, 8)), -1);
    r.Replace(second);
    const Picture after_paint = pieces(r);
    EXPECT_NE(gegltest::FirstDifference(after_paint, fresh(first, 8)), -1) << "served the old frame";
    EXPECT_EQ(gegltest::FirstDifference(after_paint, fresh(second, 8)), -1);
    gegl_node_set(r.op(), "cell-size", 13, nullptr);
    EXPECT_EQ(gegltest::FirstDifference(pieces(r), fresh(second, 13)), -1);
}

// Out-of-range numbers, NaN, unknown choices and a missing colour, through
// GObject's property API (which validates) and straight into the class's
// own setter (which must hold on its own): nothing crashes, values are
// clamped or kept, and the render goes on.
TEST(GeglOperation, HostileValuesAreClampedOrRefused) {
    const Picture source = gegltest::TestPicture(64, 48, false);
    Picture defaults;
    {
        Render r(source);
        defaults = r.Whole();
    }
    Render r(source);
    GObject *op = r.operation();
    ASSERT_NE(op, nullptr);
    GObjectClass *klass = G_OBJECT_GET_CLASS(op);
    auto set_directly = [&](const char *name, const GValue *v) {
        GParamSpec *spec = g_object_class_find_property(klass, name);
        ASSERT_NE(spec, nullptr) << name;
        klass->set_property(op, spec->param_id, v, spec);
    };

    // Through the property API: refused by GLib's validation, values kept.
    gegl_node_set(r.op(), "cell-size", 100000, "dot-scale", -5, nullptr);
    gegl_node_set(r.op(), "rotation", std::numeric_limits<double>::quiet_NaN(), nullptr);
    gegl_node_set(r.op(), "gradient-end-x", std::numeric_limits<double>::infinity(), nullptr);
    gegl_node_set(r.op(), "shape", 77, "color-scheme", -1, nullptr);
    int cell = 0, shape = 0;
    double rotation = 1;
    gegl_node_get(r.op(), "cell-size", &cell, "shape", &shape, "rotation", &rotation, nullptr);
    EXPECT_EQ(cell, 24);
    EXPECT_EQ(shape, 1);
    EXPECT_EQ(rotation, 0.0);

    // Straight into the setter: numbers clamped, the rest refused.
    GValue v = G_VALUE_INIT;
    g_value_init(&v, G_TYPE_INT);
    g_value_set_int(&v, 100000);
    set_directly("cell-size", &v);
    g_value_set_int(&v, std::numeric_limits<int>::min());
    set_directly("offset-x", &v);
    g_value_unset(&v);
    g_value_init(&v, G_TYPE_DOUBLE);
    g_value_set_double(&v, std::numeric_limits<double>::quiet_NaN());
    set_directly("rotation", &v);
    set_directly("gradient-start-y", &v);
    g_value_set_double(&v, 1e300);
    set_directly("gradient-end-x", &v);
    g_value_unset(&v);
    g_value_init(&v, G_PARAM_SPEC_VALUE_TYPE(g_object_class_find_property(klass, "shape")));
    g_value_set_enum(&v, 9999);
    set_directly("shape", &v);
    g_value_set_enum(&v, 0);
    set_directly("shape", &v);
    g_value_unset(&v);
    g_value_init(&v, GEGL_TYPE_COLOR);
    g_value_set_object(&v, nullptr);
    set_directly("start-color", &v);
    g_value_unset(&v);

    int offset_x = 0;
    double end_x = 0, start_y = -1;
    gegl_node_get(r.op(), "cell-size", &cell, "offset-x", &offset_x, "shape", &shape, "rotation",
                  &rotation, "gradient-end-x", &end_x, "gradient-start-y", &start_y, nullptr);
    EXPECT_EQ(cell, 300);
    EXPECT_EQ(offset_x, -2000);
    EXPECT_EQ(shape, 1);
    EXPECT_EQ(rotation, 0.0);
    EXPECT_EQ(end_x, 32767.0);
    EXPECT_EQ(start_y, 0.0);

    const Picture clamped = r.Whole();
    ASSERT_EQ(clamped.width, source.width);
    for (float f : clamped.rgba) ASSERT_TRUE(std::isfinite(f));
    EXPECT_NE(gegltest::FirstDifference(clamped, defaults), -1) << "cell size 300 changed nothing";

    // Back to the defaults of what was changed: the default render again.
    gegl_node_set(r.op(), "cell-size", 24, "offset-x", 0, "gradient-end-x", 1920.0, nullptr);
    const Picture back = r.Whole();
    const long diff = gegltest::FirstDifference(defaults, back);
    EXPECT_EQ(diff, -1) << gegltest::Describe(defaults, back, diff);
}

// A reduced level (a zoomed-out preview, with GEGL's mipmap rendering on as
// in GIMP) renders the level's picture with the plug-in's downsample factor:
// the cells keep their size relative to the picture. Asked again, the same
// level gives the same pixels.
TEST(GeglOperation, ReducedLevelRendersAtTheDownsampleFactor) {
    const Picture source = gegltest::TestPicture(128, 96, false);
    Picture full;
    {
        Render r(source);
        gegl_node_set(r.op(), "cell-size", 16, nullptr);
        full = r.Whole();
    }
    g_object_set(gegl_config(), "mipmap-rendering", TRUE, nullptr);
    Picture half, again;
    for (Picture *p : {&half, &again}) {
        Render r(source);
        gegl_node_set(r.op(), "cell-size", 16, nullptr);
        *p = r.Blit({0, 0, 64, 48}, 0.5);
    }
    g_object_set(gegl_config(), "mipmap-rendering", FALSE, nullptr);
    EXPECT_EQ(gegltest::FirstDifference(half, again), -1);
    for (float f : half.rgba) ASSERT_TRUE(std::isfinite(f));
    // The half-size preview is close to the full render shrunk: compare the
    // mean of each 2x2 block of the full render, over the whole picture.
    double total = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            for (int k = 0; k < 3; ++k) {
                double mean = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx)
                        mean += full.rgba[((size_t(2 * y + dy)) * 128 + 2 * x + dx) * 4 + k];
                total += std::fabs(mean / 4 - half.rgba[(size_t(y) * 64 + x) * 4 + k]);
            }
    EXPECT_LT(total / (64 * 48 * 3), 0.12) << "the preview does not look like the render";
}

}  // namespace
