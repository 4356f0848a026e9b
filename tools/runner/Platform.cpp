/*
 * Wraps the dynamic loader and the lookup of the executable's folder, once for Windows and once
 * for POSIX systems, with the same signatures. Module handles travel as void pointers: OpenModule
 * returns one, FindSymbol searches it and CloseModule releases it. Symbols found in a module must
 * not be used after it is closed. Failures come back as null or an empty string, never as
 * exceptions of their own.
 */
#include "runner/Platform.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>
#endif

#include <vector>

namespace runner {
namespace platform {

#ifdef _WIN32

void *OpenModule(const std::string &path, std::string *error) {
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module && error) {
        *error = "LoadLibrary failed with error " + std::to_string(GetLastError());
    }
    return reinterpret_cast<void *>(module);
}

void *FindSymbol(void *module, const char *name) {
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void CloseModule(void *module) {
    if (module) FreeLibrary(static_cast<HMODULE>(module));
}

std::string ExecutableDir() {
    std::vector<char> buf(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameA(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return "";
        // When the path does not fit, the call returns the full buffer size, so only a smaller
        // count means a complete path. Otherwise the buffer doubles, from 260 to 520 and so on.
        if (n < buf.size()) {
            std::string path(buf.data(), n);
            size_t cut = path.find_last_of("\\/");
            return cut == std::string::npos ? std::string(".") : path.substr(0, cut);
        }
        buf.resize(buf.size() * 2);
    }
}

const char *ModuleFileName() { return "Dotweaver.aex"; }
char PathSeparator() { return '\\'; }

#else

void *OpenModule(const std::string &path, std::string *error) {
    // A path without a slash would make dlopen search the library path.
    std::string p = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW makes unresolved symbols fail here, where the error can be reported, rather than at
    // a later call. RTLD_LOCAL keeps the module's symbols from serving libraries loaded
    // afterwards.
    void *module = dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module && error) {
        const char *why = dlerror();
        *error = why ? why : "dlopen failed";
    }
    return module;
}

void *FindSymbol(void *module, const char *name) { return dlsym(module, name); }

void CloseModule(void *module) {
    if (module) dlclose(module);
}

std::string ExecutableDir() {
    std::vector<char> buf(4096);
    // readlink adds no terminator, so the string is built from the returned count. Where this link
    // does not exist, the empty result lets ModuleBesideExecutable fall back to argv0.
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return "";
    std::string path(buf.data(), static_cast<size_t>(n));
    size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? std::string(".") : path.substr(0, cut);
}

const char *ModuleFileName() { return "Dotweaver.so"; }
char PathSeparator() { return '/'; }

#endif

}  // namespace platform
}  // namespace runner
