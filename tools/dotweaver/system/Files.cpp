#include "dotweaver/system/Files.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <sys/stat.h>

#include "dotweaver/verbs/Cli.h"
#include "dotweaver/system/Interrupts.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>
#undef ReplaceFile  // windows.h names ReplaceFileA so; ours is dwcli::ReplaceFile
#else
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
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

// False only when the process surely no longer exists.
bool ProcessAlive(long pid) {
    if (pid <= 0) return true;
#ifdef _WIN32
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (h) {
        DWORD code = 0;
        const bool running = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
        CloseHandle(h);
        return running;
    }
    return GetLastError() != ERROR_INVALID_PARAMETER;
#else
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
#endif
}

// The longest prefix of `s` of at most `n` bytes that does not cut a UTF-8
// sequence.
std::string Utf8Prefix(const std::string &s, size_t n) {
    if (s.size() <= n) return s;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return s.substr(0, n);
}

size_t NameMax(const std::string &folder) {
#ifdef _WIN32
    (void)folder;
    return 255;
#else
    errno = 0;
    const long n = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return n > 16 && n < 4096 ? static_cast<size_t>(n) : 255;
#endif
}

// The first temporary file in a folder clears the stale ones there.
void ClearStaleOnce(const std::string &folder) {
    static std::mutex mu;
    static std::set<std::string> done;
    {
        std::lock_guard<std::mutex> lock(mu);
        if (!done.insert(folder).second) return;
    }
    RemoveStaleTemporaries(folder);
}

CliError WriteError(const std::string &path, const std::string &what, int err) {
    return CliError(kExitFailure, path + ": " + what + " (" + SystemErrorText(err) + ")");
}

#ifdef _WIN32
int OpenExclusive(const std::string &p) {
    return _open(p.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_NOINHERIT,
                 _S_IREAD | _S_IWRITE);
}
#else
int OpenExclusive(const std::string &p) {
    return ::open(p.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
}
#endif

}  // namespace

std::string TempPathBeside(const std::string &path, size_t name_max) {
    static std::atomic<unsigned> counter{0};
    const size_t cut = LastSeparator(path);
    const std::string folder = cut == std::string::npos ? "" : path.substr(0, cut + 1);
    const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    const size_t dot = name.find_last_of('.');
    std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
    const std::string tag =
        ".tmp-" + std::to_string(ProcessId()) + "-" + std::to_string(counter.fetch_add(1));
    // "." + stem + tag + ext within the limit: shorten the stem first, and
    // drop an extension that leaves no room (no writer knows one so long).
    if (1 + tag.size() + ext.size() > name_max) ext.clear();
    if (1 + stem.size() + tag.size() + ext.size() > name_max) {
        const size_t room = name_max > 1 + tag.size() + ext.size()
                                ? name_max - 1 - tag.size() - ext.size()
                                : 0;
        stem = Utf8Prefix(stem, room);
    }
    return folder + "." + stem + tag + ext;
}

bool ParseTempName(const std::string &name, long *pid) {
    if (name.size() < 2 || name[0] != '.') return false;
    const size_t at = name.rfind(".tmp-");
    if (at == std::string::npos || at == 0) return false;
    size_t i = at + 5;
    auto digits = [&](long *value) {
        const size_t start = i;
        long v = 0;
        while (i < name.size() && name[i] >= '0' && name[i] <= '9') {
            if (i - start >= 10) return false;
            v = v * 10 + (name[i] - '0');
            ++i;
        }
        if (i == start) return false;
        if (value) *value = v;
        return true;
    };
    long p = 0;
    if (!digits(&p) || i >= name.size() || name[i] != '-') return false;
    ++i;
    if (!digits(nullptr)) return false;
    // Then nothing, or one extension.
    if (i < name.size() && (name[i] != '.' || name.find('.', i + 1) != std::string::npos ||
                            name.find('/', i) != std::string::npos)) {
        return false;
    }
    if (pid) *pid = p;
    return true;
}

int RemoveStaleTemporaries(const std::string &folder) {
    int removed = 0;
    const std::string prefix = folder.empty() ? std::string() : folder + "/";
#ifdef _WIN32
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((prefix + ".*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return 0;
    do {
        long pid = 0;
        const std::string name = found.cFileName;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
            ParseTempName(name, &pid) && pid != ProcessId() && !ProcessAlive(pid) &&
            std::remove((prefix + name).c_str()) == 0) {
            ++removed;
        }
    } while (FindNextFileA(h, &found));
    FindClose(h);
#else
    DIR *dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return 0;
    while (const dirent *e = ::readdir(dir)) {
        long pid = 0;
        const std::string name = e->d_name;
        if (!ParseTempName(name, &pid) || pid == ProcessId() || ProcessAlive(pid)) continue;
        struct stat st;
        const std::string full = prefix + name;
        if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::unlink(full.c_str()) == 0) ++removed;
    }
    ::closedir(dir);
#endif
    return removed;
}

// ------------------------------------------------------------ TempFile

