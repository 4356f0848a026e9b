// Pixels, worlds and pixel formats of the effect plug-in interface.
#pragma once

#include "hostapi/ae_types.h"

typedef struct {
    A_u_char alpha, red, green, blue;
} PF_Pixel;
typedef PF_Pixel PF_Pixel8;
typedef PF_Pixel PF_UnionablePixel;

typedef struct {
    A_u_short alpha, red, green, blue;
} PF_Pixel16;

typedef struct {
    PF_FpShort alpha, red, green, blue;
} PF_PixelFloat, PF_Pixel32;

typedef PF_Pixel *PF_PixelPtr;

enum {
    PF_WorldFlag_DEEP = 1L << 0,
    PF_WorldFlag_WRITEABLE = 1L << 1
};

// A world: the host's image buffer. Row y starts y * rowbytes bytes after data.
typedef struct PF_LayerDef {
    void *reserved0;
    void *reserved1;
    PF_WorldFlags world_flags;
    PF_PixelPtr data;
    A_long rowbytes;
    A_long width;
    A_long height;
    PF_UnionableRect extent_hint;
    void *platform_ref;
    A_long reserved_long1;
    void *reserved_long4;
    PF_RationalScale pix_aspect_ratio;
    void *reserved_long2;
    A_long origin_x;
    A_long origin_y;
    A_long reserved_long3;
    A_long dephault;
} PF_LayerDef;
typedef PF_LayerDef PF_EffectWorld;

// Four-character codes, laid out so that the bytes in memory read the code.
#define DW_PIXFMT_CODE(a, b, c, d)                                          \
    ((A_long)((A_u_long)(a) | ((A_u_long)(b) << 8) | ((A_u_long)(c) << 16) | \
              ((A_u_long)(d) << 24)))

typedef A_long PF_PixelFormat;
enum {
    PF_PixelFormat_ARGB32 = DW_PIXFMT_CODE('a', 'r', 'g', 'b'),
    PF_PixelFormat_ARGB64 = DW_PIXFMT_CODE('a', 'e', '1', '6'),
    PF_PixelFormat_ARGB128 = DW_PIXFMT_CODE('a', 'e', '3', '2'),
    PF_PixelFormat_INVALID = DW_PIXFMT_CODE('b', 'a', 'd', 'f')
};
