// The GEGL operation dotweaver:halftone: the render core as a GEGL filter,
// for GIMP and the gegl command.
//
// The input's bounding box is the layer: the lattice is centred on it, as on
// a host layer of that size. GEGL asks for an operation's output in chunks,
// on several threads; a chunk of the halftone depends on the whole layer's
// size and on cells reaching across chunk edges, so the operation declares
// the whole input as what any chunk needs and the whole box as the region
// rendered in one go. The operation keeps its last rendered frame (with the
// settings, box and level it was made for) and serves every further chunk
// of the same frame from it; GEGL's "invalidated" signal of the node (the
// input or a property changed) drops it, as it would clear a node cache. The
// pixels are the same at any chunk size and thread count. The frame is kept
// by the operation rather than in a GEGL node cache: a cache is a GeglBuffer
// owned by the node, and the gegl command never frees the nodes of its
// operation chain, so a cache is reported as a leaked buffer at exit. The
// memo is plain memory, freed with the operation.
//
// Pixels: R'G'B'A float in the input's own RGB space, straight alpha, as the
// effect's 32-bit float layer holds them. At a reduced level (a preview of
// a zoomed-out view) the operation renders the level's picture with the
// plug-in's downsample factor 1/2^level, so that the preview shows the
// cells at the size the full render has.
#include <cstdlib>
#include <cstring>
#include <memory>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <gegl-plugin.h>

#include "settings/DotweaverInfo.h"
#include "settings/RenderContext.h"
#include "plugin/ParamSetup.h"
#include "plugin/ParamTable.h"
#include "plugin/ReadInfoFromParams.h"
#include "render/ParallelRows.h"
#include "render/PrepareRenderContext.h"
#include "gegl/OpProperties.h"

using dwcore::DotweaverInfo;
using dwcore::PrepareRenderContext;
using dwcore::RenderContext;
using dwcore::RenderWithContext;

namespace {

struct FreeFloats {
    void operator()(float *p) const { std::free(p); }
};
using Floats = std::unique_ptr<float[], FreeFloats>;

// The last frame rendered: what it was made for, and its pixels (none after
// an invalidation).
struct FrameMemo {
    GeglRectangle whole = {0, 0, 0, 0};
    gint level = -1;
    DotweaverInfo info;
    Floats rendered;
};

struct HalftoneOp {
    GeglOperationFilter parent_instance;
    GMutex lock;
    PF_ParamDef values[kParamCount];  // by control position
    GMutex memo_lock;                 // held for a whole render
    FrameMemo *memo;
};

struct HalftoneOpClass {
    GeglOperationFilterClass parent_class;
};

GType g_halftone_type = 0;
gpointer g_parent_class = nullptr;

HalftoneOp *Self(gpointer p) { return static_cast<HalftoneOp *>(p); }

const dwgegl::PropertyInfo *PropertyById(guint id) {
    const std::vector<dwgegl::PropertyInfo> &all = dwgegl::Properties();
    return id >= 1 && id <= all.size() ? &all[id - 1] : nullptr;
}

void SetProperty(GObject *object, guint id, const GValue *value, GParamSpec *pspec) {
    const dwgegl::PropertyInfo *p = PropertyById(id);
    if (!p) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        return;
    }
    HalftoneOp *self = Self(object);
    g_mutex_lock(&self->lock);
    const bool taken = dwgegl::ValueFromGValue(*p, value, &self->values[p->position]);
    g_mutex_unlock(&self->lock);
    if (!taken && G_VALUE_HOLDS_OBJECT(value) && !g_value_get_object(value)) {
        return;  // a colour left unset at construction keeps its default
    }
    if (!taken) g_warning("dotweaver:halftone: %s: value refused, kept the previous one", p->name.c_str());
}

void GetProperty(GObject *object, guint id, GValue *value, GParamSpec *pspec) {
    const dwgegl::PropertyInfo *p = PropertyById(id);
    if (!p) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        return;
    }
    HalftoneOp *self = Self(object);
    g_mutex_lock(&self->lock);
    const PF_ParamDef def = self->values[p->position];
    g_mutex_unlock(&self->lock);
    dwgegl::ValueToGValue(*p, def, value);
}

