/*
 * Writes files under locked temporary names and moves them into place once complete. A TempFile
 * clears old leftovers in the folder, picks a name, registers it for the interrupt cleanup, and
 * creates and locks the file; writes then gather in it until Finish flushes and closes it and
 * Commit renames it. Discard is the way out on failure, and the destructor runs it too. The lock
 * is held on a second descriptor or handle, so it lasts past Finish until the rename or removal.
 * TempPathBeside and ParseTempName must agree on the form of a name, because the cleanup removes
 * only what ParseTempName accepts.
 */
#ifdef _WIN32
#define _CRT_RAND_S  // rand_s: the system's random source
#endif
#include "dotweaver/system/Files.h"

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <sys/stat.h>

#include "dotweaver/system/Errors.h"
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
#include <sys/file.h>
#include <sys/random.h>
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

// 16 hex digits from the system's random source.
std::string RandomToken() {
    uint64_t v = 0;
    bool got = false;
#ifdef _WIN32
    unsigned a = 0, b = 0;
    got = rand_s(&a) == 0 && rand_s(&b) == 0;
    v = (static_cast<uint64_t>(a) << 32) | b;
#else
    ssize_t n;
    // A signal may interrupt the call before it gives any bytes, so it is repeated. Any other
    // failure, or a short count, leads to the device file below.
    do {
        n = ::getrandom(&v, sizeof v, 0);
    } while (n < 0 && errno == EINTR);
    got = n == static_cast<ssize_t>(sizeof v);
    if (!got) {
        const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            got = ::read(fd, &v, sizeof v) == static_cast<ssize_t>(sizeof v);
            ::close(fd);
        }
    }
#endif
    if (!got) {
        // No random source: the clock, the address space and a counter
        // still differ between runs; O_EXCL catches the rest.
        static std::atomic<uint64_t> counter{0};
        v = static_cast<uint64_t>(std::time(nullptr)) * 0x9E3779B97F4A7C15ull ^
            reinterpret_cast<uintptr_t>(&v) ^ (counter.fetch_add(1) << 48) ^
            static_cast<uint64_t>(std::clock());
    }
    static const char kHex[] = "0123456789abcdef";
    std::string token(16, '0');
    // Four bits per digit, the highest first: i = 0 shifts by 60 and i = 15 by 0. Leading zeros
    // are kept, so the token has the 16 digits that ParseTempName requires.
    for (int i = 0; i < 16; ++i) token[static_cast<size_t>(i)] = kHex[(v >> (60 - 4 * i)) & 15];
    return token;
}

// The characters a machine tag may hold. "~" is not one of them, so ParseTempName can tell where
// the tag ends.
bool HostChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.';
}

// The longest prefix of `s` of at most `n` bytes that does not cut a UTF-8
// sequence.
std::string Utf8Prefix(const std::string &s, size_t n) {
    // Further down, s[n] is the first byte to be dropped. While it is a continuation byte the cut
    // lies inside a character and moves back: with a two-byte character at bytes 4 and 5, n = 5
    // becomes 4 and the character is dropped whole.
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
    // pathconf gives -1 both on failure and when there is no fixed limit. Such answers, and those
    // outside 17 to 4095, give way to the usual 255.
    const long n = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return n > 16 && n < 4096 ? static_cast<size_t>(n) : 255;
#endif
}

// The first temporary file in a folder clears the stale ones there.
void ClearStaleOnce(const std::string &folder) {
    // Shared by all threads of the process and keyed by the folder as it is spelled, so "." and
    // the same folder's full path are cleared separately. The folder is marked before the scan and
    // the mutex is let go first: another thread may create its file while the scan still runs, and
    // is not held up by a slow folder.
    static std::mutex mu;
    static std::set<std::string> done;
    {
        std::lock_guard<std::mutex> lock(mu);
        if (!done.insert(folder).second) return;
    }
    RemoveStaleTemporaries(folder);
}

// Takes the error number as an argument because the cleanup that callers do before throwing can
// change errno.
CliError WriteError(const std::string &path, const std::string &what, int err) {
    return CliError(kExitFailure, path + ": " + what + " (" + SystemErrorText(err) + ")");
}

