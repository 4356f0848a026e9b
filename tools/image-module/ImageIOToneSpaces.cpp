// Colour: the tone space and the files' space (see ImageIOToneSpaces.h).

#include "image-module/ImageIOToneSpaces.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

#include <OpenImageIO/strutil.h>

#include "dotweaver/system/Files.h"
#include "dotweaver/system/LibraryChatter.h"

namespace dwcli {

namespace {

// Keeps the process's one pair of colour conversions and applies a conversion to pixels in place.
// SetToneSpaces finds both space names in a colour config, builds the two directions and stores
// them as its last step, so a call that throws leaves the earlier pair in force. Tone hands out
// shared ownership under the same mutex, so a caller goes on with the pair it got even if another
// replaces it meanwhile. WriteImageStaged takes `to_file` from that pair and runs it through
// ConvertColour.
std::shared_ptr<const ToneConversion> g_tone;
std::mutex g_tone_mu;

}  // namespace

std::shared_ptr<const ToneConversion> Tone() {
    std::lock_guard<std::mutex> lock(g_tone_mu);
    return g_tone;
}

void ConvertColour(Rgba &px, const oiio::ColorProcessor &p) {
    const int w = px.width;
    const oiio::stride_t xstride = 4 * sizeof(float);
    // Half pictures are held as float in memory, so they share the float path and need no buffer;
    // half is only the type they get in the file.
    if (px.sample == Sample::kFloat || px.sample == Sample::kHalf) {
        for (int y = 0; y < px.height; ++y) {
            p.apply(px.F32() + static_cast<size_t>(y) * w * 4, w, 1, 4, sizeof(float), xstride,
                    xstride * w);
        }
        return;
    }
    // Integer samples go through float a row at a time, rounded back.
    const float max = px.sample == Sample::k8 ? 255.0f : 65535.0f;
    std::vector<float> row(static_cast<size_t>(w) * 4);
    for (int y = 0; y < px.height; ++y) {
        const size_t at = static_cast<size_t>(y) * w * 4;
        for (size_t i = 0; i < row.size(); ++i) {
            row[i] = (px.sample == Sample::k8 ? px.U8()[at + i] : px.U16()[at + i]) / max;
        }
        p.apply(row.data(), w, 1, 4, sizeof(float), xstride, xstride * w);
        for (size_t i = 0; i < row.size(); ++i) {
            // Alpha is not written back, so its stored integer stays exactly as it was.
            if (i % 4 == 3) continue;
            // A conversion can leave 0 to 1, and casting a float beyond the integer's range is
            // undefined, so the clamp comes first. Adding 0.5 makes the truncating cast round: for
            // 8 bits, 0.5 gives 128.0 and so 128, while 1.2 is clamped to 1, gives 255.5 and so
            // 255.
            const float v = std::min(std::max(row[i], 0.0f), 1.0f) * max + 0.5f;
            if (px.sample == Sample::k8) {
                px.U8()[at + i] = static_cast<uint8_t>(v);
            } else {
                px.U16()[at + i] = static_cast<uint16_t>(v);
            }
        }
    }
}

// An empty tone space switches conversion off. Otherwise the config comes from the option, then
// from the OCIO variable, then from the library's built-in one, and `named` stays empty only in
// the last case. Every refusal is a usage error.
void SetToneSpaces(const ToneSpaces &spaces) {
    if (spaces.tone.empty()) {
        std::lock_guard<std::mutex> lock(g_tone_mu);
        g_tone.reset();
        return;
    }
    CaptureLibraryChatter();
    const char *env = std::getenv("OCIO");
    const std::string from_env = env ? env : "";
    // The config, and how messages name it.
    std::string named;
    if (!spaces.config.empty()) {
        named = "--color-config " + spaces.config;
        if (!FileExists(spaces.config)) throw CliError(kExitUsage, named + ": no such file");
    } else if (!from_env.empty()) {
        named = "$OCIO " + from_env;
    }
    // Without OpenColorIO support this is true even for a named config; the check below then
    // refuses the call.
    const bool builtin = named.empty() || !oiio::ColorConfig::supportsOpenColorIO();
    oiio::ColorConfig config(builtin ? std::string() : (spaces.config.empty() ? from_env
                                                                             : spaces.config));
    // For the built-in config the error is ignored; a named one has to load without any.
    const std::string error = config.geterror();
    if (!named.empty() && !oiio::ColorConfig::supportsOpenColorIO()) {
        throw CliError(kExitUsage, named + ": this OpenImageIO was built without OpenColorIO");
    }
    if (!builtin && !error.empty()) {
        throw CliError(kExitUsage,
                       named + ": cannot read the OpenColorIO config (" + OneLine(error) + ")");
    }
    const std::string in_config = builtin ? "the built-in colour config" : named;
    const std::vector<std::string> known = config.getColorSpaceNames();
    const std::vector<std::string> roles = config.getRoles();
    // A name as the config spells it; CliError naming the option otherwise.
    auto resolve = [&](const std::string &option, const std::string &name) {
        for (const std::vector<std::string> *list :
             std::initializer_list<const std::vector<std::string> *>{&known, &roles}) {
            for (const std::string &k : *list) {
                if (oiio::Strutil::iequals(k, name)) return k;
            }
        }
        std::vector<std::string> shown(known.begin(),
                                       known.begin() + std::min<size_t>(known.size(), 12));
        if (known.size() > shown.size()) shown.push_back("...");
        throw CliError(kExitUsage, option + " " + name + ": no such colour space in " + in_config +
                                       " (known: " + oiio::Strutil::join(shown, ", ") + ")");
    };
    std::string file = spaces.file;
    if (file.empty()) {
        // With no file space given, a named config's scene_linear role decides; where it has none,
        // and for the built-in config, the name is "linear". Either name must still pass
        // `resolve`.
        const char *linear = builtin ? nullptr : config.getColorSpaceNameByRole("scene_linear");
        file = linear ? linear : "linear";
    }
    const std::string tone_name = resolve("--tone-space", spaces.tone);
    const std::string file_name = resolve("--file-space", file);
    auto conversion = std::make_shared<ToneConversion>();
    conversion->to_tone = config.createColorProcessor(file_name, tone_name);
    conversion->to_file = config.createColorProcessor(tone_name, file_name);
    if (!conversion->to_tone || !conversion->to_file) {
        throw CliError(kExitUsage, "--tone-space " + spaces.tone + ": " + in_config +
                                       " has no conversion between " + file_name + " and " +
                                       tone_name + " both ways");
    }
    // The lock covers the assignment alone, so Tone never waits while a config is loaded or
    // processors are built.
    std::lock_guard<std::mutex> lock(g_tone_mu);
    g_tone = std::move(conversion);
}

}  // namespace dwcli
