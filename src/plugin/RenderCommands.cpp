/*
 * Carries the control values from the host to the row renderers along two routes. On the smart
 * route SmartPreRender reads them into a heap record and hands it to the host, and SmartRender
 * later copies that record into a render context without freeing it. LegacyRender gets its
 * parameters and worlds directly and does the work in one call. Both routes run
 * PrepareRenderContext before RenderWithContext, so the rows are drawn with the derived constants
 * in place.
 */
#include "plugin/RenderCommands.h"

#include <cstring>
#include <new>

#include "plugin/ParamTable.h"
#include "plugin/ReadInfoFromParams.h"
#include "settings/DotweaverInfo.h"
#include "settings/RenderContext.h"
#include "render/ParallelRows.h"
#include "render/PrepareRenderContext.h"

using dwcore::DotweaverInfo;
using dwcore::PrepareRenderContext;
using dwcore::RenderContext;
using dwcore::RenderWithContext;

// A ratio of 1/2 gives 0.5 and 32/1 gives 16. Zero and negative ratios end at 1e-4, so the result
// is always above 0.
float DownsampleFactor(PF_RationalScale scale) {
    if (scale.den == 0) return 1.0f;
    const float f = (float)scale.num / (float)scale.den;
    if (f < 1e-4f) return 1e-4f;
    return f < 16.0f ? f : 16.0f;
}

// The cast must name the type SmartPreRender allocated, since deleting through a void pointer is
// undefined.
void DeletePreRenderData(void *data) { delete static_cast<DotweaverInfo *>(data); }

PF_Err SmartPreRender(PF_InData *in_data, PF_PreRenderExtra *extra) {
    PF_RenderRequest request = extra->input->output_request;
    PF_CheckoutResult in_result;
    std::memset(&in_result, 0, sizeof(in_result));
    PF_ParamDef scratch[kParamCount];
    PF_ParamDef *params[kParamCount];
    std::memset(scratch, 0, sizeof(scratch));
    std::memset(params, 0, sizeof(params));

    DotweaverInfo *info = new (std::nothrow) DotweaverInfo;
    if (!info) return PF_Err_OUT_OF_MEMORY;
    // ReadInfoFromParams expects a zeroed record: it does not write the unused mixed shape
    // entries.
    std::memset(info, 0, sizeof(*info));

    PF_Err err = PF_Err_NONE;
    for (int pos = 1; pos < kParamCount; ++pos) {
        if (IsGroupMarker(pos)) continue;
        err = PF_CHECKOUT_PARAM(in_data, pos, in_data->current_time, in_data->time_step,
                                in_data->time_scale, &scratch[pos]);
        if (err != PF_Err_NONE) break;
        // Set only after success, because the check-in loop goes by non-null entries. A failure at
        // position 12 leaves 1 to 10 to give back (11 is a group marker).
        params[pos] = &scratch[pos];
    }
    // Follows the pointers unchecked, so it runs only when every value control was checked out.
    if (err == PF_Err_NONE) ReadInfoFromParams(info, params);

    // Every parameter checked out goes back, whatever happened. A check-in
    // error is reported only when nothing failed before it.
    for (int pos = 1; pos < kParamCount; ++pos) {
        if (!params[pos]) continue;
        const PF_Err checkin_err = PF_CHECKIN_PARAM(in_data, params[pos]);
        if (err == PF_Err_NONE) err = checkin_err;
    }
    if (err != PF_Err_NONE) {
        delete info;
        return err;
    }

    // The 0 after the layer position is the checkout id by which SmartRender asks for the pixels.
    err = extra->cb->checkout_layer(in_data->effect_ref, kPosInputLayer, 0, &request,
                                    in_data->current_time, in_data->time_step,
                                    in_data->time_scale, &in_result);
    if (err != PF_Err_NONE) {
        delete info;
        return err;
    }
    // The output takes the input's own rectangles, so the effect does not grow the layer.
    extra->output->result_rect = in_result.result_rect;
    extra->output->max_result_rect = in_result.max_result_rect;
    // From here the host owns the record, so no later step may delete it.
    extra->output->pre_render_data = info;
    extra->output->delete_pre_render_data_func = DeletePreRenderData;
    return PF_Err_NONE;
}

