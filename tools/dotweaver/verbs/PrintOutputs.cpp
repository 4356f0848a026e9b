// Vector files, ink plates, resolution and ruling (PrintOutputs.h).
#include "dotweaver/verbs/PrintOutputs.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <vector>

#include "dotweaver/system/Files.h"
#include "dotweaver/verbs/Cli.h"
#include "image-module/ImageIO.h"
#include "vector-module/VectorIO.h"

namespace dwcli {

namespace {

// The last dot counts only when it comes after the last slash or backslash, so "v1.2/out" gives an
// empty string rather than "2/out". "Plate.SVG" gives "svg", which lets callers compare against
// lower-case names alone.
std::string LowerExtension(const std::string &path) {
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    // std::tolower needs a value in the unsigned char range; a plain char holding a non-ASCII byte
    // may be negative, hence the inner cast.
    for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// The controls as the module reads them: position 0 the input layer.
std::vector<PF_ParamDef *> ParamPointers(const runner::ParamSet &values) {
    // The entries are addresses of the elements' values, not copies, so the parameter set has to
    // outlive the vector and keep its elements in place while a request uses it.
    std::vector<PF_ParamDef *> params;
    for (const runner::HostParam &p : values.all()) {
        params.push_back(const_cast<PF_ParamDef *>(&p.value));
    }
    return params;
}

// The source picture at the render depth.
void ReadSource(const RenderArgs &a, const RenderSettings &s, AlphaMode alpha, InputFrame *in) {
    // The picture has to be in `in` before PictureToInput runs, since that call gets nothing else
    // to take the pixels from.
    in->picture = ReadImage(a.in, alpha, &in->extras);
    PictureToInput(s, in);
}

// The request borrows rather than owns: it holds the raw pointers of `params` and of the world
// inside `in`, so both must stay alive and unmoved until the last draw. Format and plate are left
// for the caller to set.
VectorRequest RequestFor(const RenderArgs &a, const InputFrame &in,
                         std::vector<PF_ParamDef *> &params) {
    const runner::WorldBuffer w = in.world.View();
    VectorRequest r;
    r.params = params.data();
    r.data = w.data;
    r.row_bytes = w.row_bytes;
    r.width = w.width;
    r.height = w.height;
    r.depth = static_cast<int>(w.depth);
    r.dpi = a.dpi;
    return r;
}

// Units are decimal, and kilobytes round up so that a small file never shows as 0 KB: 1 byte
// prints "1 KB", 1500 bytes "2 KB" and 2,340,000 bytes "2.3 MB".
std::string Bytes(double n) {
    char buf[48];
    if (n >= 1e6) {
        std::snprintf(buf, sizeof buf, "%.1f MB", n / 1e6);
    } else {
        std::snprintf(buf, sizeof buf, "%.0f KB", std::ceil(n / 1e3));
    }
    return buf;
}

}  // namespace

bool IsVectorOutput(const std::string &path) {
    const std::string ext = LowerExtension(path);
    return ext == "svg" || ext == "pdf";
}

// The ink goes in front of the extension: "out.tif" with "cyan" gives "out.cyan.tif". Where there
// is no extension it goes at the end. A dot in a folder name or at the very start of the file name
// doesn't count as one, so ".tif" gives ".tif.cyan".
std::string PlatePath(const std::string &out, const std::string &ink) {
    const size_t slash = out.find_last_of("/\\");
    const size_t dot = out.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
        dot == (slash == std::string::npos ? 0 : slash + 1)) {
        return out + "." + ink;
    }
    return out.substr(0, dot) + "." + ink + out.substr(dot);
}

void CheckPrintOptions(const RenderArgs &a, bool vector) {
    // Zero passes and stands for no resolution given, as the later tests on a.dpi show. The
    // isfinite test is what catches NaN, which fails both comparisons before it.
    if (a.dpi < 0 || a.dpi > 100000 || !std::isfinite(a.dpi)) {
        throw CliError(kExitUsage, "--dpi " + std::to_string(a.dpi) + ": expected 1..100000");
    }
    if (a.lpi != 0) {
        if (a.dpi <= 0) {
            throw CliError(kExitUsage, "--lpi needs --dpi (the ruling is lines per inch at "
                                       "that resolution)");
        }
        // Written as a negated comparison so that NaN is refused along with negative rulings.
        if (!(a.lpi > 0) || !std::isfinite(a.lpi)) {
            throw CliError(kExitUsage, "--lpi: expected a ruling above 0 lines per inch");
        }
        // Rounds halves the same way as std::lround in ApplyRuling, so the cell tested here is the
        // one set there. At 600 dpi, 400 lpi gives 1.5, which rounds to 2 and passes; 450 lpi
        // gives 1.33, which rounds to 1 and is refused.
        const double cell = std::round(a.dpi / a.lpi);
        if (cell < 2 || cell > 300) {
            throw CliError(kExitUsage, "--lpi " + std::to_string(a.lpi) + " at --dpi " +
                                           std::to_string(a.dpi) +
                                           " gives a Cell Size outside 2..300 pixels");
        }
    }
    if (a.separation_bits != 1 && a.separation_bits != 8 && a.separation_bits != 16) {
        throw CliError(kExitUsage, "--separation-bits: expected 1, 8 or 16");
    }
    // Raw frames at either end or a --frames range rule out the one-file-per-ink and vector
    // outputs, which are named from a single OUT.
    const bool streams = a.in == "-" || a.out == "-" || !a.frames.empty();
    if ((a.separations || vector) && streams) {
        throw CliError(kExitUsage, std::string(vector ? "SVG and PDF output" : "--separations") +
                                       " is for one still picture (not --frames or raw frames)");
    }
    if (a.dpi > 0 && a.out == "-") {
        throw CliError(kExitUsage, "--dpi is for files (OUT is raw frames)");
    }
    if (vector && !a.tone.tone.empty()) {
        throw CliError(kExitUsage, "--tone-space is for image files, not SVG or PDF");
    }
    if (vector && a.downsample != 1) {
        throw CliError(kExitUsage, "--downsample is for image files: SVG and PDF are drawn at "
                                   "the source's full size");
    }
    if (a.separations && !vector && (a.downsample != 1 || !a.tone.tone.empty())) {
        throw CliError(kExitUsage, std::string(a.downsample != 1 ? "--downsample" : "--tone-space") +
                                       " does not go with --separations: the plates are the "
                                       "screens of the full picture as stored");
    }
    // Testing OUT's extension covers the plates too, because PlatePath carries that extension over
    // to each of them.
    if (a.separations && !vector && a.separation_bits == 1) {
        const std::string ext = LowerExtension(a.out);
        if (ext != "tif" && ext != "tiff" && ext != "png") {
            throw CliError(kExitUsage, "--separation-bits 1 writes TIFF or PNG plates: name "
                                       "OUT .tif or .png");
        }
    }
}

// Divides by the ruling and then by the cell without testing either result, so it counts on the
// limits in CheckPrintOptions having been applied first.
void ApplyRuling(const RenderArgs &a, RenderSettings *s) {
    if (a.lpi <= 0) return;
    const long cell = std::lround(a.dpi / a.lpi);
    s->values.SetValue("Cell Size", cell);
    // The ruling really obtained: 2400 dpi at 133 lpi is 18.05 pixels, so the cell becomes 18 and
    // the ruling 133.3. The tolerance below is relative, which keeps floating-point noise from
    // setting off the message when the division is exact.
    const double ruling = a.dpi / static_cast<double>(cell);
    if (!a.quiet && std::fabs(ruling - a.lpi) > 1e-9 * a.lpi) {
        std::fprintf(MessageStream(),
                     "dotweaver: --lpi %g at %g dpi: Cell Size %ld px gives %.4g lines per inch\n",
                     a.lpi, a.dpi, cell, ruling);
    }
}

void RunVectorRender(const RenderArgs &a, const RenderSettings &s) {
    std::vector<PF_ParamDef *> params = ParamPointers(s.values);
    // Asked before the source is read, so an unsupported setting costs no image loading and leaves
    // no staged file.
    const std::string refused = VectorRefusal(params.data());
    if (!refused.empty()) throw CliError(kExitUsage, a.out + ": " + refused);
    InputFrame in;
    ReadSource(a, s, ParseAlphaMode(a.alpha), &in);
    VectorRequest r = RequestFor(a, in, params);
    // Anything but "pdf" becomes SVG, so the caller must have let only IsVectorOutput names
    // through.
    r.format = LowerExtension(a.out) == "pdf" ? VectorFormat::kPdf : VectorFormat::kSvg;
    // Every file is drawn and staged before any takes its place.
    std::vector<std::unique_ptr<TempFile>> staged;
    // Captures `r` by reference: each call draws whatever r.plate holds at that moment.
    auto stage = [&](const std::string &path) {
        std::string bytes;
        const std::string why = DrawVector(r, &bytes);
        if (!why.empty()) throw CliError(kExitFailure, path + ": " + why);
        auto file = std::make_unique<TempFile>(path);
        if (!file->Write(bytes.data(), bytes.size())) file->Finish();  // throws the reason
        file->Finish();
        if (!a.quiet) {
            std::fprintf(MessageStream(), "dotweaver: wrote %s (%s)\n", path.c_str(),
                         Bytes(static_cast<double>(bytes.size())).c_str());
        }
        staged.push_back(std::move(file));
    };
    // The full drawing has to come before the loop below, while r.plate still has its initial
    // value; afterwards it would hold an ink's index.
    stage(a.out);
    if (a.separations) {
        const std::vector<std::string> plates = VectorPlates(params.data());
        for (size_t k = 0; k < plates.size(); ++k) {
            r.plate = static_cast<int>(k);
            stage(PlatePath(a.out, plates[k]));
        }
    }
    // Reached only when every drawing and write has succeeded, as any failure above throws first.
    for (auto &file : staged) file->Commit();
}

void WriteRasterPlates(const RenderArgs &a, const RenderSettings &s, AlphaMode alpha) {
    std::vector<PF_ParamDef *> params = ParamPointers(s.values);
    InputFrame in;
    ReadSource(a, s, alpha, &in);
    VectorRequest r = RequestFor(a, in, params);
    WriteChoices choices;
    choices.dpi = a.dpi;
    choices.grey_bits = a.separation_bits;
    // Only 16 bits needs wide samples. One-bit plates are filled as 8-bit grey here, and the
    // requested depth travels to the writer in choices.grey_bits.
    const bool wide = a.separation_bits == 16;
    const std::vector<std::string> plates = VectorPlates(params.data());
    std::vector<std::unique_ptr<TempFile>> staged;
    std::vector<float> paper;
    for (size_t k = 0; k < plates.size(); ++k) {
        r.plate = static_cast<int>(k);
        const std::string path = PlatePath(a.out, plates[k]);
        // `paper` is reused from plate to plate and holds one value per pixel, which is why index
        // i maps to sample 4 * i below.
        const std::string why = DrawPlateRaster(r, &paper);
        if (!why.empty()) throw CliError(kExitFailure, path + ": " + why);
        Rgba pic(r.width, r.height, wide ? Sample::k16 : Sample::k8);
        const size_t n = paper.size();
        for (size_t i = 0; i < n; ++i) {
            // The plate is the film positive: the paper fraction as grey.
            const float v = std::min(1.0f, std::max(0.0f, paper[i]));
            if (wide) {
                // Scales 0..1 to the full range with rounding, so bare paper is 65535, solid ink 0
                // and a half 32768. All four samples of the pixel get the same number.
                const uint16_t g = static_cast<uint16_t>(std::lround(v * 65535.0f));
                std::fill(pic.U16() + 4 * i, pic.U16() + 4 * i + 4, g);
            } else {
                const uint8_t g = static_cast<uint8_t>(std::lround(v * 255.0f));
                std::fill(pic.U8() + 4 * i, pic.U8() + 4 * i + 4, g);
            }
        }
        staged.push_back(WriteImageStaged(path, pic, choices, nullptr, nullptr));
    }
    // Plates take their places only after the last one has been drawn and staged, so a failure on
    // the third ink doesn't leave the first two replaced.
    for (auto &file : staged) file->Commit();
}

}  // namespace dwcli
