// The frame's screens as ink layers of outlines (VectorScene.h).
#include "vector-module/VectorScene.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "halftone/CellLattice.h"
#include "halftone/HalftoneFormulas.h"
#include "halftone/ShapeKind.h"
#include "halftone/Shapes.h"
#include "plugin/ReadInfoFromParams.h"
#include "render/PrepareRenderContext.h"

namespace dwcli {

namespace {

using dwcore::OutlinePoint;
using dwcore::OutlineRing;
using dwcore::RenderContext;

// The frame's constants for these controls and this source (none: only the
// settings' own constants are read).
void PrepareContext(PF_ParamDef **params, const PF_EffectWorld *world, PF_PixelFormat format,
                    RenderContext *ctx) {
    // Zeroed first, so a field that nothing below fills reads as 0 or null. PrepareRenderContext
    // comes last because it works out the frame's constants from the settings, source and format
    // put in place before it.
    std::memset(ctx, 0, sizeof(*ctx));
    ReadInfoFromParams(&ctx->settings, params);
    ctx->input_world = world;
    ctx->pixel_format = format;
    // Full size on both axes, so lengths in the context are in source pixels, the unit the scene
    // is drawn in.
    ctx->downsample_x = ctx->downsample_y = 1.0f;
    dwcore::PrepareRenderContext(ctx);
}

// The screens a frame draws, in drawing order.
std::vector<int> ScreensOf(const RenderContext &ctx) {
    // A screen's position in this list is the plate number of a request; the value is the screen
    // number that InkName, InkColour and the shift tables go by. In RGB, plate 0 is therefore
    // screen 1, the red one.
    if (ctx.is_rgb) return {1, 2, 3};
    if (ctx.is_cmyk) {
        return {dwcore::kScreenCyan, dwcore::kScreenMagenta, dwcore::kScreenYellow,
                dwcore::kScreenBlack};
    }
    return {0};
}

// Takes a fraction and keeps one decimal of the percentage: 0.4567 becomes 457 tenths and reads
// "45.7 %". %g drops a needless ".0", so 0.5 reads "50 %".
std::string Percent(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g %%", std::round(v * 1000.0f) / 10.0f);
    return buf;
}

// Cuts a ring to the square |x|, |y| <= half about the origin, one side at a
// time (the square is convex, so a ring of any shape is cut right).
OutlineRing ClipToSquare(const OutlineRing &ring, float half) {
    // Each pass cuts what the pass before left, in the order x <= half, x >= -half, y <= half, y
    // >= -half. The sign turns the two lower limits into the same test as the upper ones.
    OutlineRing out = ring;
    for (int side = 0; side < 4; ++side) {
        const int axis = side / 2;
        const float sign = side % 2 ? -1.0f : 1.0f;
        auto inside = [&](const OutlinePoint &p) { return sign * (axis ? p.y : p.x) <= half; };
        OutlineRing in;
        in.swap(out);
        for (size_t k = 0; k < in.size(); ++k) {
            const OutlinePoint &a = in[k];
            const OutlinePoint &b = in[(k + 1) % in.size()];
            const bool ia = inside(a), ib = inside(b);
            if (ia) out.push_back(a);
            // One end is inside and the other outside, so the edge crosses this side and bv - av
            // is not zero. From x = 0 to x = 4 with half = 3, t is 0.75 and the new corner lies at
            // x = 3. It goes in after a, which keeps the ring's direction.
            if (ia != ib) {
                const float av = axis ? a.y : a.x, bv = axis ? b.y : b.x;
                const float t = (sign * half - av) / (bv - av);
                out.push_back({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)});
            }
        }
        // The ring lies wholly beyond this side, so nothing is left for the other sides. The
        // caller gets an empty ring and must skip it.
        if (out.empty()) break;
    }
    return out;
}

// A ring at lattice offset (u, v) moved to the image: through the wave cut
// into short pieces first. False when the wave folds the screen there.
bool RingToImage(const RenderContext *ctx, int screen, const OutlineRing &ring, float u, float v,
                 std::vector<OutlinePoint> *out) {
    out->clear();
    out->reserve(ring.size());
    for (size_t k = 0; k < ring.size(); ++k) {
        const OutlinePoint &a = ring[k];
        const OutlinePoint &b = ring[(k + 1) % ring.size()];
        // One piece moves just the corner a, and the edge to the next corner stays straight. Under
        // the wave, an edge of 1.2 pixels gives ceil(1.2 / 0.5) = 3 pieces of 0.4. An edge of no
        // length gives 0, raised to 1 so that its corner is kept; the upper limit bounds the
        // points one edge can add.
        int pieces = 1;
        if (ctx->use_wave) {
            const float len = std::hypot(b.x - a.x, b.y - a.y);
            pieces = (int)std::ceil(len / kWaveSegment);
            if (pieces < 1) pieces = 1;
            if (pieces > 4096) pieces = 4096;
        }
        for (int m = 0; m < pieces; ++m) {
            // t stops short of 1: b is the first point of the next edge, and writing it here too
            // would double it.
            const float t = (float)m / (float)pieces;
            OutlinePoint p;
            if (!dwcore::LatticeToImage(ctx, screen, u + a.x + t * (b.x - a.x),
                                        v + a.y + t * (b.y - a.y), kWaveTolerance, &p.x, &p.y)) {
                // The points moved so far stay in out, so a caller must drop them when this
                // returns false.
                return false;
            }
            out->push_back(p);
        }
    }
    return true;
}

constexpr float kPi = 3.14159265f;

// Grows rings about the cell centre so that their area gains `extra`.
void GrowRings(float extra, std::vector<OutlineRing> *rings) {
    // The signed area of all rings together, summed edge by edge: a ring that runs the other way
    // round, such as a hole, takes its area away. Doubles keep the small differences of products
    // exact enough.
    double area = 0.0;
    for (const OutlineRing &ring : *rings) {
        for (size_t k = 0; k < ring.size(); ++k) {
            const OutlinePoint &p = ring[k];
            const OutlinePoint &q = ring[(k + 1) % ring.size()];
            area += 0.5 * ((double)p.x * q.y - (double)q.x * p.y);
        }
    }
    // Without a positive area there is nothing to scale and the division below would fail, so the
    // rings stay as they are; the negated test catches NaN as well.
    if (!(area > 0.0)) return;
    // Area grows with the square of the scale. An area of 4 that gains 5 gives k = sqrt(2.25) =
    // 1.5, and 4 * 2.25 = 9. The rings must still lie about the origin here, before they are moved
    // to their place in the lattice, or scaling would shift them too.
    const float k = (float)std::sqrt(1.0 + extra / area);
    for (OutlineRing &ring : *rings) {
        for (OutlinePoint &p : ring) p.x *= k, p.y *= k;
    }
}

const char *kWaveFolds =
    "the Wave folds the screen here, which a vector file cannot draw: lower Wave Amount or "
    "raise Wave Scale, or write an image file";

// Screen `screen`'s dots, one path a dot.
std::string AddDots(const RenderContext *ctx, int screen, float width, float height,
                    InkLayer *layer) {
    // Filled as first column, last column, first row, last row, with both ends included.
    int32_t range[4];
    if (!dwcore::ScreenCellRange(ctx, screen, width, height, range)) {
        return "the screen's lattice does not fit the picture (check Offset and Cell Size)";
    }
    const float clip = dwcore::CellDotClip(ctx);
    const float w = ctx->edge_width;
    std::vector<OutlineRing> rings;
    for (int32_t row = range[2]; row <= range[3]; ++row) {
        for (int32_t col = range[0]; col <= range[1]; ++col) {
            const dwcore::CellDot dot = dwcore::CellDotOf(ctx, col, row, screen);
            // Written as a negation so that a NaN radius is skipped along with zero and negative
            // ones.
            if (!(dot.radius > 0.0f)) continue;
            // How far the dot reaches from its centre, to tell whether it must be cut. A Line's
            // bar can be thicker than its radius, so the larger of the two counts.
            const float extent =
                dot.shape == dwcore::Line
                    ? std::fmax(dot.radius, dwcore::BarHalfThickness(dot.radius, w))
                    : dot.radius;
            const bool cut = extent > clip;
            // Any shape the raster does not know is drawn as a circle, as there.
            const bool is_circle = dot.shape < dwcore::Square || dot.shape > dwcore::Heart;
            // Outlines laying the ink the soft edge lays (none for the masks,
            // which have no soft edge).
            const bool mask = dot.shape == dwcore::Flower || dot.shape == dwcore::Heart;
            const float extra = mask ? 0.0f : dwcore::SoftEdgeExtraInk(dot.radius, w);
            // A circle stays a circle only if it is neither cut nor waved; otherwise it goes
            // through the polygon path below. The extra ink is added to the area: with radius 3
            // and extra / pi = 7, r is sqrt(9 + 7) = 4, the same growth GrowRings gives a polygon.
            if (is_circle && !cut && !ctx->use_wave) {
                VectorPath p;
                p.circle = true;
                dwcore::scalar::ImagePoint(ctx, dot.u, dot.v, screen, p.cx, p.cy);
                p.r = std::sqrt(dot.radius * dot.radius + extra / kPi);
                layer->paths.push_back(std::move(p));
                continue;
            }
            rings.clear();
            dwcore::ShapeOutline(dot.shape, dot.radius, w, col, row, screen, kCurveTolerance,
                                 &rings);
            // Growth comes before the cut, so that it cannot push a cut dot back out over the
            // square.
            if (extra > 0.0f) GrowRings(extra, &rings);
            for (OutlineRing &ring : rings) {
                if (cut) ring = ClipToSquare(ring, clip);
                // Fewer than three points enclose no area; a ring the cut removed entirely ends
                // here too.
                if (ring.size() < 3) continue;
                VectorPath p;
                if (!RingToImage(ctx, screen, ring, dot.u, dot.v, &p.points)) return kWaveFolds;
                layer->paths.push_back(std::move(p));
            }
        }
    }
    return "";
}

// Screen `screen`'s continuous lines, one path a lattice row.
std::string AddLines(const RenderContext *ctx, int screen, float width, float height,
                     InkLayer *layer) {
    int32_t range[4];
    if (!dwcore::ScreenCellRange(ctx, screen, width, height, range)) {
        return "the screen's lattice does not fit the picture (check Offset and Cell Size)";
    }
    const float c = ctx->cell_px;
    // The last column is included, so the line runs to its far edge: columns 0 to 9 with a cell of
    // 8 pixels span 0 to 80.
    const float u0 = (float)range[0] * c, u1 = ((float)range[1] + 1.0f) * c;
    OutlineRing ring;
    for (int32_t row = range[2]; row <= range[3]; ++row) {
        dwcore::ContinuousLineOutline(ctx, row, screen, u0, u1, kLineStep, &ring);
        VectorPath p;
        // The outline was asked for between u0 and u1, already in lattice coordinates, so no
        // offset is added.
        if (!RingToImage(ctx, screen, ring, 0.0f, 0.0f, &p.points)) return kWaveFolds;
        layer->paths.push_back(std::move(p));
    }
    return "";
}

}  // namespace

