// Identity of the effect as the host sees it: version, capability flags and
// the property-list values. The entry point, the property-list generator and
// the tests all read these.
#pragma once

#include <cstdint>

namespace dotweaver {

constexpr uint32_t kMajorVersion = 1;
constexpr uint32_t kMinorVersion = 0;
constexpr uint32_t kBugVersion = 0;
constexpr uint32_t kStage = 0;  // develop
constexpr uint32_t kBuild = 1;

// Packed version: major << 19 | minor << 15 | bug << 11 | stage << 9 | build.
constexpr uint32_t kPackedVersion = (kMajorVersion << 19) | (kMinorVersion << 15) |
                                    (kBugVersion << 11) | (kStage << 9) | kBuild;
static_assert(kPackedVersion == 0x80001u, "version 1.0.0 develop build 1");

// Out-flag words written by global setup and stored in the property list.
constexpr uint32_t kOutFlags = (1u << 25) /* DEEP_COLOR_AWARE */ |
                               (1u << 10) /* PIX_INDEPENDENT */;
constexpr uint32_t kOutFlags2 = (1u << 10) /* SUPPORTS_SMART_RENDER */ |
                                (1u << 12) /* FLOAT_COLOR_AWARE */ |
                                (1u << 27) /* SUPPORTS_THREADED_RENDERING */;
static_assert(kOutFlags2 == 0x8001400u, "smart, float and threaded rendering");

constexpr const char *kEffectName = "Dotweaver";
constexpr const char *kEffectCategory = "q4vx-Tools";
constexpr const char *kMatchName = "Q4VX Dotweaver";
constexpr const char *kEntryPointName = "EffectMain";
constexpr const char *kEffectDescription =
    "Shape-based halftone generator with size, offset, and rotation controls.";

constexpr uint16_t kPiPLVersionMajor = 2;
constexpr uint16_t kPiPLVersionMinor = 0;
constexpr uint16_t kSpecVersionMajor = 13;
constexpr uint16_t kSpecVersionMinor = 29;
constexpr uint32_t kInfoFlags = 0;
constexpr uint32_t kReservedInfo = 0;
constexpr uint32_t kPiPLResourceId = 16000;
constexpr uint32_t kPiPLLanguage = 1033;

}  // namespace dotweaver