DotweaverInfo Settings(HalftoneOp *self) {
    PF_ParamDef copy[kParamCount];
    g_mutex_lock(&self->lock);
    std::memcpy(copy, self->values, sizeof(copy));
    g_mutex_unlock(&self->lock);
    PF_ParamDef *params[kParamCount];
    for (int pos = 0; pos < kParamCount; ++pos) params[pos] = &copy[pos];
    DotweaverInfo info;
    std::memset(&info, 0, sizeof(info));
    ReadInfoFromParams(&info, params);
    return info;
}

const Babl *PixelFormat(GeglOperation *operation) {
    return babl_format_with_space("R'G'B'A float",
                                  gegl_operation_get_source_space(operation, "input"));
}

// R'G'B'A to the world's ARGB and back, as babl copies a buffer's pixels.
void RgbaToArgb(const Babl *, const char *src, char *dst, long n, void *) {
    const float *in = reinterpret_cast<const float *>(src);
    float *out = reinterpret_cast<float *>(dst);
    for (long i = 0; i < n; ++i, in += 4, out += 4) {
        const float r = in[0], g = in[1], b = in[2], a = in[3];
        out[0] = a;
        out[1] = r;
        out[2] = g;
        out[3] = b;
    }
}

void ArgbToRgba(const Babl *, const char *src, char *dst, long n, void *) {
    const float *in = reinterpret_cast<const float *>(src);
    float *out = reinterpret_cast<float *>(dst);
    for (long i = 0; i < n; ++i, in += 4, out += 4) {
        const float a = in[0], r = in[1], g = in[2], b = in[3];
        out[0] = r;
        out[1] = g;
        out[2] = b;
        out[3] = a;
    }
}

// The same pixels in the core's world order, alpha first: the input is read
// and the output written through it, so babl reorders the channels as it
// copies them, with no pass of their own.
const Babl *WorldFormat(GeglOperation *operation) {
    static const char *const kName = "dotweaver A'R'G'B' float";
    static gsize made = 0;
    if (g_once_init_enter(&made)) {
        const Babl *argb = babl_format_new(
            "name", kName, babl_model("R'G'B'A"), babl_type("float"), babl_component("A"),
            babl_component("R'"), babl_component("G'"), babl_component("B'"), nullptr);
        const Babl *rgba = babl_format("R'G'B'A float");
        babl_conversion_new(rgba, argb, "linear", RgbaToArgb, nullptr);
        babl_conversion_new(argb, rgba, "linear", ArgbToRgba, nullptr);
        g_once_init_leave(&made, 1);
    }
    return babl_format_with_space(kName, gegl_operation_get_source_space(operation, "input"));
}

void Prepare(GeglOperation *operation) {
    const Babl *format = PixelFormat(operation);
    gegl_operation_set_format(operation, "input", format);
    gegl_operation_set_format(operation, "output", format);
}

GeglRectangle InputBox(GeglOperation *operation) {
    const GeglRectangle *box = gegl_operation_source_get_bounding_box(operation, "input");
    GeglRectangle out = {0, 0, 0, 0};
    if (box) out = *box;
    return out;
}

GeglRectangle RequiredForOutput(GeglOperation *operation, const gchar *, const GeglRectangle *) {
    return InputBox(operation);
}

GeglRectangle CachedRegion(GeglOperation *operation, const GeglRectangle *) {
    return InputBox(operation);
}

GeglRectangle InvalidatedByChange(GeglOperation *operation, const gchar *, const GeglRectangle *) {
    return InputBox(operation);
}

// A rectangle of level 0 at `level`: every pixel it touches.
GeglRectangle AtLevel(const GeglRectangle &r, gint level) {
    if (level <= 0) return r;
    const gint64 s = gint64(1) << level;
    auto floor_div = [s](gint64 v) { return v >= 0 ? v / s : -((-v + s - 1) / s); };
    const gint64 x0 = floor_div(r.x), y0 = floor_div(r.y);
    const gint64 x1 = -floor_div(-(gint64(r.x) + r.width));
    const gint64 y1 = -floor_div(-(gint64(r.y) + r.height));
    GeglRectangle out = {gint(x0), gint(y0), gint(x1 - x0), gint(y1 - y0)};
    return out;
}