// Creates `p` (it must not exist), locked for the writer: the descriptor
// to write through (-1 and errno on failure) and, in *lock, what holds the
// lock until it is closed.
#ifdef _WIN32
int ErrnoOf(DWORD err) {
    // Callers read errno on both platforms, and EEXIST matters most: it is the one value that
    // makes the TempFile constructor try another name. Codes not listed become EIO.
    switch (err) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    default: return EIO;
    }
}

int OpenExclusive(const std::string &p, intptr_t *lock) {
    // Others may open it to read or write (a writer that works by name
    // does), to rename it (the commit), not to take it whole: the cleanup
    // of leftovers opens without sharing and is refused while this file or
    // its lock handle is open.
    HANDLE h = CreateFileA(p.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errno = ErrnoOf(GetLastError());
        return -1;
    }
    // The second handle keeps the file open after Finish has closed the descriptor. If it cannot
    // be made, the new file is deleted again, so a failed call leaves nothing behind.
    HANDLE held = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &held, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        errno = ErrnoOf(GetLastError());
        CloseHandle(h);
        DeleteFileA(p.c_str());
        return -1;
    }
    // On success the descriptor owns `h`, and closing the descriptor closes the handle. Until then
    // both handles are closed here by hand.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        CloseHandle(held);
        DeleteFileA(p.c_str());
        errno = EMFILE;
        return -1;
    }
    *lock = reinterpret_cast<intptr_t>(held);
    return fd;
}

void ReleaseLock(intptr_t *lock) {
    if (*lock != -1) CloseHandle(reinterpret_cast<HANDLE>(*lock));
    *lock = -1;
}
#else
int OpenExclusive(const std::string &p, intptr_t *lock) {
    const int fd = ::open(p.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    // flock, not fcntl locks: those drop when any descriptor of the file
    // closes. A cleanup may hold the lock for a moment (the file is new,
    // so it leaves it): wait for it.
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    // The duplicate refers to the same open file and so shares its flock, which lasts until both
    // descriptors are closed. When flock failed no duplicate is tried, and errno is still the one
    // flock set.
    const int held = rc == 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (held < 0) {
        // Saved first, since unlink and close may overwrite it and the caller reports errno.
        const int err = errno;
        ::unlink(p.c_str());
        ::close(fd);
        errno = err;
        return -1;
    }
    *lock = held;
    return fd;
}

// Lets go of the lock by closing its descriptor. The -1 left behind makes a second call do
// nothing, which Discard relies on after a Commit.
void ReleaseLock(intptr_t *lock) {
    if (*lock >= 0) ::close(static_cast<int>(*lock));
    *lock = -1;
}
#endif

}  // namespace

std::string HostTag(const std::string &host) {
    std::string full;
    for (char c : host) {
        if (HostChar(c)) full += c;
    }
    if (full.empty()) return "host";
    if (full.size() <= kHostTagMax) return full;
    // Too long: its start and a hash of all of it (FNV-1a, 32 bits), so
    // that names alike in their first characters still differ.
    uint32_t h = 2166136261u;
    // The hash runs over the name as given, including characters the tag leaves out, so long names
    // that differ only in those normally get different tags as well.
    for (char c : host) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    static const char kHex[] = "0123456789abcdef";
    // 40 - 9 leaves 31 characters, then "-" and 8 hex digits bring the tag to exactly kHostTagMax,
    // the most that ParseTempName accepts.
    std::string tag = full.substr(0, kHostTagMax - 9) + "-";
    for (int i = 7; i >= 0; --i) tag += kHex[(h >> (4 * i)) & 15];
    return tag;
}

const std::string &TempHostName() {
    // Worked out once and then shared, so every name made in a run carries the same tag and the
    // cleanup compares against that tag. A failed lookup leaves an empty name, which HostTag turns
    // into "host".
    static const std::string name = [] {
        char buf[256] = {0};
#ifdef _WIN32
        DWORD size = sizeof buf - 1;
        if (!GetComputerNameA(buf, &size)) buf[0] = 0;
#else
        // One byte less than the buffer is offered, so the zero at its end stays and a cut name is
        // still terminated.
        if (::gethostname(buf, sizeof buf - 1) != 0) buf[0] = 0;
#endif
        return HostTag(buf);
    }();
    return name;
}

