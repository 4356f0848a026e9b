/*
 * Keeps one filter instance's control values and renders frames with them. SetParam and
 * SetControls both end in current_, which Settings turns into the record that Update renders; own_
 * and sent_ keep what the controls' own parameters said, so that a list can be undone and repeated
 * values ignored. lock_ guards these values and source_lock_ the ARGB copy of the input, so
 * parameter calls need not wait for a render in progress.
 */
#include "frei0r/FilterInstance.h"

#include <cstring>
#include <limits>
#include <new>

#include "plugin/ParamSetup.h"
#include "render/ParallelRows.h"
#include "plugin/ReadInfoFromParams.h"
#include "render/PrepareRenderContext.h"
#include "frei0r/ControlText.h"
#include "frei0r/OnceMessages.h"

namespace dwfrei0r {

using dwcore::DotweaverInfo;
using dwcore::PrepareRenderContext;
using dwcore::RenderContext;
using dwcore::RenderWithContext;

namespace {

// Compares only the union member that a's type uses, so both must be definitions of the same
// control. Other types count as equal, which SetParam takes as no change.
bool SameValue(const PF_ParamDef &a, const PF_ParamDef &b) {
    switch (a.param_type) {
    case PF_Param_SLIDER: return a.u.sd.value == b.u.sd.value;
    case PF_Param_POPUP: return a.u.pd.value == b.u.pd.value;
    case PF_Param_CHECKBOX: return a.u.bd.value == b.u.bd.value;
    case PF_Param_ANGLE: return a.u.ad.value == b.u.ad.value;
    case PF_Param_POINT:
        return a.u.td.x_value == b.u.td.x_value && a.u.td.y_value == b.u.td.y_value;
    case PF_Param_COLOR:
        return a.u.cd.value.red == b.u.cd.value.red && a.u.cd.value.green == b.u.cd.value.green &&
               a.u.cd.value.blue == b.u.cd.value.blue;
    default: return true;
    }
}

// RGBA bytes to the host world's ARGB pixels.
void FromRgba(const uint32_t *in, PF_Pixel *out, size_t count) {
    const unsigned char *b = reinterpret_cast<const unsigned char *>(in);
    for (size_t i = 0; i < count; ++i, b += 4) {
        out[i].alpha = b[3];
        out[i].red = b[0];
        out[i].green = b[1];
        out[i].blue = b[2];
    }
}

// ARGB pixels to RGBA bytes, in place.
void ToRgbaInPlace(uint32_t *frame, size_t count) {
    unsigned char *b = reinterpret_cast<unsigned char *>(frame);
    for (size_t i = 0; i < count; ++i, b += 4) {
        // All four bytes are read before any is written, as source and target are the same memory:
        // 255 10 20 30 (ARGB) becomes 10 20 30 255.
        const unsigned char a = b[0], r = b[1], g = b[2], bl = b[3];
        b[0] = r;
        b[1] = g;
        b[2] = bl;
        b[3] = a;
    }
}

}  // namespace

FilterInstance *FilterInstance::Create(unsigned width, unsigned height) {
    // A world's row of bytes must fit its signed 32-bit row size.
    if (width == 0 || height == 0) return nullptr;
    // With a 32-bit A_long the widest frame is 2147483647 / 4 = 536870911 pixels, a row of
    // 2147483644 bytes. Update computes width_ * 4 as an int and relies on this limit.
    if (width > static_cast<unsigned>(std::numeric_limits<A_long>::max() / 4)) return nullptr;
    if (height > static_cast<unsigned>(std::numeric_limits<A_long>::max())) return nullptr;
    const size_t pixels = static_cast<size_t>(width) * height;
    if (pixels > std::numeric_limits<size_t>::max() / sizeof(PF_Pixel)) return nullptr;

    std::unique_ptr<FilterInstance> inst(new (std::nothrow) FilterInstance(
        static_cast<int>(width), static_cast<int>(height)));
    if (!inst) return nullptr;
    inst->source_.reset(new (std::nothrow) PF_Pixel[pixels]);
    if (!inst->source_) return nullptr;
    return inst.release();
}

FilterInstance::FilterInstance(int width, int height) : width_(width), height_(height) {
    std::memset(current_, 0, sizeof(current_));
    for (const ControlDef &spec : kControls) FillParamDefinition(spec, &current_[spec.position]);
    // Gradient End's default is the bottom-right corner of the plug-in's
    // 1920x1080 reference frame; here it is the corner of this frame.
    current_[kPosGradientEnd].u.td.x_value = ToFixed(static_cast<double>(width));
    // A height of 1080 is stored as 1080 * 65536 = 70778880. Both coordinates must be set before
    // the copy into own_, so that undoing a list also returns to this frame's corner.
    current_[kPosGradientEnd].u.td.y_value = ToFixed(static_cast<double>(height));
    std::memcpy(own_, current_, sizeof(own_));
    std::memset(from_list_, 0, sizeof(from_list_));
    // Starting from the defaults means that a host sending exactly these at start-up changes
    // nothing. Entry 0 stays unused, because controls_ remembers the list's last text.
    sent_.resize(static_cast<size_t>(FilterParamCount()));
    for (int index = 1; index < FilterParamCount(); ++index) {
        sent_[static_cast<size_t>(index)] = own_[FilterParamPosition(index)];
    }
}

void FilterInstance::SetParam(const void *param, int index) {
    if (!param) return;
    if (index == kControlsParam) {
        SetControls(*static_cast<const char *const *>(param));
        return;
    }
    const int pos = FilterParamPosition(index);
    if (pos < 0) {
        ReportOnce("no parameter " + std::to_string(index) + " (parameters 0.." +
                   std::to_string(FilterParamCount() - 1) + ")");
        return;
    }
    std::lock_guard<std::mutex> hold(lock_);
    // What this parameter last carried: a point has two parameters of its
    // own (the position and its x or y as a fraction), and each acts only
    // when its own value changes.
    PF_ParamDef sent = own_[pos];
    // A whole-value parameter replaces the entire copy, a fraction only its own coordinate. Since
    // value starts as the same copy, the two can later differ only in what this parameter carries.
    ValueFromSent(index, &sent);
    PF_ParamDef value = sent;
    std::string why;
    if (!ValueFromFrei0r(index, param, FrameSize{width_, height_}, &value, &why)) {
        ReportOnce(why);
        return;
    }
    // The comparison is with this parameter's last value, not with current_: if the list has set
    // the control since, sending the old value again must not undo the list.
    if (SameValue(value, sent)) return;  // sent again unchanged
    sent_[index] = value;
    if (FilterParamComponent(index) == 1) {
        own_[pos].u.td.x_value = value.u.td.x_value;
    } else if (FilterParamComponent(index) == 2) {
        own_[pos].u.td.y_value = value.u.td.y_value;
    } else {
        own_[pos] = value;
    }
    // The whole control goes back to own_, so a point set by the list gives up both coordinates
    // even when only its x fraction changed.
    current_[pos] = own_[pos];
    from_list_[pos] = false;
}

void FilterInstance::ValueFromSent(int index, PF_ParamDef *value) const {
    if (index >= 0 && index < static_cast<int>(sent_.size())) {
        const PF_ParamDef &s = sent_[index];
        if (FilterParamComponent(index) == 1) {
            value->u.td.x_value = s.u.td.x_value;
        } else if (FilterParamComponent(index) == 2) {
            value->u.td.y_value = s.u.td.y_value;
        } else {
            *value = s;
        }
    }
}

void FilterInstance::SetControls(const char *text) {
    if (!text) return;
    std::lock_guard<std::mutex> hold(lock_);
    if (controls_ == text) return;  // sent again unchanged
    controls_ = text;
    // A lone "0" is what an editor's generated panel stores for a text
    // parameter it cannot show (Kdenlive did, before the filter had its own
    // description); saved projects still carry it. It sets nothing.
    const bool placeholder = controls_ == "0";
    // Undoing the old list first lets a control that the new text no longer names return to its
    // own parameter's value.
    for (int pos = 1; pos < kParamCount; ++pos) {
        if (from_list_[pos]) current_[pos] = own_[pos];
        from_list_[pos] = false;
    }
    for (const ControlItem &item : SplitControls(placeholder ? std::string() : controls_)) {
        if (!item.error.empty()) {
            ReportOnce("controls: " + item.error);
            continue;
        }
        std::string why;
        // Writes into current_ and leaves own_ alone, which is what makes the undo above possible.
        // Of two valid items for one control the later wins; a refused item leaves the earlier
        // value in place.
        if (!ParseControlValue(item.position, item.text, &current_[item.position], &why)) {
            ReportOnce("controls: " + why);
            continue;
        }
        from_list_[item.position] = true;
    }
}

void FilterInstance::GetParam(void *param, int index) {
    if (!param) return;
    std::lock_guard<std::mutex> hold(lock_);
    // The host receives a pointer into controls_, good only until the list's text changes or the
    // instance is destroyed.
    if (index == kControlsParam) {
        *static_cast<const char **>(param) = controls_.c_str();
        return;
    }
    const int pos = FilterParamPosition(index);
    if (pos < 0) return;
    ValueToFrei0r(index, current_[pos], FrameSize{width_, height_}, param);
}

DotweaverInfo FilterInstance::Settings() {
    DotweaverInfo info;
    std::memset(&info, 0, sizeof(info));
    PF_ParamDef *params[kParamCount];
    // Held for the whole read, so the record cannot mix values from before and after a change. The
    // mutex is not recursive: callers must not hold it.
    std::lock_guard<std::mutex> hold(lock_);
    for (int pos = 0; pos < kParamCount; ++pos) params[pos] = &current_[pos];
    ReadInfoFromParams(&info, params);
    return info;
}

void FilterInstance::Update(const uint32_t *in, uint32_t *out) {
    if (!in || !out) return;
    const size_t pixels = static_cast<size_t>(width_) * height_;

    RenderContext ctx;
    std::memset(&ctx, 0, sizeof(ctx));
    ctx.settings = Settings();

    // Trying instead of waiting lets two updates of one instance run side by side: one uses
    // source_, the other allocates a buffer that is freed on return. The lock must last until the
    // render ends, because the render reads source_.
    std::unique_lock<std::mutex> own_buffer(source_lock_, std::try_to_lock);
    std::unique_ptr<PF_Pixel[]> extra;
    PF_Pixel *source = source_.get();
    if (!own_buffer.owns_lock()) {
        extra.reset(new (std::nothrow) PF_Pixel[pixels]);
        if (!extra) {
            ReportOnce("out of memory: frame passed through unchanged");
            if (out != in) std::memcpy(out, in, pixels * 4);
            return;
        }
        source = extra.get();
    }
    // The input is copied in full before anything is written to out, which is why both may be the
    // same buffer.
    FromRgba(in, source, pixels);

    PF_EffectWorld input, output;
    std::memset(&input, 0, sizeof(input));
    input.data = source;
    input.rowbytes = width_ * 4;
    input.width = width_;
    input.height = height_;
    output = input;
    output.data = reinterpret_cast<PF_Pixel *>(out);

    ctx.input_world = &input;
    ctx.output_world = &output;
    ctx.pixel_format = PF_PixelFormat_ARGB32;
    ctx.downsample_x = 1.0f;
    ctx.downsample_y = 1.0f;
    PrepareRenderContext(&ctx);
    RenderWithContext(&ctx);
    ToRgbaInPlace(out, pixels);
}

}  // namespace dwfrei0r
