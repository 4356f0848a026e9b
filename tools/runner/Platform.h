// The few operating-system services the runner needs: loading a
// plug-in module, finding its entry point, and locating the running
// executable. Everything platform-specific lives in Platform.cpp.
#pragma once

#include <string>

namespace runner {
namespace platform {

// Loads a shared library. Returns null and sets *error on failure.
void *OpenModule(const std::string &path, std::string *error);

// Address of an exported symbol, or null.
void *FindSymbol(void *module, const char *name);

void CloseModule(void *module);

// Folder holding the running executable (no trailing separator), or "" when
// it cannot be found.
std::string ExecutableDir();

// File name of the plug-in module as the build names it on this platform.
const char *ModuleFileName();

// Path separator of this platform.
char PathSeparator();

}  // namespace platform
}  // namespace runner
