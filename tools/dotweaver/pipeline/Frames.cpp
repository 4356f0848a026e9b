/*
 * Turns the text a user gives about frames into checked values, and describes the raw pixel
 * formats. ParseFramePattern splits a file name once, and FramePath then joins the parts again
 * around a frame number. Ranges and sizes go through one strict digit reader, so signs, spaces and
 * empty parts are refused alike, with a CliError. The raw formats map onto the sample types of
 * Pixels.h, which supply the byte counts.
 */
#include "dotweaver/pipeline/Frames.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dotweaver/system/Errors.h"

namespace dwcli {

namespace {

// Takes decimal digits only and leaves *out alone on failure. Nine digits at most keep the value
// within 999999999, which fits even a 32-bit long, so strtol cannot overflow.
bool ParseNonNegative(const std::string &t, long *out) {
    if (t.empty() || t.size() > 9) return false;
    for (char c : t) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    *out = std::strtol(t.c_str(), nullptr, 10);
    return true;
}

}  // namespace

bool ParseFramePattern(const std::string &name, FramePattern *out) {
    // A "%" field or a run of "#"; only one of either.
    size_t start = std::string::npos, end = 0;
    int width = 0, fields = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '#') {
            size_t j = i;
            while (j < name.size() && name[j] == '#') ++j;
            ++fields;
            start = i, end = j, width = static_cast<int>(j - i);
            // The loop's own ++i then lands on the first character after the run, so "####" counts
            // as one field, not four.
            i = j - 1;
        } else if (name[i] == '%') {
            // "%d" or "%0Nd"; any other "%" is an ordinary character.
            size_t j = i + 1;
            std::string digits;
            while (j < name.size() && std::isdigit(static_cast<unsigned char>(name[j]))) {
                digits += name[j++];
            }
            if (j >= name.size() || name[j] != 'd') continue;
            // A width needs its leading zero: "%04d" gives digits "04" and width 4, while "%4d"
            // stays plain text.
            if (!digits.empty() && (digits[0] != '0' || digits.size() > 3)) continue;
            ++fields;
            start = i, end = j + 1, width = digits.empty() ? 0 : std::atoi(digits.c_str());
            i = j;
        }
    }
    if (fields == 0) return false;
    if (fields > 1) {
        throw CliError(kExitUsage, name + ": more than one frame-number field");
    }
    // This limit keeps the padded number within FramePath's 32-byte buffer.
    if (width > 18) throw CliError(kExitUsage, name + ": frame-number field too wide");
    out->prefix = name.substr(0, start);
    out->suffix = name.substr(end);
    out->width = width;
    return true;
}

std::string FramePath(const FramePattern &p, long frame) {
    char digits[32];
    // The width is a minimum: at width 4, frame 7 becomes 0007 and frame 12345 keeps all five
    // digits.
    std::snprintf(digits, sizeof digits, "%0*ld", p.width, frame);
    return p.prefix + digits + p.suffix;
}

FrameRange ParseFrameRange(const std::string &text) {
    FrameRange r;
    const size_t dash = text.find('-');
    bool ok;
    if (dash == std::string::npos) {
        ok = ParseNonNegative(text, &r.first);
        r.last = r.first;
    } else {
        // Splits at the first dash, so "-5" fails on its empty left part and "1-2-3" on the dash
        // left in "2-3".
        ok = ParseNonNegative(text.substr(0, dash), &r.first) &&
             ParseNonNegative(text.substr(dash + 1), &r.last);
    }
    if (!ok || r.last < r.first) {
        throw CliError(kExitUsage, "--frames " + text +
                                       ": expected FIRST-LAST, two frame numbers from 0 up, "
                                       "FIRST not after LAST");
    }
    return r;
}

PixFmt ParsePixFmt(const std::string &name) {
    if (name == "rgba") return PixFmt::kRgba;
    if (name == "rgba64le") return PixFmt::kRgba64le;
    if (name == "rgbaf32le") return PixFmt::kRgbaf32le;
    throw CliError(kExitUsage, "--pix-fmt " + name + ": expected rgba, rgba64le or rgbaf32le");
}

const char *PixFmtName(PixFmt f) {
    switch (f) {
    case PixFmt::kRgba: return "rgba";
    case PixFmt::kRgba64le: return "rgba64le";
    case PixFmt::kRgbaf32le: return "rgbaf32le";
    }
    return "?";
}

Sample SampleOfPixFmt(PixFmt f) {
    switch (f) {
    case PixFmt::kRgba: return Sample::k8;
    case PixFmt::kRgba64le: return Sample::k16;
    case PixFmt::kRgbaf32le: return Sample::kFloat;
    }
    return Sample::k8;
}

PixFmt PixFmtOfDepth(runner::Depth d) {
    switch (d) {
    case runner::Depth::k8: return PixFmt::kRgba;
    case runner::Depth::k16: return PixFmt::kRgba64le;
    case runner::Depth::k32: return PixFmt::kRgbaf32le;
    }
    return PixFmt::kRgba;
}

size_t RawFrameBytes(PixFmt f, int width, int height) {
    return static_cast<size_t>(width) * static_cast<size_t>(height) * 4 *
           SampleBytes(SampleOfPixFmt(f));
}

void ParseSize(const std::string &text, int *width, int *height) {
    const size_t x = text.find_first_of("xX");
    long w = 0, h = 0;
    // The missing-x test must come first, since npos + 1 wraps to 0. The product is taken in long
    // long because 65536 x 65536 is 2^32, too large for a 32-bit long; 65536x4096 is exactly 2^28
    // and still passes.
    if (x == std::string::npos || !ParseNonNegative(text.substr(0, x), &w) ||
        !ParseNonNegative(text.substr(x + 1), &h) || w < 1 || h < 1 || w > 65536 || h > 65536 ||
        static_cast<long long>(w) * h > (1LL << 28)) {
        throw CliError(kExitUsage, "--size " + text +
                                       ": expected WIDTHxHEIGHT, each 1..65536, at most 2^28 "
                                       "pixels");
    }
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
}

void SwapRawSamples(PixFmt f, unsigned char *bytes, size_t samples) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    const size_t size = SampleBytes(SampleOfPixFmt(f));
    // Reversing a sample's bytes is its own inverse, so one routine serves both directions. The
    // count is of channel values, four to a pixel.
    for (size_t i = 0; i < samples; ++i, bytes += size) std::reverse(bytes, bytes + size);
#else
    (void)f, (void)bytes, (void)samples;
#endif
}

}  // namespace dwcli
