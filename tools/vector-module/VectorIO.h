// Vector files (SVG, PDF) and ink plates written from the render core's own
// dots: what the command asks of the vector module (VectorTable.h). The
// module reads the controls as the plug-in does, prepares the frame's
// constants and draws every screen's dots and lines as outlines.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "hostapi/ae_effect.h"

namespace dwcli {

enum class VectorFormat { kSvg, kPdf };

// One vector file to write.
struct VectorRequest {
    PF_ParamDef **params = nullptr;  // the controls, as the module reads them
    // The source picture at the render depth, as a world (ARGB).
    const unsigned char *data = nullptr;
    size_t row_bytes = 0;
    int width = 0, height = 0;
    int depth = 8;  // 8, 16 or 32 (float)
    VectorFormat format = VectorFormat::kSvg;
    double dpi = 0;    // > 0: the page is width / dpi inches wide; else 1 unit per pixel
    int plate = -1;    // >= 0: only that plate (index into VectorPlates), in black, on paper
};

// Why these controls have no vector form, as one line naming the control
// and what to change; empty when they have one.
std::string VectorRefusal(PF_ParamDef **params);

// The plates (inks) of these controls, in drawing order: "black"; "red",
// "green", "blue"; "cyan", "magenta", "yellow", "black".
std::vector<std::string> VectorPlates(PF_ParamDef **params);

// Plate `request.plate` as the raster renders it: each pixel's paper
// fraction on that screen (1 paper, 0 full ink), row by row.
std::string DrawPlateRaster(const VectorRequest &request, std::vector<float> *paper);

// Draws the request into *bytes. Empty on success, else why not (one line).
std::string DrawVector(const VectorRequest &request, std::string *bytes);

}  // namespace dwcli