// A layer's float copy, left uninitialised (every pixel is written before it
// is read). Copies of a large layer are fresh memory each render, and the
// kernel maps fresh memory a page at a time on first touch; on Linux the copy
// is aligned to and asks for 2 MiB pages, a 512th of the faults.
Floats AllocateFloats(size_t count) {
    const size_t bytes = count * sizeof(float);
#if defined(__linux__)
    constexpr size_t kHugePage = size_t(2) << 20;
    if (bytes >= kHugePage) {
        void *p = nullptr;
        const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        if (posix_memalign(&p, kHugePage, rounded) != 0) return Floats(nullptr);
        madvise(p, rounded, MADV_HUGEPAGE);  // a hint: without it, ordinary pages
        return Floats(static_cast<float *>(p));
    }
#endif
    return Floats(static_cast<float *>(std::malloc(bytes)));
}

// Largest layer rendered: a world's row of bytes must fit its signed 32-bit
// row size, and both copies must be addressable.
bool Renderable(const GeglRectangle &box) {
    if (box.width <= 0 || box.height <= 0) return false;
    if (gegl_rectangle_is_infinite_plane(&box)) return false;
    if (box.width > G_MAXINT32 / 16) return false;
    const guint64 pixels = guint64(box.width) * guint64(box.height);
    return pixels <= G_MAXSIZE / 32;
}

gboolean Process(GeglOperation *operation, GeglBuffer *input, GeglBuffer *output,
                 const GeglRectangle *roi, gint level) {
    const GeglRectangle whole = AtLevel(InputBox(operation), level);
    GeglRectangle wanted;
    if (!gegl_rectangle_intersect(&wanted, roi, &whole)) return TRUE;
    if (!Renderable(whole)) {
        static gsize warned = 0;
        if (g_once_init_enter(&warned)) {
            g_warning("dotweaver:halftone: the input has no finite size that can be rendered; "
                      "passed through unchanged");
            g_once_init_leave(&warned, 1);
        }
        gegl_buffer_copy(input, &wanted, GEGL_ABYSS_NONE, output, &wanted);
        return TRUE;
    }

    const size_t pixels = size_t(whole.width) * size_t(whole.height);
    const double scale = level > 0 ? 1.0 / double(gint64(1) << level) : 1.0;
    const Babl *world_format = WorldFormat(operation);
    HalftoneOp *self = Self(operation);
    const DotweaverInfo info = Settings(self);

    g_mutex_lock(&self->memo_lock);
    FrameMemo &memo = *self->memo;
    const bool same = memo.rendered && memo.level == level &&
                      gegl_rectangle_equal(&memo.whole, &whole) &&
                      std::memcmp(&memo.info, &info, sizeof(info)) == 0;
    if (!same) {
        memo.rendered.reset();  // the old frame's memory back before the render
        Floats source = AllocateFloats(pixels * 4);
        Floats rendered = AllocateFloats(pixels * 4);
        if (!source || !rendered) {
            g_mutex_unlock(&self->memo_lock);
            g_warning("dotweaver:halftone: out of memory for %dx%d: passed through unchanged",
                      whole.width, whole.height);
            gegl_buffer_copy(input, &wanted, GEGL_ABYSS_NONE, output, &wanted);
            return TRUE;
        }
        gegl_buffer_get(input, &whole, scale, world_format, source.get(), GEGL_AUTO_ROWSTRIDE,
                        GEGL_ABYSS_NONE);

        PF_EffectWorld in_world, out_world;
        std::memset(&in_world, 0, sizeof(in_world));
        in_world.world_flags = PF_WorldFlag_DEEP;
        in_world.data = reinterpret_cast<PF_Pixel *>(source.get());
        in_world.rowbytes = whole.width * 16;
        in_world.width = whole.width;
        in_world.height = whole.height;
        out_world = in_world;
        out_world.world_flags = PF_WorldFlag_DEEP | PF_WorldFlag_WRITEABLE;
        out_world.data = reinterpret_cast<PF_Pixel *>(rendered.get());

        RenderContext ctx;
        std::memset(&ctx, 0, sizeof(ctx));
        ctx.settings = info;
        ctx.input_world = &in_world;
        ctx.output_world = &out_world;
        ctx.pixel_format = PF_PixelFormat_ARGB128;
        ctx.downsample_x = float(scale);
        ctx.downsample_y = float(scale);
        PrepareRenderContext(&ctx);
        RenderWithContext(&ctx);

        memo.whole = whole;
        memo.level = level;
        memo.info = info;
        memo.rendered = std::move(rendered);
    }
    const float *first = memo.rendered.get() +
                         (size_t(wanted.y - whole.y) * size_t(whole.width) +
                          size_t(wanted.x - whole.x)) * 4;
    gegl_buffer_set(output, &wanted, level, world_format, first, whole.width * 16);
    g_mutex_unlock(&self->memo_lock);
    return TRUE;
}

