// dotweaver check OUT [--frames A-B]: whether an output (a still, or every
// frame of a numbered sequence's range) is in place as complete pictures,
// by the rule render --skip-existing uses (FrameCompleteness.h). Lists each
// frame that is not, with the reason, on standard output; exit 1 when any
// is not, 0 when all are.

#include <iostream>
#include <memory>
#include <string>

#include "dotweaver/pipeline/FrameCompleteness.h"
#include "dotweaver/pipeline/Frames.h"
#include "dotweaver/verbs/Cli.h"

namespace dwcli {

namespace {

struct CheckArgs {
    std::string out, frames;
    bool quiet = false;
};

void RunCheck(const CheckArgs &a) {
    FramePattern pattern;
    const bool numbered = ParseFramePattern(a.out, &pattern);
    if (numbered && a.frames.empty()) {
        throw CliError(kExitUsage, a.out + ": a frame-number pattern needs --frames FIRST-LAST");
    }
    if (!numbered && !a.frames.empty()) {
        throw CliError(kExitUsage, a.out + ": --frames needs a frame-number pattern "
                                           "(shot.####.png or shot.%04d.png)");
    }
    const FrameRange range = numbered ? ParseFrameRange(a.frames) : FrameRange{};
    long bad = 0;
    for (long n = range.first; n <= range.last; ++n) {
        const std::string path = numbered ? FramePath(pattern, n) : a.out;
        const FrameState st = CheckFrameFile(path);
        if (st.complete) continue;
        ++bad;
        std::cout << path << ": " << (st.exists ? st.why : std::string("missing")) << '\n';
    }
    std::cout.flush();
    const long count = range.Count();
    if (bad > 0) {
        throw CliError(kExitFailure, numbered ? std::to_string(bad) + " of " +
                                                    std::to_string(count) + " frames of " + a.out +
                                                    " are not complete pictures"
                                              : a.out + " is not a complete picture");
    }
    if (!a.quiet) {
        std::cerr << "dotweaver: " << (numbered ? "all " + std::to_string(count) + " frames of " : "")
                  << a.out << (numbered ? " are" : " is") << " complete\n";
    }
}

}  // namespace

void AddCheckVerb(CLI::App &app, const Context &) {
    CLI::App *verb = app.add_subcommand(
        "check",
        "Check that an output is in place as complete pictures, as render --skip-existing "
        "decides: a regular file, not empty, complete in its format (PNG, JPEG, TIFF, "
        "OpenEXR). Lists each frame that is not, with the reason; exit 1 when any is not.");
    auto a = std::make_shared<CheckArgs>();
    verb->add_option("OUT", a->out, "Output image, or frame-number pattern with --frames")
        ->required();
    verb->add_option("--frames", a->frames, "Frame range FIRST-LAST of a numbered sequence");
    verb->add_flag("-q,--quiet", a->quiet, "No line when everything is complete");
    verb->callback([a] { RunCheck(*a); });
}

}  // namespace dwcli
