// dotweaver render's arguments checked and planned (RenderPlan.h).

#include "dotweaver/verbs/RenderPlan.h"

namespace dwcli {

namespace {

// IN and OUT: streams, single pictures or numbered sequences.
void PlanFrames(const RenderArgs &a, bool in_is_file, RenderPlan *p) {
    // These three flags steer everything below, and PlanRaw and PlanOutput read the stream flags
    // again.
    p->in_stream = IsStream(a.in);
    p->out_stream = IsStream(a.out);
    p->ranged = !a.frames.empty();
    if (p->ranged) {
        p->range = ParseFrameRange(a.frames);
        // The assignment inside the condition is intended: it records whether IN parsed as a
        // pattern. A stream skips the parse, since raw frames have no names to number.
        if (!p->in_stream && !(p->in_numbered = ParseFramePattern(a.in, &p->in_pattern))) {
            throw CliError(kExitUsage, a.in + ": --frames needs a frame-number field in IN "
                                              "(shot.####.png or shot.%04d.png)");
        }
        if (!p->out_stream && !(p->out_numbered = ParseFramePattern(a.out, &p->out_pattern))) {
            throw CliError(kExitUsage, a.out + ": --frames needs a frame-number field in OUT "
                                               "(out.####.png or out.%04d.png)");
        }
    } else {
        // Without --frames, an IN pattern is the sequence found on disk (a
        // file of exactly that name is still read as a picture).
        if (!p->in_stream && !in_is_file) {
            p->in_numbered = ParseFramePattern(a.in, &p->in_pattern);
        }
        // OUT is parsed even when IN is a stream or a single picture; the tests that follow need
        // to know whether it is a pattern to accept or refuse the pairing.
        if (!p->out_stream) p->out_numbered = ParseFramePattern(a.out, &p->out_pattern);
        if (p->in_numbered && !p->out_stream && !p->out_numbered) {
            throw CliError(kExitUsage, a.out + ": IN is a numbered sequence; OUT needs a "
                                               "frame-number field (out.####.png or "
                                               "out.%04d.png) or - for raw frames");
        }
        if (!p->in_stream && !p->in_numbered && p->out_numbered) {
            throw CliError(kExitUsage, a.out + ": OUT is a frame-number pattern, but IN " + a.in +
                                           " is a single picture (name a numbered sequence "
                                           "as IN, or a plain file name as OUT)");
        }
    }
    // Several frames are expected with a range, a numbered IN, or raw frames going to numbered
    // files. Raw frames in and out without --frames leave this false.
    p->sequence = p->ranged || p->in_numbered || (p->in_stream && p->out_numbered);
    // Can fire only without --frames, because the ranged branch has already refused a file OUT
    // that has no number field.
    if (p->in_stream && !p->out_stream && !p->out_numbered) {
        throw CliError(kExitUsage, "reading frames from standard input needs OUT - or a "
                                   "frame-number pattern");
    }
}

// Raw frames: --size and --pix-fmt.
void PlanRaw(const RenderArgs &a, RenderPlan *p) {
    // Parsed before its use is checked, so a misspelt format is reported ahead of a misplaced one.
    p->have_fmt = !a.pix_fmt.empty();
    if (p->have_fmt) p->fmt = ParsePixFmt(a.pix_fmt);
    if (p->in_stream) {
        // Raw frames carry no header, so both the dimensions and the sample layout must come from
        // the command line.
        if (a.size.empty() || !p->have_fmt) {
            throw CliError(kExitUsage, "IN - (raw frames on standard input) needs --size WxH and "
                                       "--pix-fmt rgba|rgba64le|rgbaf32le");
        }
        ParseSize(a.size, &p->width, &p->height);
    } else if (!a.size.empty()) {
        throw CliError(kExitUsage, "--size is for raw frames on standard input (IN -)");
    }
    // With only OUT raw, --pix-fmt is optional: have_fmt stays false in the plan when it is
    // missing.
    if (p->have_fmt && !p->in_stream && !p->out_stream) {
        throw CliError(kExitUsage, "--pix-fmt is for raw frames (IN - or OUT -)");
    }
}

// The render and the output: depth, alpha, proxy, the file's choices, tone
// spaces and --skip-existing.
void PlanOutput(const RenderArgs &a, RenderPlan *p) {
    if (a.legacy && a.depth == 32) {
        throw CliError(kExitUsage, "--legacy renders 8 and 16 bits only; the legacy render "
                                   "command never renders float (drop --depth 32)");
    }
    p->alpha = ParseAlphaMode(a.alpha);
    if (a.downsample < 1 || a.downsample > 256) {
        throw CliError(kExitUsage, "--downsample " + std::to_string(a.downsample) +
                                       ": expected a factor 1..256");
    }
    // A sequence's output is checked by the name of its first frame.
    const std::string first_out =
        p->out_numbered ? FramePath(p->out_pattern, p->range.first) : a.out;
    // Runs on a real file name, not the pattern: with --frames 5-9 the pattern out.####.png is
    // tested under the name of frame 5.
    if (!p->out_stream) CheckImageOutputName(first_out);
    WriteChoices &choices = p->choices;
    choices.alpha = p->alpha;
    choices.compression = a.compression;
    // INT_MIN marks a quality that was not given, so that 0 or -1 typed by the user is still
    // refused. In the write choices the same state is stored as -1.
    if (a.quality != INT_MIN && (a.quality < 1 || a.quality > 100)) {
        throw CliError(kExitUsage, "--quality " + std::to_string(a.quality) + ": expected 1..100");
    }
    choices.quality = a.quality == INT_MIN ? -1 : a.quality;
    choices.downsample = a.downsample;
    choices.dpi = a.dpi;
    // Must follow the quality assignment above, as it tests the converted value. If both options
    // were given, the message names --compression.
    if (p->out_stream && (!a.compression.empty() || choices.quality != -1)) {
        throw CliError(kExitUsage, std::string(a.compression.empty() ? "--quality" : "--compression") +
                                       " is for image files (OUT is raw frames)");
    }
    // Needs `choices` complete, so it comes after alpha, compression, quality, downsample and
    // resolution are all stored.
    if (!p->out_stream) CheckWriteChoices(first_out, choices);
    // A file space or colour config has no effect to describe without a tone space, so either
    // alone is refused; --file-space is named when both are present.
    if (a.tone.tone.empty() && (!a.tone.file.empty() || !a.tone.config.empty())) {
        throw CliError(kExitUsage, std::string(a.tone.file.empty() ? "--color-config" : "--file-space") +
                                       " goes with --tone-space (the space the effect sees)");
    }
    p->tone_spaces = !a.tone.tone.empty();
    if (p->tone_spaces && (p->in_stream || p->out_stream)) {
        throw CliError(kExitUsage, "--tone-space is for image files (IN and OUT), not raw frames");
    }
    // Skipping depends on finding a named output, which raw frames don't have. When both ends are
    // streams the message names OUT.
    if (a.skip_existing && (p->in_stream || p->out_stream)) {
        throw CliError(kExitUsage, std::string("--skip-existing is for image files (") +
                                       (p->out_stream ? "OUT" : "IN") + " is raw frames)");
    }
}

}  // namespace

// The order matters: PlanFrames settles the stream and pattern flags that the other two read. The
// first broken rule throws CliError, so a returned plan has passed every check. `in_is_file` tells
// whether IN exists under exactly that name, which keeps a picture whose name looks like a pattern
// from being taken for a sequence.
RenderPlan PlanRender(const RenderArgs &a, bool in_is_file) {
    RenderPlan p;
    PlanFrames(a, in_is_file, &p);
    PlanRaw(a, &p);
    PlanOutput(a, &p);
    return p;
}

}  // namespace dwcli
