// dotweaver demo [OUT]: renders the built-in test card through a few
// showcase settings and writes PNG files into the folder OUT (./demo).

#include <filesystem>
#include <iostream>
#include <vector>

#include "dotweaver/verbs/Cli.h"
#include "dotweaver/verbs/Controls.h"
#include "image-module/ImageIO.h"
#include "dotweaver/pipeline/Render.h"
#include "dotweaver/testcard/TestCard.h"

namespace dwcli {

namespace {

// One picture of the demo: its file name inside the folder, the words printed beside it, and the
// changes made to the default control values. The pointers refer to string literals, so nothing
// here owns memory for them.
struct Showcase {
    const char *file;
    const char *title;
    std::vector<const char *> settings;  // "Label=value", by the controls' labels
};

// Built on the first call and shared by later ones. The order of the entries is the order in which
// the pictures are rendered and printed.
const std::vector<Showcase> &Showcases() {
    static const std::vector<Showcase> list = {
        {"01-bw-circle.png", "black-and-white circles", {"Cell Size=10"}},
        {"02-rgb.png", "three colour screens", {"Color Scheme=RGB", "Cell Size=9"}},
        {"03-hard-mix-texture.png",
         "Hard Mix with wave, grain, black wear and paper tint",
         {"Cell Size=8", "Blend Style=Hard Mix", "Softness=30", "Shadow Detail=40",
          "Highlight Detail=30", "Grain=25", "Wave Amount=30", "Wave Scale=80",
          "Black Wear=30", "Paper Tint=40"}},
        {"04-mixed-shapes.png", "a repeating mix of five shapes, turned",
         {"Cell Size=16", "Rotation=15", "Shape 1=Heart", "Shape 2=Star 2", "Shape 3=Circle",
          "Shape 4=Hexagon", "Shape 5=Flower"}},
        {"05-line-gradient.png", "continuous lines coloured by a gradient",
         {"Shape=Line", "Cell Size=7", "Rotation=-30", "Gradient Amount=100",
          "Gradient Start=0,0", "Gradient End=960,540", "Start Color=20,40,120",
          "End Color=255,128,64"}},
        {"06-cmyk.png", "four process-colour screens: cyan, magenta, yellow and black",
         {"Color Scheme=CMYK", "Cell Size=9"}},
        {"07-risograph.png",
         "a two-ink Risograph-like print: blue and fluorescent pink on slipped plates",
         {"Color Scheme=CMYK", "Cell Size=9", "Black Generation=0", "Cyan Ink=0,120,191",
          "Magenta Ink=255,72,176", "Yellow Ink=255,255,255", "Black Ink=255,255,255",
          "Cyan Angle=20", "Magenta Angle=65", "Misregistration=4", "Paper Tint=25"}},
    };
    return list;
}

struct DemoArgs {
    std::string out = "demo";
    PluginChoice plugin;
};

}  // namespace

// The arguments live in a shared_ptr that the callback copies, because parsing fills them and runs
// the callback after this function has returned. `ctx` is held by reference and must outlive the
// parsing.
void AddDemoVerb(CLI::App &app, const Context &ctx) {
    CLI::App *verb = app.add_subcommand(
        "demo", "Render the built-in test card through a few showcase settings into a folder");
    auto a = std::make_shared<DemoArgs>();
    verb->add_option("OUT", a->out, "Folder for the PNG files (default: demo)");
    AddPluginOption(verb, &a->plugin);
    verb->callback([&ctx, a] {
        // The module and the image support are both asked for before the folder is created, so a
        // run refused here leaves no empty folder behind.
        runner::Host &host = PreloadedHost(ctx);
        if (!FileImagesAvailable()) {
            throw CliError(kExitFailure, "demo writes PNG files, and this build of dotweaver has "
                                         "no image file support");
        }
        std::error_code ec;
        // Creates missing parent folders too, and an existing folder is no error. The error code
        // form lets a failure become a CliError naming the folder.
        std::filesystem::create_directories(a->out, ec);
        if (ec) throw CliError(kExitFailure, a->out + ": cannot create the folder (" + ec.message() + ")");
        const std::string folder = a->out + "/";

        // Drawn once as the input of all the showcases. Its size is tied to "Gradient End=960,540"
        // in the list, which puts the gradient's end at the card's far corner.
        const Rgba card = DrawTestCard(960, 540);
        WriteImage(folder + "00-test-card.png", card);
        std::cout << folder << "00-test-card.png  the test card (960x540, 8-bit)\n";
        for (const Showcase &show : Showcases()) {
            RenderSettings s;
            s.host = &host;
            s.values = host.params();
            // Reset for each picture, so that one showcase's settings do not carry into the next:
            // 02-rgb.png differs from the defaults in Color Scheme and Cell Size alone.
            s.values.ResetToDefaults();
            std::string list;
            for (const char *setting : show.settings) {
                ApplyAssignment(s.values, setting);
                list += std::string(list.empty() ? "" : ", ") + setting;
            }
            const std::string path = folder + show.file;
            WriteImage(path, RenderPicture(s, card, Sample::k8, path));
            std::cout << path << "  " << show.title << " (" << list << ")\n";
        }
    });
}

}  // namespace dwcli