TempFile::TempFile(const std::string &path) : path_(path) {
    const std::string folder = FolderOf(path);
    ClearStaleOnce(folder);
    temp_ = TempPathBeside(path, NameMax(folder));
    slot_ = RegisterTemporary(temp_);
    fd_ = OpenExclusive(temp_);
    if (fd_ < 0) {
        const int err = errno;
        UnregisterTemporary(slot_);
        slot_ = -1;
        done_ = true;
        throw WriteError(path_, "cannot create a file in its folder", err);
    }
}

TempFile::~TempFile() { Discard(); }

bool TempFile::WriteAt(const void *data, size_t size, int64_t offset) {
    if (error_ != 0 || fd_ < 0) return false;
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        const unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
#ifdef _WIN32
        if (_lseeki64(fd_, offset, SEEK_SET) < 0) {
            error_ = errno ? errno : EIO;
            return false;
        }
        const int n = _write(fd_, p, chunk);
#else
        const ssize_t n = ::pwrite(fd_, p, chunk, static_cast<off_t>(offset));
#endif
        if (n < 0) {
            if (errno == EINTR) continue;
            error_ = errno ? errno : EIO;
            return false;
        }
        if (n == 0) {  // no progress: treat as a full device
            error_ = ENOSPC;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
        offset += n;
        if (offset > size_) size_ = offset;
    }
    return true;
}

bool TempFile::Write(const void *data, size_t size) { return WriteAt(data, size, size_); }

size_t TempFile::ReadAt(void *data, size_t size, int64_t offset) {
    if (fd_ < 0) return 0;
    size_t got = 0;
    char *p = static_cast<char *>(data);
    while (got < size) {
        const unsigned chunk =
            size - got > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size - got);
#ifdef _WIN32
        if (_lseeki64(fd_, offset + static_cast<int64_t>(got), SEEK_SET) < 0) break;
        const int n = _read(fd_, p + got, chunk);
#else
        const ssize_t n = ::pread(fd_, p + got, chunk, static_cast<off_t>(offset + got));
#endif
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

void TempFile::Finish() {
    if (done_ || finished_) return;
    if (error_ != 0) {
        const int err = error_;
        Discard();
        throw WriteError(path_, "cannot write the file", err);
    }
#ifdef _WIN32
    const bool synced = _commit(fd_) == 0;
#else
    int rc;
    do {
        rc = ::fsync(fd_);
    } while (rc != 0 && errno == EINTR);
    const bool synced = rc == 0;
#endif
    if (!synced) {
        const int err = errno;
        Discard();
        throw WriteError(path_, "cannot write the file to the disk", err);
    }
#ifdef _WIN32
    const int closed = _close(fd_);
#else
    const int closed = ::close(fd_);
#endif
    fd_ = -1;
    if (closed != 0 && errno != EINTR) {
        const int err = errno;
        Discard();
        throw WriteError(path_, "cannot write the file", err);
    }
    finished_ = true;
}

void TempFile::Commit() {
    if (done_) throw CliError(kExitFailure, path_ + ": the file was already finished");
    Finish();
    std::string why;
    if (!ReplaceFile(temp_, path_, &why)) {
        Discard();
        throw CliError(kExitFailure, path_ + ": " + why);
    }
    done_ = true;
    UnregisterTemporary(slot_);
    slot_ = -1;
#ifndef _WIN32
    // The rename is durable once the folder is on the disk too. Some file
    // systems cannot flush a folder (EINVAL): the file itself is.
    const int dir = ::open(FolderOf(path_).c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    if (dir >= 0) {
        int rc;
        do {
            rc = ::fsync(dir);
        } while (rc != 0 && errno == EINTR);
        const int err = errno;
        ::close(dir);
        if (rc != 0 && err != EINVAL && err != EROFS && err != EBADF) {
            throw WriteError(path_, "cannot write its folder to the disk", err);
        }
    }
#endif
}

void TempFile::Discard() {
    if (fd_ >= 0) {
#ifdef _WIN32
        _close(fd_);
#else
        ::close(fd_);
#endif
        fd_ = -1;
    }
    if (!done_) {
        RemoveQuietly(temp_);
        done_ = true;
    }
    UnregisterTemporary(slot_);
    slot_ = -1;
}

void WriteFileDurably(const std::string &path, const std::string &bytes) {
    TempFile file(path);
    file.Write(bytes.data(), bytes.size());
    file.Commit();
}

// ------------------------------------------------------------ plain helpers

bool ReplaceFile(const std::string &temp, const std::string &path, std::string *why) {
#ifdef _WIN32
    if (MoveFileExA(temp.c_str(), path.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    if (why) *why = "cannot rename the finished file into place (error " +
                    std::to_string(GetLastError()) + ")";
    return false;
#else
    if (std::rename(temp.c_str(), path.c_str()) == 0) return true;
    if (why) *why = "cannot rename the finished file into place (" + SystemErrorText() + ")";
    return false;
#endif
}

void RemoveQuietly(const std::string &path) { std::remove(path.c_str()); }

bool FileExists(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string FolderOf(const std::string &path) {
    const size_t cut = LastSeparator(path);
    if (cut == std::string::npos) return ".";
    if (cut == 0) return path.substr(0, 1);
    return path.substr(0, cut);
}

std::string SystemErrorText() { return SystemErrorText(errno); }

std::string SystemErrorText(int err) { return std::strerror(err); }

}  // namespace dwcli