// The screen number is the index: 0 is the single B&W screen and 7 the CMYK black, hence "black"
// twice. Other numbers give "ink". The text is static and must not be freed.
const char *InkName(int screen) {
    static const char *const names[dwcore::kScreenCount] = {
        "black", "red", "green", "blue", "cyan", "magenta", "yellow", "black"};
    return screen >= 0 && screen < dwcore::kScreenCount ? names[screen] : "ink";
}

void InkColour(const RenderContext &ctx, int screen, float rgb[3]) {
    // Each screen's paper fraction multiplies the channels its ink absorbs:
    // RGB screens take one channel away; B&W and CMYK print in the inks set
    // (Black Ink for the one B&W screen).
    static const float rgb_screens[3][3] = {{0, 1, 1}, {1, 0, 1}, {1, 1, 0}};
    const int s = screen >= 0 && screen < dwcore::kScreenCount ? screen : 0;
    for (int k = 0; k < 3; ++k) {
        // CMYK screens start at 4, so cyan reads tint 0 and black, screen 7, reads tint 3, the one
        // screen 0 uses as well.
        rgb[k] = s == 0   ? ctx.ink_tints[3][k]
                 : s < 4 ? rgb_screens[s - 1][k]
                         : ctx.ink_tints[s - 4][k];
    }
}