std::string TempPathBeside(const std::string &path, size_t name_max) {
    const size_t cut = LastSeparator(path);
    const std::string folder = cut == std::string::npos ? "" : path.substr(0, cut + 1);
    const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    // Only the last dot starts the extension: "shot.0007.exr" splits into "shot.0007" and ".exr".
    // A name whose only dot comes first, such as ".profile", is all stem.
    const size_t dot = name.find_last_of('.');
    std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
    const std::string tag = kTempMarker + TempHostName() + "~" + RandomToken();
    // "." + stem + tag + ext within the limit: shorten the stem first, and
    // drop an extension that leaves no room (no writer knows one so long).
    if (1 + tag.size() + ext.size() > name_max) ext.clear();
    // With the host "render01" the tag takes 8 + 8 + 1 + 16 = 33 bytes. For ".exr" and a limit of
    // 255 that leaves 255 - 1 - 33 - 4 = 217 bytes for the stem; a longer one is cut there, at a
    // character boundary. When nothing is left the stem is empty and the name starts with "." and
    // the marker.
    if (1 + stem.size() + tag.size() + ext.size() > name_max) {
        const size_t room = name_max > 1 + tag.size() + ext.size()
                                ? name_max - 1 - tag.size() - ext.size()
                                : 0;
        stem = Utf8Prefix(stem, room);
    }
    return folder + "." + stem + tag + ext;
}

