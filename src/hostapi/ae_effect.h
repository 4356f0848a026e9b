// Entry-point records of the effect plug-in interface: in and out data, the
// interaction and utility callbacks, and the smart-render extras.
#pragma once

#include "hostapi/ae_params.h"
#include "hostapi/ae_suites.h"

// Parameter callbacks. Each takes the effect_ref of the same PF_InData as its first argument; the
// PF_*_PARAM macros of this header supply it.
typedef struct {
    PF_Err (*checkout_param)(PF_ProgPtr effect_ref, PF_ParamIndex index,
                             A_long what_time, A_long time_step,
                             A_u_long time_scale, PF_ParamDef *param);
    PF_Err (*checkin_param)(PF_ProgPtr effect_ref, PF_ParamDef *param);
    PF_Err (*add_param)(PF_ProgPtr effect_ref, PF_ParamIndex index,
                        PF_ParamDefPtr def);
} PF_InteractCallbacks;

typedef struct {
    int (*sprintf)(A_char *, const A_char *, ...);
} PF_ANSICallbacks;

typedef struct {
    PF_ANSICallbacks ansi;
} PF_UtilCallbacks;

// What the host passes in with a command. Times are counted in units of 1/time_scale second:
// current_time 48 at time_scale 24 is 2 seconds.
typedef struct PF_InData {
    PF_InteractCallbacks inter;
    PF_UtilCallbacks *utils;
    PF_ProgPtr effect_ref;
    A_long version;
    A_long num_params;
    A_long current_time;
    A_long time_step;
    A_long total_time;
    A_long local_time_step;
    A_u_long time_scale;
    A_long width;
    A_long height;
    // Fractions of full resolution on each axis: 1/2 when the host renders at half size. Distances
    // given in full-size pixels must be scaled by them.
    PF_RationalScale downsample_x;
    PF_RationalScale downsample_y;
    PF_RationalScale pixel_aspect_ratio;
    // The source of all other suites. AEGP_SuiteHandler keeps this pointer and uses it again in
    // its destructor, so it must outlive the handler.
    SPBasicSuite *pica_basicP;
} PF_InData;

// What a command reports back. Global setup writes my_version and both flag words, parameter setup
// writes num_params, and About prints into return_msg.
typedef struct PF_OutData {
    A_u_long my_version;
    A_char name[PF_MAX_EFFECT_NAME_LEN + 1];
    A_long num_params;
    A_long width;
    A_long height;
    A_long out_flags;
    // Holds 255 characters and the terminating zero.
    A_char return_msg[PF_MAX_EFFECT_MSG_LEN + 1];
    A_long out_flags2;
} PF_OutData;

// IN_DATA is expanded twice here and in the two macros below, so pass a plain pointer, not an
// expression with side effects.
#define PF_ADD_PARAM(IN_DATA, INDEX, DEF) \
    (*(IN_DATA)->inter.add_param)((IN_DATA)->effect_ref, (INDEX), (DEF))
// A successful checkout must be matched by PF_CHECKIN_PARAM on the same PARAM record.
#define PF_CHECKOUT_PARAM(IN_DATA, INDEX, TIME, STEP, SCALE, PARAM)           \
    (*(IN_DATA)->inter.checkout_param)((IN_DATA)->effect_ref, (INDEX), (TIME), \
                                       (STEP), (SCALE), (PARAM))
#define PF_CHECKIN_PARAM(IN_DATA, PARAM) \
    (*(IN_DATA)->inter.checkin_param)((IN_DATA)->effect_ref, (PARAM))

// Smart rendering.
typedef struct {
    PF_LRect rect;
    PF_Field field;
    PF_ChannelMask channel_mask;
    PF_Boolean preserve_rgb_of_zero_alpha;
    // Together with the one-byte flag above it fills four bytes, so reserved starts on a 4-byte
    // boundary.
    char unused[3];
    A_long reserved[4];
} PF_RenderRequest;

typedef struct {
    PF_LRect result_rect;
    PF_LRect max_result_rect;
    PF_RationalScale par;
    A_long solid;
    PF_Boolean reservedB[3];
    A_long ref_width;
    A_long ref_height;
    A_long reserved[6];
} PF_CheckoutResult;

typedef void (*PF_DeletePreRenderDataFunc)(void *pre_render_data);

typedef struct {
    PF_RenderRequest output_request;
    short bitdepth;
} PF_PreRenderInput;

typedef struct {
    PF_LRect result_rect;
    PF_LRect max_result_rect;
    PF_Boolean solid;
    PF_Boolean reserved;
    PF_RenderOutputFlags flags;
    // Belongs to the effect and carries its state from pre-render to render: the host hands the
    // same pointer back in PF_SmartRenderInput.
    void *pre_render_data;
    // The host calls this to free pre_render_data, so it must match the way that block was
    // allocated.
    PF_DeletePreRenderDataFunc delete_pre_render_data_func;
} PF_PreRenderOutput;

typedef struct {
    // Asks for a layer's area without its pixels. The checkout_idL chosen here is the key that
    // checkout_layer_pixels takes during the render.
    PF_Err (*checkout_layer)(PF_ProgPtr effect_ref, PF_ParamIndex index,
                             A_long checkout_idL, const PF_RenderRequest *req,
                             A_long what_time, A_long time_step,
                             A_u_long time_scale,
                             PF_CheckoutResult *checkout_result);
} PF_PreRenderCallbacks;

typedef struct {
    PF_PreRenderInput *input;
    PF_PreRenderOutput *output;
    PF_PreRenderCallbacks *cb;
} PF_PreRenderExtra;

typedef struct {
    PF_RenderRequest output_request;
    short bitdepth;
    void *pre_render_data;
} PF_SmartRenderInput;

typedef struct {
    PF_Err (*checkout_layer_pixels)(PF_ProgPtr effect_ref, A_long checkout_idL,
                                    PF_EffectWorld **pixels);
    // Gives back the pixels checked out under this id; the world pointer must not be used
    // afterwards.
    PF_Err (*checkin_layer_pixels)(PF_ProgPtr effect_ref, A_long checkout_idL);
    PF_Err (*checkout_output)(PF_ProgPtr effect_ref, PF_EffectWorld **output);
} PF_SmartRenderCallbacks;

typedef struct {
    PF_SmartRenderInput *input;
    PF_SmartRenderCallbacks *cb;
} PF_SmartRenderExtra;

// The entry point every effect module exports.
typedef PF_Err (*PF_EffectMainFunc)(PF_Cmd cmd, PF_InData *in_data,
                                    PF_OutData *out_data, PF_ParamDef *params[],
                                    PF_LayerDef *output, void *extra);