// The node's input or a property changed: the kept frame is stale.
void Invalidated(GeglNode *, GeglRectangle *, gpointer operation) {
    HalftoneOp *self = Self(operation);
    g_mutex_lock(&self->memo_lock);
    self->memo->rendered.reset();
    g_mutex_unlock(&self->memo_lock);
}

void Attach(GeglOperation *operation) {
    GEGL_OPERATION_CLASS(g_parent_class)->attach(operation);
    // Disconnected when the operation goes, should the node outlive it.
    g_signal_connect_object(operation->node, "invalidated", G_CALLBACK(Invalidated), operation,
                            GConnectFlags(0));
}

void Finalize(GObject *object) {
    HalftoneOp *self = Self(object);
    delete self->memo;
    self->memo = nullptr;
    g_mutex_clear(&self->memo_lock);
    g_mutex_clear(&self->lock);
    G_OBJECT_CLASS(g_parent_class)->finalize(object);
}

void InstanceInit(GTypeInstance *instance, gpointer) {
    HalftoneOp *self = Self(instance);
    g_mutex_init(&self->lock);
    g_mutex_init(&self->memo_lock);
    self->memo = new FrameMemo();
    std::memset(self->values, 0, sizeof(self->values));
    for (const ControlDef &spec : kControls) FillParamDefinition(spec, &self->values[spec.position]);
}

void ClassInit(gpointer klass, gpointer) {
    g_parent_class = g_type_class_peek_parent(klass);
    GObjectClass *object_class = G_OBJECT_CLASS(klass);
    GeglOperationClass *operation_class = GEGL_OPERATION_CLASS(klass);
    GeglOperationFilterClass *filter_class = GEGL_OPERATION_FILTER_CLASS(klass);

    object_class->set_property = SetProperty;
    object_class->get_property = GetProperty;
    object_class->finalize = Finalize;

    const std::vector<dwgegl::PropertyInfo> &all = dwgegl::Properties();
    for (size_t i = 0; i < all.size(); ++i)
        g_object_class_install_property(object_class, guint(i + 1), dwgegl::MakeParamSpec(all[i]));

    operation_class->attach = Attach;
    operation_class->prepare = Prepare;
    operation_class->get_required_for_output = RequiredForOutput;
    operation_class->get_cached_region = CachedRegion;
    operation_class->get_invalidated_by_change = InvalidatedByChange;
    operation_class->threaded = FALSE;
    operation_class->want_in_place = FALSE;
    operation_class->cache_policy = GEGL_CACHE_POLICY_NEVER;  // the memo above serves chunks
    filter_class->process = Process;

    gegl_operation_class_set_keys(
        operation_class,
        "name", "dotweaver:halftone",
        "title", "Dotweaver Halftone",
        "categories", "artistic",
        "description",
        "Halftone screen: the picture as dots, lines or shapes on a lattice of cells, in black "
        "and white, RGB or CMYK, with wave, grain, paper tint and ink wear (Dotweaver)",
        // A menu entry for GIMP versions that read third-party operations'
        // menu paths; GIMP 2.10 ignores it (it lists the operation only in
        // Tools > GEGL Operation).
        "gimp:menu-path", "<Image>/Filters/Artistic",
        "gimp:menu-label", "Dotweaver Halftone...",
        nullptr);
}

void ClassFinalize(gpointer, gpointer) {}

const GeglModuleInfo kModuleInfo = {GEGL_MODULE_ABI_VERSION};

}  // namespace

extern "C" {

G_MODULE_EXPORT const GeglModuleInfo *gegl_module_query(GTypeModule *) { return &kModuleInfo; }

G_MODULE_EXPORT gboolean gegl_module_register(GTypeModule *module) {
    const GTypeInfo info = {
        sizeof(HalftoneOpClass),
        nullptr,
        nullptr,
        ClassInit,
        ClassFinalize,
        nullptr,
        sizeof(HalftoneOp),
        0,
        InstanceInit,
        nullptr,
    };
    g_halftone_type = g_type_module_register_type(module, GEGL_TYPE_OPERATION_FILTER,
                                                  "DotweaverHalftoneOp", &info, GTypeFlags(0));
    return TRUE;
}

}  // extern "C"
