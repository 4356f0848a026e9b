// dotweaver: runs the Dotweaver plug-in module through the simulated host.
// Each verb lives in its own file and registers itself here.

#include <iostream>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "Cli.h"

int main(int argc, char **argv) {
#if defined(__GLIBC__)
    // Every frame allocates and frees several picture-sized buffers. Keep
    // them in the heap instead of fresh mappings (which the kernel faults
    // in and zeroes page by page, every frame): this command is short-lived.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
#endif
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
            std::cerr << "dotweaver: " << ctx.host_error << '\n';
            return dwcli::kExitFailure;
        }
        const std::string hint = dwcli::UnknownOptionHint(app, argc, argv);
        if (!hint.empty()) {
            std::cerr << "dotweaver: " << hint << '\n';
        } else {
            std::cerr << "dotweaver: " << e.what() << " (try --help)\n";
        }
        return dwcli::kExitUsage;
    } catch (const dwcli::CliError &e) {
        std::cerr << "dotweaver: " << e.what() << '\n';
        return e.code();
    } catch (const simhost::HostError &e) {
        std::cerr << "dotweaver: " << e.what() << '\n';
        return dwcli::kExitFailure;
    } catch (const std::exception &e) {
        std::cerr << "dotweaver: " << e.what() << '\n';
        return dwcli::kExitFailure;
    }
    return 0;
}