PF_Err SmartRender(PF_InData *in_data, PF_OutData *out_data, PF_SmartRenderExtra *extra) {
    PF_EffectWorld *input = nullptr;
    PF_EffectWorld *output = nullptr;
    const DotweaverInfo *info = static_cast<const DotweaverInfo *>(extra->input->pre_render_data);
    if (!info) return PF_Err_INTERNAL_STRUCT_DAMAGED;

    PF_Err err = extra->cb->checkout_layer_pixels(in_data->effect_ref, 0, &input);
    if (err == PF_Err_NONE) err = extra->cb->checkout_output(in_data->effect_ref, &output);

    if (err == PF_Err_NONE && input && output) {
        RenderContext ctx;
        std::memset(&ctx, 0, sizeof(ctx));
        std::memcpy(&ctx.settings, info, sizeof(ctx.settings));
        ctx.input_world = input;
        ctx.output_world = output;
        ctx.downsample_x = DownsampleFactor(in_data->downsample_x);
        ctx.downsample_y = DownsampleFactor(in_data->downsample_y);

        const void *suite = nullptr;
        if (!in_data->pica_basicP ||
            in_data->pica_basicP->AcquireSuite(kPFWorldSuite, kPFWorldSuiteVersion2, &suite) !=
                kSPNoError ||
            !suite) {
            if (out_data) {
                out_data->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
                if (in_data->utils && in_data->utils->ansi.sprintf)
                    in_data->utils->ansi.sprintf(out_data->return_msg,
                                                 "Not able to acquire AEFX Suite.");
            }
            // The input goes back before the command fails.
            extra->cb->checkin_layer_pixels(in_data->effect_ref, 0);
            // A handler matches by the thrown type, so the code is held in a PF_Err for a catch of
            // PF_Err to find it. The throw skips the check-in at the end of the function.
            PF_Err missing = A_Err_MISSING_SUITE;
            throw missing;
        }
        const PF_WorldSuite2 *world_suite = static_cast<const PF_WorldSuite2 *>(suite);
        err = world_suite->PF_GetPixelFormat(output, &ctx.pixel_format);
        if (err == PF_Err_NONE) {
            PrepareRenderContext(&ctx);
            RenderWithContext(&ctx);
        }
        in_data->pica_basicP->ReleaseSuite(kPFWorldSuite, kPFWorldSuiteVersion2);
    }

    // Also reached when the output checkout failed, as the input is then still held.
    if (input) {
        const PF_Err checkin_err = extra->cb->checkin_layer_pixels(in_data->effect_ref, 0);
        if (err == PF_Err_NONE) err = checkin_err;
    }
    return err;
}

PF_Err LegacyRender(PF_InData *in_data, PF_ParamDef *params[], PF_LayerDef *output) {
    RenderContext ctx;
    std::memset(&ctx, 0, sizeof(ctx));
    ReadInfoFromParams(&ctx.settings, params);
    ctx.input_world = &params[kPosInputLayer]->u.ld;
    ctx.output_world = output;
    // Chooses between 16 and 8 bits per channel only; the smart route asks the host for the format
    // instead.
    ctx.pixel_format = (output->world_flags & PF_WorldFlag_DEEP) ? PF_PixelFormat_ARGB64
                                                                 : PF_PixelFormat_ARGB32;
    ctx.downsample_x = DownsampleFactor(in_data->downsample_x);
    ctx.downsample_y = DownsampleFactor(in_data->downsample_y);
    PrepareRenderContext(&ctx);
    RenderWithContext(&ctx);
    return PF_Err_NONE;
}
