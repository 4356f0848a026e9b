// The host's callbacks as the module sees them. Interaction and smart-render
// callbacks find their command through effect_ref; the basic suite and the
// ANSI sprintf carry no reference and use the command bound to the calling
// thread (for the hooks only: they work on any thread).

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "runner/Internal.h"

namespace runner {
namespace detail {

namespace {

// Basic-suite error codes, four-character codes as the suite defines them.
constexpr SPErr kSPSuiteNotFoundError = kSuiteNotFound;
constexpr SPErr kSPBadParameterError = 0x5061726D;   // 'Parm'

// Set by Invoke for the duration of a command and put back afterwards. Being thread_local, it
// stays null on a thread the module starts by itself, so the functions that read it must cope with
// null.
thread_local CommandState *t_bound = nullptr;

// Reverses the cast PrepareInData makes when it stores the command's address in effect_ref. A null
// reference stays null, which is what the callers test for.
CommandState *FromRef(PF_ProgPtr ref) { return reinterpret_cast<CommandState *>(ref); }

CallRecord Rec(Call call) {
    CallRecord r;
    r.call = call;
    return r;
}

// Hands the answer to the command's hooks; returns what the module gets back.
PF_Err Answer(CommandState *st, CallRecord &r) {
    // The result is read after the hooks have seen the record, so a result they replace in it is
    // the one returned. With no command bound, the record is dropped and its result returned as it
    // stands.
    if (st) st->hooks->Answered(r);
    return r.result;
}

// ---------------------------------------------------------------- ANSI suite

// Bounded to the size of the return message, the only buffer the host hands
// out for text.
int AnsiSprintf(A_char *buffer, const A_char *format, ...) {
    if (!buffer || !format) return -1;
    va_list ap;
    va_start(ap, format);
    // The size passed includes the terminating NUL, so at most PF_MAX_EFFECT_MSG_LEN characters
    // are stored and longer text is cut.
    int n = std::vsnprintf(buffer, PF_MAX_EFFECT_MSG_LEN + 1, format, ap);
    va_end(ap);
    if (CommandState *st = t_bound) {
        CallRecord r = Rec(Call::kSprintf);
        st->hooks->Answered(r);
    }
    // vsnprintf returns the length the whole text would have had, so after a cut the value is
    // lowered to the number of characters really in the buffer. A negative value, its error
    // report, passes through unchanged.
    if (n > PF_MAX_EFFECT_MSG_LEN) n = PF_MAX_EFFECT_MSG_LEN;
    return n;
}

const PF_ANSICallbacksSuite1 kAnsiSuite = {AnsiSprintf};

// ---------------------------------------------------------------- world suite

PF_Err GetPixelFormat(const PF_EffectWorld *world, PF_PixelFormat *format) {
    CallRecord r = Rec(Call::kGetPixelFormat);
    r.ptr = world;
    PF_Err err = PF_Err_NONE;
    const HostWorld *hw =
        world ? static_cast<const HostWorld *>(world->reserved0) : nullptr;
    // The order matters: a null world also gives a null hw, and the magic is read only once hw is
    // known to be non-null. The magic tells the host's own worlds from others.
    if (!world || !format || !hw || hw->magic != HostWorld::kMagic) {
        err = PF_Err_BAD_CALLBACK_PARAM;
    } else if (hw->pixel_format_error) {
        err = hw->pixel_format_error;
    } else {
        *format = PixelFormatOf(hw->depth);
    }
    r.result = err;
    return Answer(t_bound, r);
}

const PF_WorldSuite2 kWorldSuite = {GetPixelFormat};

// ---------------------------------------------------------------- basic suite

SPErr AcquireSuite(const char *name, int32_t version, const void **suite) {
    CommandState *st = t_bound;
    CallRecord r = Rec(Call::kAcquireSuite);
    r.suite = name ? name : "";
    r.version = version;
    // Stays null on each failing path, so the store below clears the caller's pointer whenever the
    // request fails.
    const void *found = nullptr;
    SPErr err = kSPNoError;
    if (!name || !suite) {
        err = kSPBadParameterError;
    } else if (SPErr refused = st ? st->hooks->Refuse(r) : kSPNoError) {
        err = refused;
    } else if (std::strcmp(name, kPFANSISuite) == 0 && version == kPFANSISuiteVersion1) {
        found = &kAnsiSuite;
    } else if (std::strcmp(name, kPFWorldSuite) == 0 && version == kPFWorldSuiteVersion2) {
        found = &kWorldSuite;
    } else {
        // A known name with another version ends up here too, since name and version must both
        // match.
        err = kSPSuiteNotFoundError;
    }
    if (suite) *suite = found;
    r.result = err;
    // Counts open acquisitions per name and version under a key such as "name v2". ReleaseSuite
    // builds the same string, so the two formats must change together.
    if (st && !err) st->suites_out[r.suite + " v" + std::to_string(version)]++;
    return Answer(st, r);
}

SPErr ReleaseSuite(const char *name, int32_t version) {
    CommandState *st = t_bound;
    CallRecord r = Rec(Call::kReleaseSuite);
    r.suite = name ? name : "";
    r.version = version;
    SPErr err = name ? kSPNoError : kSPBadParameterError;
    // The count lives in the command, so without a bound command there is nothing to check against
    // and any non-null name is accepted.
    if (st) {
        auto it = st->suites_out.find(r.suite + " v" + std::to_string(version));
        // An entry stays in the map at zero after its last release, hence the second test. After
        // two acquisitions, two releases succeed and a third is an error.
        if (it == st->suites_out.end() || it->second == 0) {
            err = kSPBadParameterError;
        } else {
            it->second--;
        }
        r.result = err;
        return Answer(st, r);
    }
    return err;
}

// ---------------------------------------------------------------- interaction

PF_Err AddParam(PF_ProgPtr ref, PF_ParamIndex index, PF_ParamDefPtr def) {
    CommandState *st = FromRef(ref);
    // Without a command there are no hooks to tell, so this call goes unrecorded.
    if (!st) return PF_Err_BAD_CALLBACK_PARAM;
    CallRecord r = Rec(Call::kAddParam);
    r.index = index;
    r.ptr = def;
    PF_Err err = PF_Err_NONE;
    // The hooks are asked before the arguments are checked, so a refusal takes precedence over a
    // bad argument and nothing is appended.
    if (PF_Err refused = st->hooks->Refuse(r)) {
        err = refused;
    } else if (!def || st->cmd != PF_Cmd_PARAMS_SETUP) {
        err = PF_Err_BAD_CALLBACK_PARAM;
    } else if (index != -1 && index != st->params->size()) {
        // An index of -1 means append; any other must name the next free position. With 3
        // parameters present, -1 and 3 are accepted, while 2 and 4 are errors.
        err = PF_Err_INVALID_INDEX;
    } else {
        st->params->Append(*def);
    }
    r.result = err;
    return Answer(st, r);
}

PF_Err CheckoutParam(PF_ProgPtr ref, PF_ParamIndex index, A_long what_time,
                     A_long time_step, A_u_long time_scale, PF_ParamDef *param) {
    CommandState *st = FromRef(ref);
    if (!st) return PF_Err_BAD_CALLBACK_PARAM;
    CallRecord r = Rec(Call::kCheckoutParam);
    r.index = index;
    r.ptr = param;
    r.what_time = what_time;
    r.time_step = time_step;
    r.time_scale = time_scale;
    PF_Err err = PF_Err_NONE;
    if (PF_Err refused = st->hooks->Refuse(r)) {
        err = refused;
    } else if (!param) {
        err = PF_Err_BAD_CALLBACK_PARAM;
    } else if (!st->params || index < 0 || index >= st->params->size()) {
        err = PF_Err_INVALID_INDEX;
    } else {
        *param = (*st->params)[index].value;
        // Parameter 0 is the input layer. Its stored value does not carry this frame's pixels, so
        // the frame's input world is put in when the command has a frame.
        if (index == 0 && st->frame) param->u.ld = st->frame->input.world;
        // Keyed by the address of the module's own struct, so CheckinParam must be given that same
        // address; a copy of the struct is not recognised.
        st->params_out.emplace(param, index);
    }
    r.result = err;
    return Answer(st, r);
}

// Unlike the checkout, this does not ask the hooks for a refusal; they just see the answer.
PF_Err CheckinParam(PF_ProgPtr ref, PF_ParamDef *param) {
    CommandState *st = FromRef(ref);
    if (!st) return PF_Err_BAD_CALLBACK_PARAM;
    CallRecord r = Rec(Call::kCheckinParam);
    r.ptr = param;
    PF_Err err = PF_Err_NONE;
    auto it = st->params_out.find(param);
    if (it == st->params_out.end()) {
        err = PF_Err_BAD_CALLBACK_PARAM;
    } else {
        r.index = it->second;  // the position it was checked out from
        // Erased after the index has been copied to the record, because erasing invalidates the
        // iterator.
        st->params_out.erase(it);
    }
    r.result = err;
    return Answer(st, r);
}

}  // namespace

// ---------------------------------------------------------------- smart render

PF_Err CheckoutLayer(PF_ProgPtr ref, PF_ParamIndex index, A_long checkout_id,
                     const PF_RenderRequest *req, A_long what_time, A_long time_step,
                     A_u_long time_scale, PF_CheckoutResult *result) {
    CommandState *st = FromRef(ref);
    if (!st) return PF_Err_BAD_CALLBACK_PARAM;
    CallRecord r = Rec(Call::kCheckoutLayer);
    r.index = index;
    r.checkout_id = checkout_id;
    r.what_time = what_time;
    r.time_step = time_step;
    r.time_scale = time_scale;
    PF_Err err = PF_Err_NONE;
    if (PF_Err refused = st->hooks->Refuse(r)) {
        err = refused;
    } else if (!req || !result || !st->frame || st->cmd != PF_Cmd_SMART_PRE_RENDER) {
        err = PF_Err_BAD_CALLBACK_PARAM;
    } else if (index != 0) {
        err = PF_Err_INVALID_INDEX;  // the only layer parameter is the input
    } else {
        const PF_EffectWorld &w = st->frame->input.world;
        // Clears the fields that are not set below, so the module does not read leftovers of its
        // own memory.
        std::memset(result, 0, sizeof(*result));
        // What the input can deliver of the request: its intersection with
        // the layer's bounds.
        PF_LRect rect = req->rect;
        // For a 100 by 30 layer, a request of left -10, top 0, right 50, bottom 40 becomes 0, 0,
        // 50, 30.
        if (rect.left < 0) rect.left = 0;
        if (rect.top < 0) rect.top = 0;
        if (rect.right > w.width) rect.right = w.width;
        if (rect.bottom > w.height) rect.bottom = w.height;
        // A request wholly outside the layer would come out inverted. With width 100, left 120 and
        // right 150 clamp to left 120 and right 100; right is then raised to 120, giving an empty
        // rectangle instead of a negative width.
        if (rect.right < rect.left) rect.right = rect.left;
        if (rect.bottom < rect.top) rect.bottom = rect.top;
        result->result_rect = rect;
        // The whole layer, whatever part was requested.
        result->max_result_rect = PF_LRect{0, 0, w.width, w.height};
        result->par = PF_RationalScale{1, 1};
        result->ref_width = w.width;
        result->ref_height = w.height;
        // Kept in the frame rather than the command, because the pixels are fetched by a different
        // command, PF_Cmd_SMART_RENDER, where CheckoutLayerPixels looks the id up.
        st->frame->requested_ids.insert(checkout_id);
    }
    r.result = err;
    return Answer(st, r);
}

PF_Err CheckoutLayerPixels(PF_ProgPtr ref, A_long checkout_id, PF_EffectWorld **pixels) {
    CommandState *st = FromRef(ref);
    if (!st) return PF_Err_BAD_CALLBACK_PARAM;
    CallRecord r = Rec(Call::kCheckoutLayerPixels);
    r.checkout_id = checkout_id;
    PF_Err err = PF_Err_NONE;
    // Three outcomes are possible: a refusal returns an error, a withheld world returns success
    // with a null pointer, and otherwise the module gets a pointer to the frame's own input world,
    // not a copy.
    if (PF_Err refused = st->hooks->Refuse(r)) {
        err = refused;
    } else if (!pixels || !st->frame || st->cmd != PF_Cmd_SMART_RENDER) {
        err = PF_Err_BAD_CALLBACK_PARAM;
    } else if (!st->frame->requested_ids.count(checkout_id)) {
        err = PF_Err_BAD_CALLBACK_PARAM;  // never requested in pre-render
    } else if (st->hooks->WithholdWorld(Call::kCheckoutLayerPixels)) {
        *pixels = nullptr;
    } else {
        *pixels = &st->frame->input.world;
        r.ptr = *pixels;
        // Noted only when a world is really handed out. Withholding one adds no entry, so it gives
        // the module nothing to check in.
        st->pixels_out.insert(checkout_id);
    }
    r.result = err;
    return Answer(st, r);
}

PF_Err CheckinLayerPixels(PF_ProgPtr ref, A_long checkout_id) {
    CommandState *st = FromRef(ref);
    if (!st) return PF_Err_BAD_CALLBACK_PARAM;
    CallRecord r = Rec(Call::kCheckinLayerPixels);
    r.checkout_id = checkout_id;
    PF_Err err = PF_Err_NONE;
    // The id must have an open pixel checkout in this command; having been requested in pre-render
    // is not enough.
    auto it = st->pixels_out.find(checkout_id);
    if (it == st->pixels_out.end()) {
        err = PF_Err_BAD_CALLBACK_PARAM;
    } else {
        // Given back even when the hooks then report an error.
        st->pixels_out.erase(it);
    }
    r.result = err;
    return Answer(st, r);
}

// Works like CheckoutLayerPixels but takes no id and notes nothing as checked out, so the output
// needs no matching check-in here.
PF_Err CheckoutOutput(PF_ProgPtr ref, PF_EffectWorld **output) {
    CommandState *st = FromRef(ref);
    if (!st) return PF_Err_BAD_CALLBACK_PARAM;
    CallRecord r = Rec(Call::kCheckoutOutput);
    PF_Err err = PF_Err_NONE;
    if (PF_Err refused = st->hooks->Refuse(r)) {
        err = refused;
    } else if (!output || !st->frame || st->cmd != PF_Cmd_SMART_RENDER) {
        err = PF_Err_BAD_CALLBACK_PARAM;
    } else if (st->hooks->WithholdWorld(Call::kCheckoutOutput)) {
        *output = nullptr;
    } else {
        *output = &st->frame->output.world;
        r.ptr = *output;
    }
    r.result = err;
    return Answer(st, r);
}

// ---------------------------------------------------------------- commands

void PrepareInData(CommandState &st, const RenderOptions *timing, int width, int height) {
    PF_InData &in = st.in_data;
    // Must come first, since it wipes the callbacks and pointers set below.
    std::memset(&in, 0, sizeof(in));
    in.inter.checkout_param = CheckoutParam;
    in.inter.checkin_param = CheckinParam;
    in.inter.add_param = AddParam;
    // The same function that kAnsiSuite offers, so the module gets equal behaviour through the
    // utility table and through the suite.
    st.utils.ansi.sprintf = AnsiSprintf;
    in.utils = &st.utils;
    // effect_ref, utils and pica_basicP all point into st, so st must stay at the same address
    // while the module may use this data.
    in.effect_ref = reinterpret_cast<PF_ProgPtr>(&st);
    // The major version sits in the upper 16 bits: 13 * 65536 + 29 = 851997.
    in.version = (13 << 16) | 29;  // interface version 13.29
    in.num_params = st.params ? st.params->size() : 0;
    in.width = width;
    in.height = height;
    in.pixel_aspect_ratio = PF_RationalScale{1, 1};
    in.downsample_x = PF_RationalScale{1, 1};
    in.downsample_y = PF_RationalScale{1, 1};
    // Defaults for commands without timing: a step of 1 at scale 24 is 1/24 second.
    in.time_scale = 24;
    in.time_step = 1;
    in.local_time_step = 1;
    if (timing) {
        in.current_time = timing->current_time;
        in.time_step = timing->time_step;
        in.local_time_step = timing->time_step;
        in.time_scale = timing->time_scale;
        in.downsample_x = timing->downsample_x;
        in.downsample_y = timing->downsample_y;
    }
    // Set after the timing is applied, so the total is one step of whichever values are in force.
    in.total_time = in.time_step;
    st.basic.AcquireSuite = AcquireSuite;
    st.basic.ReleaseSuite = ReleaseSuite;
    in.pica_basicP = &st.basic;
}

// Runs one command and leaves its outcome in st.result, which must be set beforehand. The caller
// prepares st.in_data first, as nothing here fills it.
void Invoke(PF_EffectMainFunc entry, CommandState &st, const PF_OutData &out_before,
            PF_ParamDef **params, PF_LayerDef *output, void *extra, bool null_out) {
    CommandResult &rec = *st.result;
    rec.cmd = st.cmd;
    // The module starts from the caller's values, so fields it leaves alone keep them.
    rec.out_data = out_before;
    // Saved so that a command invoked from within another on the same thread gives the outer one
    // its binding back.
    CommandState *previous = t_bound;
    t_bound = &st;
    st.hooks->CommandStarted(st.cmd);
    try {
        // With null_out the module receives a null pointer, and the recorded out_data keeps the
        // values of out_before.
        rec.err = entry(st.cmd, &st.in_data, null_out ? nullptr : &rec.out_data, params, output,
                        extra);
    } catch (...) {
        // The exception ends here and is recorded separately from the error code, since a module
        // could return that same code itself. Control then reaches the line that restores the
        // binding.
        rec.exception_escaped = true;
        rec.err = PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
    t_bound = previous;
}

}  // namespace detail
}  // namespace runner