// Needs no picture, so it can run before a source is loaded; the null world and the pixel format
// are placeholders. The tests run in order and the first that fails is reported, so further
// settings may be refused once that one is changed. An empty string means the settings can be
// drawn.
std::string VectorRefusal(PF_ParamDef **params) {
    RenderContext ctx;
    PrepareContext(params, nullptr, PF_PixelFormat_ARGB32, &ctx);
    const char *tail = ", or write an image file (PNG, TIFF, ...)";
    if (ctx.hard_mix) {
        return std::string("Blend Style Hard Mix has no vector form: set Blend Style to Normal") +
               tail;
    }
    if (ctx.mix_weight < 1.0f) {
        return "Mix " + Percent(ctx.mix_weight) +
               " (below 100 %) has no vector form: set Mix to 100" + tail;
    }
    if (ctx.use_gradient) {
        return "Gradient Amount " + Percent(ctx.gradient_weight) +
               " has no vector form: set Gradient Amount to 0" + tail;
    }
    if (ctx.use_grain) {
        return "Grain " + Percent(ctx.settings.grain) + " has no vector form: set Grain to 0" +
               tail;
    }
    // The test reads the derived strength while the message quotes the setting itself, the number
    // the user knows.
    if (ctx.black_wear_strength > 0.0f) {
        return "Black Wear " + Percent(ctx.settings.black_wear) +
               " has no vector form: set Black Wear to 0" + tail;
    }
    if (ctx.paper_tint_clamped > 0.0f) {
        return "Paper Tint " + Percent(ctx.paper_tint_clamped) +
               " has no vector form: set Paper Tint to 0" + tail;
    }
    return "";
}

