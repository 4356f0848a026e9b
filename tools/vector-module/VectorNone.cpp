// The command built without cairo: vector files and plates are refused.
#include "dotweaver/verbs/Cli.h"
#include "vector-module/VectorIO.h"

namespace dwcli {

namespace {

[[noreturn]] void Unavailable() {
    throw CliError(kExitFailure, "this dotweaver was built without cairo: SVG, PDF and ink "
                                 "plates are not available");
}

}  // namespace

std::string VectorRefusal(PF_ParamDef **) { Unavailable(); }
std::vector<std::string> VectorPlates(PF_ParamDef **) { Unavailable(); }
std::string DrawPlateRaster(const VectorRequest &, std::vector<float> *) { Unavailable(); }
std::string DrawVector(const VectorRequest &, std::string *) { Unavailable(); }

}  // namespace dwcli
