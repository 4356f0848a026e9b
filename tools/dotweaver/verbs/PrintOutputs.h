// What the render verb writes for print: vector files (SVG, PDF) drawn by
// the vector module, one file per ink (--separations), the resolution
// (--dpi) and the ruling (--lpi).
#pragma once

#include <string>

#include "dotweaver/pipeline/Render.h"
#include "dotweaver/verbs/RenderPlan.h"

namespace dwcli {

// True when OUT names a vector file (.svg or .pdf, any case).
bool IsVectorOutput(const std::string &path);

// Usage checks of the print options before any work; CliError (exit 2).
void CheckPrintOptions(const RenderArgs &a, bool vector);

// --lpi with --dpi: sets the Cell Size of `s` to the nearest whole number of
// pixels of dpi / lpi, and says the ruling that gives when it is not exact
// (unless quiet).
void ApplyRuling(const RenderArgs &a, RenderSettings *s);

// dotweaver render IN OUT.svg|pdf: the refusals of stages with no vector
// form (exit 2, nothing written), then the file and, with --separations,
// one file per ink beside it.
void RunVectorRender(const RenderArgs &a, const RenderSettings &s);

// With --separations after a still was written: one grey picture per ink
// beside OUT (NAME.cyan.EXT, ...), black where it inks.
void WriteRasterPlates(const RenderArgs &a, const RenderSettings &s, AlphaMode alpha);

// NAME.INK.EXT beside OUT.
std::string PlatePath(const std::string &out, const std::string &ink);

}  // namespace dwcli