// Checks the name from its last marker onwards: host tag, "~", 16 lowercase hex digits and at most
// one extension. ".shot.0007~dwpart~render01~0123456789abcdef.exr" passes and gives "render01";
// one digit fewer, or a second extension, fails. `host` may be null and is set only on success.
bool ParseTempName(const std::string &name, std::string *host) {
    if (name.size() < 2 || name[0] != '.') return false;
    const std::string marker = kTempMarker;
    // The last marker counts, since the stem before it comes from the final name and may itself
    // contain the same text.
    const size_t at = name.rfind(marker);
    if (at == std::string::npos || at == 0) return false;
    size_t i = at + marker.size();
    const size_t host_start = i;
    while (i < name.size() && HostChar(name[i])) ++i;
    const size_t host_size = i - host_start;
    if (host_size == 0 || host_size > kHostTagMax || i >= name.size() || name[i] != '~') return false;
    ++i;
    for (int k = 0; k < 16; ++k, ++i) {
        if (i >= name.size()) return false;
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    // Then nothing, or one extension.
    if (i < name.size() && (name[i] != '.' || name.find('.', i + 1) != std::string::npos ||
                            name.find_first_of("/\\~", i) != std::string::npos)) {
        return false;
    }
    if (host) *host = name.substr(host_start, host_size);
    return true;
}

// Each entry has to pass every test before it is removed, and a failed call just moves on to the
// next one. The name and host are tested first, which keeps the scan from opening files that are
// not temporaries of this machine.
int RemoveStaleTemporaries(const std::string &folder) {
    int removed = 0;
    const std::string prefix = folder.empty() ? std::string() : folder + "/";
    const std::string &self = TempHostName();
#ifdef _WIN32
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((prefix + ".*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return 0;
    do {
        std::string host;
        const std::string name = found.cFileName;
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
            !ParseTempName(name, &host) || host != self) {
            continue;
        }
        // Opened without sharing: refused while any run has the file open
        // (a live run keeps it open until its rename). The file is then
        // removed through this handle, so it is surely the one examined.
        HANDLE f = CreateFileA((prefix + name).c_str(), GENERIC_READ | DELETE, 0, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (f == INVALID_HANDLE_VALUE) continue;
        BY_HANDLE_FILE_INFORMATION info;
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        // File times count units of 100 nanoseconds, 10000000 to the second, so a day is
        // 864000000000 ticks. The test that `now` is later comes before the subtraction, because
        // the values are unsigned and a write time in the future would wrap round to a huge age.
        const auto ticks = [](const FILETIME &t) {
            return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
        };
        if (GetFileInformationByHandle(f, &info) &&
            !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
            ticks(now) > ticks(info.ftLastWriteTime) &&
            ticks(now) - ticks(info.ftLastWriteTime) >
                static_cast<uint64_t>(kStaleTemporarySeconds) * 10000000ull) {
            FILE_DISPOSITION_INFO gone;
            gone.DeleteFile = TRUE;
            if (SetFileInformationByHandle(f, FileDispositionInfo, &gone, sizeof gone)) ++removed;
        }
        CloseHandle(f);
    } while (FindNextFileA(h, &found));
    FindClose(h);
#else
    DIR *dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return 0;
    const time_t now = std::time(nullptr);
    while (const dirent *e = ::readdir(dir)) {
        std::string host;
        const std::string name = e->d_name;
        if (!ParseTempName(name, &host) || host != self) continue;
        const std::string full = prefix + name;
        struct stat named;
        // lstat does not follow links, so a link is passed over here even when it points to a
        // regular file. The device and inode found now are compared with those of the opened file
        // below.
        if (::lstat(full.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) continue;
        // The name may have come to mean something else since lstat: O_NOFOLLOW refuses a link and
        // O_NONBLOCK keeps a pipe from stalling the scan.
        const int fd = ::open(full.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held;
        bool remove = false;
        // The lock first (a live run holds it), then the age and the
        // identity of what was locked.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
            S_ISREG(held.st_mode) && held.st_dev == named.st_dev && held.st_ino == named.st_ino &&
            now > held.st_mtime && now - held.st_mtime > kStaleTemporarySeconds) {
            struct stat again;
            // The name is looked up once more under the lock, because unlink works by name: if it
            // now leads to another file, that file is kept.
            remove = ::lstat(full.c_str(), &again) == 0 && S_ISREG(again.st_mode) &&
                     again.st_dev == held.st_dev && again.st_ino == held.st_ino;
        }
        if (remove && ::unlink(full.c_str()) == 0) ++removed;
        ::close(fd);  // after the unlink: the lock is held throughout
    }
    ::closedir(dir);
#endif
    return removed;
}

// The file is returned closed and unlocked and is not in the interrupt cleanup table, so the
// caller has to rename or remove it. Until the caller takes the lock, only its recent write time
// keeps a cleanup in another run from removing it.
std::string CreateTemporaryBeside(const std::string &path) {
    const std::string folder = FolderOf(path);
    ClearStaleOnce(folder);
    const size_t name_max = NameMax(folder);
    int err = EEXIST;
    // `err` starts as EEXIST to let the first attempt run; afterwards only a name clash leads to
    // another try, with a new token, up to 8 in all.
    for (int attempt = 0; attempt < 8 && err == EEXIST; ++attempt) {
        const std::string temp = TempPathBeside(path, name_max);
#ifdef _WIN32
        const int fd = _open(temp.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY, 0666);
#else
        const int fd = ::open(temp.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
#endif
        if (fd >= 0) {
#ifdef _WIN32
            _close(fd);
#else
            ::close(fd);
#endif
            return temp;
        }
        err = errno;
    }
    throw WriteError(path, "cannot create a file in its folder", err);
}

// ------------------------------------------------------------ TempFile

TempFile::TempFile(const std::string &path) : path_(path) {
    const std::string folder = FolderOf(path);
    ClearStaleOnce(folder);
    const size_t name_max = NameMax(folder);
    int err = 0;
    // A fresh token after the (unlikely) clash with an existing name.
    for (int attempt = 0; attempt < 8; ++attempt) {
        temp_ = TempPathBeside(path, name_max);
        // Registered before the file exists, so an interruption right after its creation still
        // finds the name to remove. A failed attempt gives its slot back before the next name is
        // tried.
        slot_ = RegisterTemporary(temp_);
        fd_ = OpenExclusive(temp_, &lock_);
        if (fd_ >= 0) break;
        err = errno;
        UnregisterTemporary(slot_);
        slot_ = -1;
        if (err != EEXIST) break;
    }
    // The destructor does not run for an object whose constructor throws, so the state is settled
    // here. No file is left at this point, since OpenExclusive removes what it could not lock.
    if (fd_ < 0) {
        UnregisterTemporary(slot_);
        slot_ = -1;
        done_ = true;
        throw WriteError(path_, "cannot create a file in its folder", err);
    }
}

TempFile::~TempFile() { Discard(); }

// Writes the whole range or records why it could not. After a failure, including one set by Fail,
// nothing more is written and error_ keeps its first value. Once Finish has closed the descriptor
// it returns false without recording an error.
bool TempFile::WriteAt(const void *data, size_t size, int64_t offset) {
    if (error_ != 0 || fd_ < 0) return false;
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        // At most 1 GiB per call, so the count and the returned number fit the integer types of
        // both systems. A 3 GiB write takes at least three rounds.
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
        // A call may write only part of the chunk; the loop carries on from the first byte not yet
        // written.
        p += n;
        size -= static_cast<size_t>(n);
        offset += n;
        // Only ever grows: after 10 bytes at offset 0, writing 4 bytes at offset 2 leaves it at
        // 10. Write appends at this position, so a header can be patched with WriteAt in between.
        if (offset > size_) size_ = offset;
    }
    return true;
}

bool TempFile::Write(const void *data, size_t size) { return WriteAt(data, size, size_); }

// Returns fewer bytes than asked for at the end of the file or on a read error, without setting
// error_. The descriptor is gone after Finish, and the result is then 0.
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
    // A second call does nothing, which lets Commit call this whether or not the caller already
    // has.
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
    // Cleared before the result is looked at, so that Discard cannot close the same number again;
    // by then it might belong to another file. An interrupted close counts as done, as the data
    // has already been flushed.
    fd_ = -1;
    if (closed != 0 && errno != EINTR) {
        const int err = errno;
        Discard();
        throw WriteError(path_, "cannot write the file", err);
    }
    finished_ = true;
}

// Works once: after a Commit or a Discard, done_ is set and a further call throws.
void TempFile::Commit() {
    if (done_) throw CliError(kExitFailure, path_ + ": the file was already finished");
    Finish();
    std::string why;
    if (!ReplaceFile(temp_, path_, &why)) {
        Discard();
        throw CliError(kExitFailure, path_ + ": " + why);
    }
    // Set right after the rename, so a later Discard or the destructor no longer removes anything
    // under the temporary name. The lock is let go only now, having covered the file up to its
    // final name.
    done_ = true;
    ReleaseLock(&lock_);
    UnregisterTemporary(slot_);
    slot_ = -1;
#ifndef _WIN32
    // The rename is durable once the folder is on the disk too. Some file
    // systems cannot flush a folder (EINVAL): the file itself is.
    const int dir = ::open(FolderOf(path_).c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    // A folder that cannot be opened is passed over. A flush that fails with another error than
    // those listed is reported although the new file already stands under its final name.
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

// The order is close, remove, unlock. After a successful Commit there is nothing left to do: the
// descriptor is closed, done_ is set, and the lock and slot are already -1.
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
        RemoveQuietly(temp_);  // still locked: no cleanup takes it meanwhile
        done_ = true;
    }
    ReleaseLock(&lock_);
    UnregisterTemporary(slot_);
    slot_ = -1;
}

void WriteFileDurably(const std::string &path, const std::string &bytes) {
    TempFile file(path);
    // The result is not looked at because a failed write stays in error_ and makes Commit throw.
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
    // POSIX rename replaces an existing file in one step, so a reader sees either the old file or
    // the complete new one. Both names must be on the same file system, which holds for a
    // temporary file beside its destination.
    if (std::rename(temp.c_str(), path.c_str()) == 0) return true;
    if (why) *why = "cannot rename the finished file into place (" + SystemErrorText() + ")";
    return false;
#endif
}

void RemoveQuietly(const std::string &path) { std::remove(path.c_str()); }

// True for folders and other kinds of file too. stat follows links, so a link whose target is gone
// counts as missing.
bool FileExists(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string FolderOf(const std::string &path) {
    const size_t cut = LastSeparator(path);
    if (cut == std::string::npos) return ".";
    // Keeps the root: "/a.exr" gives "/" rather than an empty string, while "x/a.exr" gives "x".
    if (cut == 0) return path.substr(0, 1);
    return path.substr(0, cut);
}

// Reads errno as it stands, so it must be called before anything else that could change it.
std::string SystemErrorText() { return SystemErrorText(errno); }

std::string SystemErrorText(int err) { return std::strerror(err); }

}  // namespace dwcli
