// dotweaver render, planned: the parsed arguments checked and turned into
// what the run does, before any work. Pure apart from what the output
// checks ask the image library (is OUT's format known, does it take these
// choices); whether IN names an existing file is an input.
#pragma once

#include <climits>
#include <string>

#include "dotweaver/pipeline/Alpha.h"
#include "dotweaver/pipeline/Frames.h"
#include "dotweaver/verbs/Cli.h"
#include "dotweaver/verbs/Controls.h"
#include "image-module/ImageIO.h"

namespace dwcli {

// The render verb's arguments as parsed from the command line.
struct RenderArgs {
    std::string in, out;
    ControlOptions controls;
    PluginChoice plugin;
    int depth = 0;
    int downsample = 1;
    std::string filter = "box";
    bool legacy = false;
    std::string frames;
    int jobs = 0;
    std::string size;
    std::string pix_fmt;
    std::string alpha = "auto";
    std::string compression;
    int quality = INT_MIN;  // not given
    ToneSpaces tone;
    bool quiet = false;
    bool skip_existing = false;
    ImageLimits limits;
    // Video files only.
    std::string codec;
    int crf = -1;
    bool keep_fields = false;
    bool hdr_to_sdr = false;
    double dpi = 0;            // --dpi: resolution written (0: none)
    double lpi = 0;            // --lpi: ruling, with --dpi (0: none)
    bool separations = false;  // --separations: one file per ink beside OUT
    int separation_bits = 16;  // --separation-bits: 1, 8 or 16
};

// What a run does: where frames come from and go to, and how they are
// read and written.
struct RenderPlan {
    bool in_stream = false, out_stream = false;  // IN -, OUT -: raw frames
    bool ranged = false;                          // --frames given
    FrameRange range;                             // with `ranged`
    bool in_numbered = false, out_numbered = false;
    FramePattern in_pattern, out_pattern;  // with in_numbered, out_numbered
    bool sequence = false;                 // frames numbered through the run
    int width = 0, height = 0;             // raw input frames (IN -)
    bool have_fmt = false;                 // --pix-fmt given
    PixFmt fmt = PixFmt::kRgba;
    AlphaMode alpha = AlphaMode::kAuto;
    WriteChoices choices;    // for image-file output
    bool tone_spaces = false;  // --tone-space given
};

// Whether IN or OUT names a stream (standard input or output) rather than files.
inline bool IsStream(const std::string &name) { return name == "-"; }

// The plan for `a`; CliError (exit 2) with the usage message otherwise.
// `in_is_file`: IN names an existing file (looked at only without --frames,
// where a name with a frame-number field that is also a file's name is
// read as that picture).
RenderPlan PlanRender(const RenderArgs &a, bool in_is_file);

}  // namespace dwcli
