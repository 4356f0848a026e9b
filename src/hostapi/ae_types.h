// Basic scalar types, error codes, command codes and flag words of the
// effect plug-in interface, declared from what Dotweaver uses.
#pragma once

#include <cstdint>

// Fixed at 32 bits, because a plain long has 64 bits on some platforms.
typedef int32_t A_long;
typedef uint32_t A_u_long;
typedef int16_t A_short;
typedef uint16_t A_u_short;
typedef char A_char;
typedef unsigned char A_u_char;
typedef unsigned char A_Boolean;
typedef A_Boolean PF_Boolean;
typedef int32_t A_Err;
typedef A_long PF_Err;
// 16.16 fixed point, the fraction in the low 16 bits: 1.5 is 98304.
typedef A_long PF_Fixed;
typedef A_long PF_ParamValue;
typedef A_long PF_ParamIndex;
typedef A_long PF_ParamFlags;
typedef A_long PF_ParamUIFlags;
typedef A_long PF_Field;
typedef A_long PF_ChannelMask;
typedef A_long PF_RenderOutputFlags;
typedef A_long PF_WorldFlags;
typedef float PF_FpShort;
typedef float A_FpShort;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Opaque handle the host passes back to every callback.
typedef struct _PF_ProgressInfo *PF_ProgPtr;

// Error codes.
enum {
    // Zero is success. EffectMain turns a failed allocation into 4, a missing suite into 516 and
    // an exception of an unexpected type into 512.
    PF_Err_NONE = 0,
    PF_Err_OUT_OF_MEMORY = 4,
    PF_Err_INTERNAL_STRUCT_DAMAGED = 512,
    PF_Err_INVALID_INDEX = 513,
    PF_Err_UNRECOGNIZED_PARAM_TYPE = 514,
    PF_Err_INVALID_CALLBACK = 515,
    PF_Err_BAD_CALLBACK_PARAM = 516
};
enum { A_Err_NONE = 0, A_Err_MISSING_SUITE = 13 };

// Command selectors.
enum {
    PF_Cmd_ABOUT = 0,
    PF_Cmd_GLOBAL_SETUP = 1,
    PF_Cmd_UNUSED_0 = 2,
    PF_Cmd_GLOBAL_SETDOWN = 3,
    PF_Cmd_PARAMS_SETUP = 4,
    PF_Cmd_SEQUENCE_SETUP = 5,
    PF_Cmd_SEQUENCE_RESETUP = 6,
    PF_Cmd_SEQUENCE_FLATTEN = 7,
    PF_Cmd_SEQUENCE_SETDOWN = 8,
    PF_Cmd_DO_DIALOG = 9,
    PF_Cmd_FRAME_SETUP = 10,
    PF_Cmd_RENDER = 11,
    PF_Cmd_FRAME_SETDOWN = 12,
    PF_Cmd_USER_CHANGED_PARAM = 13,
    PF_Cmd_UPDATE_PARAMS_UI = 14,
    PF_Cmd_EVENT = 15,
    PF_Cmd_GET_EXTERNAL_DEPENDENCIES = 16,
    PF_Cmd_COMPLETELY_GENERAL = 17,
    PF_Cmd_QUERY_DYNAMIC_FLAGS = 18,
    PF_Cmd_AUDIO_RENDER = 19,
    PF_Cmd_AUDIO_SETUP = 20,
    PF_Cmd_AUDIO_SETDOWN = 21,
    PF_Cmd_ARBITRARY_CALLBACK = 22,
    // Comes before the matching PF_Cmd_SMART_RENDER; what it stores in pre_render_data reaches the
    // render.
    PF_Cmd_SMART_PRE_RENDER = 23,
    PF_Cmd_SMART_RENDER = 24
};
typedef A_long PF_Cmd;

// Global out-flags (first word).
enum {
    PF_OutFlag_NONE = 0,
    PF_OutFlag_DISPLAY_ERROR_MESSAGE = 1L << 8,
    PF_OutFlag_PIX_INDEPENDENT = 1L << 10,
    PF_OutFlag_DEEP_COLOR_AWARE = 1L << 25
};

// Global out-flags (second word).
enum {
    PF_OutFlag2_NONE = 0,
    PF_OutFlag2_SUPPORTS_SMART_RENDER = 1L << 10,
    // Announces support for 32-bit float channels, which the host delivers through smart
    // rendering, so it goes together with the flag above.
    PF_OutFlag2_FLOAT_COLOR_AWARE = 1L << 12,
    // Lets the host run renders on several threads at once, so render code must not write
    // unguarded shared state.
    PF_OutFlag2_SUPPORTS_THREADED_RENDERING = 1L << 27
};

// Development stages of the packed version number.
enum { PF_Stage_DEVELOP = 0, PF_Stage_ALPHA, PF_Stage_BETA, PF_Stage_RELEASE };

// The fields lie side by side without gaps: build in bits 0 to 8, stage 9 to 10, bugfix 11 to 14,
// subversion 15 to 18, version 19 to 21.
#define PF_VERS_BITS 0x7L
#define PF_VERS_SHIFT 19
#define PF_SUBVERS_BITS 0xFL
#define PF_SUBVERS_SHIFT 15
#define PF_BUGFIX_BITS 0xFL
#define PF_BUGFIX_SHIFT 11
#define PF_STAGE_BITS 0x3L
#define PF_STAGE_SHIFT 9
#define PF_BUILD_BITS 0x1FFL
#define PF_BUILD_SHIFT 0

// Each part is masked before it is shifted, so a value too large wraps within its own field and
// leaves its neighbours alone: version 8 packs as 0. Example: 1.2.3, release, build 4 gives 524288
// + 65536 + 6144 + 1536 + 4 = 597508.
#define PF_VERSION(VERS, SUBVERS, BUGVERS, STAGE, BUILD)                  \
    ((((VERS) & PF_VERS_BITS) << PF_VERS_SHIFT) |                         \
     (((SUBVERS) & PF_SUBVERS_BITS) << PF_SUBVERS_SHIFT) |                \
     (((BUGVERS) & PF_BUGFIX_BITS) << PF_BUGFIX_SHIFT) |                  \
     (((STAGE) & PF_STAGE_BITS) << PF_STAGE_SHIFT) |                      \
     (((BUILD) & PF_BUILD_BITS) << PF_BUILD_SHIFT))

// These lengths leave out the terminating zero; the records declare their arrays one longer.
#define PF_MAX_EFFECT_NAME_LEN 31
#define PF_MAX_EFFECT_MSG_LEN 255
#define PF_MAX_EFFECT_PARAM_NAME_LEN 31
#define PF_MAX_PARAM_DESCRIPTION_LEN 31
#define PF_MAX_PARAM_VALUE_LEN 31

// right and bottom lie just past the last pixel, so the width is right - left.
typedef struct {
    A_long left, top, right, bottom;
} PF_LRect;
typedef PF_LRect PF_Rect;
typedef PF_Rect PF_UnionableRect;

// num is signed and den unsigned, so num / den is computed unsigned and drops the fraction: 1/2
// gives 0. Convert both to floating point first.
typedef struct {
    A_long num;
    A_u_long den;
} PF_RationalScale;

#if defined(_WIN32)
#define DllExport __declspec(dllexport)
#else
#define DllExport __attribute__((visibility("default")))
#endif
