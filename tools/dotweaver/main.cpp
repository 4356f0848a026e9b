// dotweaver: runs the Dotweaver plug-in module through the runner (tools/runner).
// Each verb lives in its own file and registers itself here.

#include <iostream>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "dotweaver/verbs/Cli.h"
#include "dotweaver/system/Interrupts.h"

namespace {

int Fail(const std::string &message, int code) {
    std::cerr << dwcli::ErrorLine("dotweaver: " + message) << '\n';
    return code;
}

int Run(int argc, char **argv) {
#if defined(__GLIBC__)
    // Every frame allocates and frees several picture-sized buffers. Keep
    // them in the heap instead of fresh mappings (which the kernel faults
    // in and zeroes page by page, every frame): this command is short-lived.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
#endif
    // An interrupted run removes its temporary files.
    dwcli::InstallInterruptHandlers();
    dwcli::Context ctx;
    ctx.argv0 = argc > 0 ? argv[0] : nullptr;

    CLI::App app{"dotweaver: the Dotweaver halftone effect outside the host"};
    app.require_subcommand(1);
    // The control flags of render and preset come from the module's own
    // parameter set, so the module is loaded before the parser is built.
    dwcli::PreloadPlugin(ctx, argc, argv);
    dwcli::AddAboutVerb(app, ctx);
    dwcli::AddParamsVerb(app, ctx);
    dwcli::AddRenderVerb(app, ctx);
    dwcli::AddPresetVerb(app, ctx);
    dwcli::AddDemoVerb(app, ctx);
    dwcli::AddCheckVerb(app, ctx);
    dwcli::AddTempFileVerb(app, ctx);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        if (!ctx.host_error.empty()) {
            // Without the module its control flags are unknown: that is
            // the failure to report.
            return Fail(ctx.host_error, dwcli::kExitFailure);
        }
        const std::string hint = dwcli::UnknownOptionHint(app, argc, argv);
        if (!hint.empty()) return Fail(hint, dwcli::kExitUsage);
        return Fail(std::string(e.what()) + " (try --help)", dwcli::kExitUsage);
    } catch (const dwcli::CliError &e) {
        return Fail(e.what(), e.code());
    } catch (const runner::HostError &e) {
        return Fail(e.what(), dwcli::kExitFailure);
    } catch (const std::exception &e) {
        return Fail(e.what(), dwcli::kExitFailure);
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    const int code = Run(argc, argv);
    std::cout.flush();
    dwcli::MarkOrderlyExit();
    return code;
}
