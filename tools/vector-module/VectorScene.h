// A frame's screens as ink layers of outlines in image coordinates (source
// pixels, y down), built from the render core's lattice, tone taps and shape
// outlines (halftone/DotOutlines.h); what the SVG and PDF writers draw.
#pragma once

#include <string>
#include <vector>

#include "halftone/DotOutlines.h"
#include "vector-module/VectorIO.h"

namespace dwcli {

// A circle (exact) or a closed polygon.
struct VectorPath {
    bool circle = false;
    float cx = 0, cy = 0, r = 0;                // with `circle`
    std::vector<dwcore::OutlinePoint> points;  // otherwise
};

struct InkLayer {
    std::string name;  // the ink: "cyan", ...
    float rgb[3];      // its colour, 0..1, multiplied onto what lies below
    std::vector<VectorPath> paths;
};

struct VectorScene {
    int width = 0, height = 0;  // in source pixels
    double dpi = 0;             // > 0: the page's resolution
    bool paper = true;          // a white paper rectangle under the inks
    std::vector<InkLayer> layers;
};

// How finely curves are drawn, in source pixels: no chord of a round star,
// or of a circle that is cut or waved, is further than this from the curve.
constexpr float kCurveTolerance = 0.02f;
// A continuous line's half width is read every this many source pixels.
constexpr float kLineStep = 0.5f;
// Under the wave, outlines are cut into pieces at most this long (source
// pixels) before they are moved, and each point is moved to within
// kWaveTolerance of where the raster draws it.
constexpr float kWaveSegment = 0.5f;
constexpr float kWaveTolerance = 0.002f;

// The screens' ink, in one place: the name of screen `screen`'s ink and the
// colour the row renderers compose it with (B&W: Black Ink; RGB: the red
// screen takes red away, and so on; CMYK: the Cyan, Magenta, Yellow and
// Black Ink controls).
const char *InkName(int screen);
void InkColour(const dwcore::RenderContext &ctx, int screen, float rgb[3]);

// Builds the scene of `request`. Empty on success, else why not (one line).
std::string BuildScene(const VectorRequest &request, VectorScene *scene);

// The file formats.
std::string WriteSvg(const VectorScene &scene, std::string *bytes);
std::string WritePdf(const VectorScene &scene, std::string *bytes);

}  // namespace dwcli
