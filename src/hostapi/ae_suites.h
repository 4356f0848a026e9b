// The basic suite (acquire and release other suites by name and version) and
// the two suites Dotweaver uses: ANSI callbacks and the world suite.
#pragma once

#include "hostapi/ae_world.h"

typedef int32_t SPErr;
#define kSPNoError 0

typedef struct SPBasicSuite {
    SPErr (*AcquireSuite)(const char *name, int32_t version,
                          const void **suite);
    SPErr (*ReleaseSuite)(const char *name, int32_t version);
} SPBasicSuite;

#define kPFANSISuite "PF ANSI Suite"
#define kPFANSISuiteVersion1 1

typedef struct PF_ANSICallbacksSuite1 {
    int (*sprintf)(A_char *, const A_char *, ...);
} PF_ANSICallbacksSuite1;

#define kPFWorldSuite "PF World Suite"
#define kPFWorldSuiteVersion2 2

typedef struct PF_WorldSuite2 {
    PF_Err (*PF_GetPixelFormat)(const PF_EffectWorld *worldP,
                                PF_PixelFormat *pixel_formatP);
} PF_WorldSuite2;
