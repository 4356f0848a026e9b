/*
 * Derives temporary names by splitting path strings and moves finished files into place with one
 * rename. Names stay in the target's folder because a rename cannot cross file systems. Error text
 * comes from the system's last error, so it must be read before another call changes it.
 */
#include "Files.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#undef ReplaceFile  // windows.h names ReplaceFileA so; ours is dwcli::ReplaceFile
#else
#include <unistd.h>
#endif

namespace dwcli {

namespace {

size_t LastSeparator(const std::string &path) {
#ifdef _WIN32
    return path.find_last_of("/\\");
#else
    return path.find_last_of('/');
#endif
}

long ProcessId() {
#ifdef _WIN32
    return static_cast<long>(_getpid());
#else
    return static_cast<long>(getpid());
#endif
}

}  // namespace

std::string TempPathBeside(const std::string &path) {
    // The atomic counter separates concurrent callers; the process id separates running processes.
    static std::atomic<unsigned> counter{0};
    const size_t cut = LastSeparator(path);
    const std::string folder = cut == std::string::npos ? "" : path.substr(0, cut + 1);
    const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    // In process 812, a first call with out/frame.exr gives out/.frame.tmp-812-0.exr. A name whose
    // only dot leads, such as .exr, counts as having no extension.
    const size_t dot = name.find_last_of('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
    return folder + "." + stem + ".tmp-" + std::to_string(ProcessId()) + "-" +
           std::to_string(counter.fetch_add(1)) + ext;
}

bool ReplaceFile(const std::string &temp, const std::string &path, std::string *why) {
#ifdef _WIN32
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the target exists.
    if (MoveFileExA(temp.c_str(), path.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    if (why) *why = "cannot rename the finished file into place (error " +
                    std::to_string(GetLastError()) + ")";
    return false;
#else
    if (std::rename(temp.c_str(), path.c_str()) == 0) return true;
    if (why) *why = "cannot rename the finished file into place: " + SystemErrorText();
    return false;
#endif
}

void RemoveQuietly(const std::string &path) { std::remove(path.c_str()); }

bool FileExists(const std::string &path) {
    struct stat st;
    // stat follows links, so a dangling link counts as absent, while a folder counts as existing.
    return ::stat(path.c_str(), &st) == 0;
}

std::string FolderOf(const std::string &path) {
    const size_t cut = LastSeparator(path);
    if (cut == std::string::npos) return ".";
    // A file in the root, such as /a.png, gives "/" and not an empty string.
    if (cut == 0) return path.substr(0, 1);
    return path.substr(0, cut);
}

std::string SystemErrorText() { return std::strerror(errno); }

}  // namespace dwcli
