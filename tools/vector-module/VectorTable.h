// The vector module's functions (VectorIO.h) as it hands them to the command:
// one table of function pointers, the module's one export, opened by the
// command (VectorLoader.cpp) only when a vector file is written, so that the
// command starts without loading cairo or the render core.
#pragma once

#include "vector-module/VectorIO.h"

#define DOTWEAVER_VECTOR_CALLS(X)                                                        \
    X(std::string, VectorRefusal, (PF_ParamDef * *params), (params))                     \
    X(std::vector<std::string>, VectorPlates, (PF_ParamDef * *params), (params))         \
    X(std::string, DrawPlateRaster,                                                      \
      (const VectorRequest &request, std::vector<float> *paper), (request, paper))       \
    X(std::string, DrawVector, (const VectorRequest &request, std::string *bytes),       \
      (request, bytes))

namespace dwcli {

struct VectorTable {
    // The list above as text: a module from another build is refused.
    const char *signature;
#define DOTWEAVER_VECTOR_MEMBER(type, name, params, args) type(*name) params;
    DOTWEAVER_VECTOR_CALLS(DOTWEAVER_VECTOR_MEMBER)
#undef DOTWEAVER_VECTOR_MEMBER
};

#define DOTWEAVER_VECTOR_TEXT(type, name, params, args) #type " " #name #params ";"
#define DOTWEAVER_VECTOR_SIGNATURE DOTWEAVER_VECTOR_CALLS(DOTWEAVER_VECTOR_TEXT)

#define DOTWEAVER_VECTOR_ENTRY "DotweaverVector"
using VectorEntry = const VectorTable *(*)();

}  // namespace dwcli