// Listed in the order of ScreensOf, so an index into this list is the plate number that
// DrawPlateRaster and BuildScene take.
std::vector<std::string> VectorPlates(PF_ParamDef **params) {
    RenderContext ctx;
    PrepareContext(params, nullptr, PF_PixelFormat_ARGB32, &ctx);
    std::vector<std::string> names;
    for (int s : ScreensOf(ctx)) names.push_back(InkName(s));
    return names;
}

// The source of a request as a world, and the frame's constants over it.
static void RequestContext(const VectorRequest &request, PF_EffectWorld *world, RenderContext *ctx) {
    // The world borrows the request's pixels and the context keeps a pointer to the world, so both
    // must outlive the use of ctx.
    std::memset(world, 0, sizeof *world);
    world->data = (PF_PixelPtr)request.data;
    world->rowbytes = (A_long)request.row_bytes;
    world->width = request.width;
    world->height = request.height;
    // Depth is bits per channel: 32 and 16 have their own formats, and any other value is read as
    // 8-bit.
    const PF_PixelFormat format = request.depth == 32   ? PF_PixelFormat_ARGB128
                                  : request.depth == 16 ? PF_PixelFormat_ARGB64
                                                        : PF_PixelFormat_ARGB32;
    PrepareContext(request.params, world, format, ctx);
}

std::string DrawPlateRaster(const VectorRequest &request, std::vector<float> *paper) {
    PF_EffectWorld world;
    RenderContext ctx;
    RequestContext(request, &world, &ctx);
    const std::vector<int> screens = ScreensOf(ctx);
    // Exactly one plate is drawn here, so the negative number that means all plates to BuildScene
    // is refused. Plate 3 exists only in CMYK.
    if (request.plate < 0 || (size_t)request.plate >= screens.size()) return "no such plate";
    const int s = screens[request.plate];
    // Rows follow each other without padding: pixel (x, y) is at y * width + x.
    paper->assign((size_t)request.width * (size_t)request.height, 1.0f);
    dwcore::HalftoneCellCache cache;
    for (int32_t y = 0; y < request.height; ++y) {
        std::memset(&cache, 0, sizeof cache);  // per row, as the row renderers keep it
        float *row = paper->data() + (size_t)y * (size_t)request.width;
        for (int32_t x = 0; x < request.width; ++x) {
            row[x] = dwcore::HalftoneValue(&ctx, x, y, s, &cache);
        }
    }
    return "";
}

std::string BuildScene(const VectorRequest &request, VectorScene *scene) {
    // Asked before the scene is touched, so a refusal leaves it unchanged.
    const std::string refused = VectorRefusal(request.params);
    if (!refused.empty()) return refused;
    PF_EffectWorld world;
    RenderContext ctx;
    RequestContext(request, &world, &ctx);
    scene->width = request.width;
    scene->height = request.height;
    scene->dpi = request.dpi;
    scene->paper = !ctx.settings.transparent_bg;
    const std::vector<int> screens = ScreensOf(ctx);
    for (size_t k = 0; k < screens.size(); ++k) {
        if (request.plate >= 0 && (size_t)request.plate != k) continue;
        const int s = screens[k];
        InkLayer layer;
        layer.name = InkName(s);
        if (request.plate >= 0) {
            layer.rgb[0] = layer.rgb[1] = layer.rgb[2] = 0.0f;  // a film positive
        } else {
            InkColour(ctx, s, layer.rgb);
        }
        // With no dot radius there is no ink to outline, but the layer is still added, empty,
        // under its name.
        if (ctx.max_dot_radius > 0.0f) {
            const std::string why =
                dwcore::ContinuousLines(&ctx)
                    ? AddLines(&ctx, s, (float)request.width, (float)request.height, &layer)
                    : AddDots(&ctx, s, (float)request.width, (float)request.height, &layer);
            // The scene already holds its size and the layers of earlier screens, so the caller
            // must not write it out after an error.
            if (!why.empty()) return why;
        }
        // A misregistered plate: the screen is read at the pixel less the
        // shift, so its dots and the picture they print lie moved by it.
        const float dx = ctx.screen_shift_x[s], dy = ctx.screen_shift_y[s];
        if (dx != 0.0f || dy != 0.0f) {
            for (VectorPath &path : layer.paths) {
                // Both forms are moved without asking which one the path is: a circle has no
                // points, and a polygon is not drawn from its centre.
                path.cx += dx, path.cy += dy;
                for (dwcore::OutlinePoint &p : path.points) p.x += dx, p.y += dy;
            }
        }
        // Layers are appended, so the scene must come in without any.
        scene->layers.push_back(std::move(layer));
    }
    return "";
}

}  // namespace dwcli
