// Output files that appear only once complete: written under a temporary
// name in the same folder, with the same extension (so that a writer that
// picks its format by extension picks the right one), flushed to the disk,
// then renamed over the final name, and the folder flushed too.
//
// Temporary names are ".name~dwpart~HOST~TOKEN.ext": a marker no person
// types, the machine's tag (HostTag: its whole name, so that render01.siteA
// and render01.siteB differ) and 16 hex digits from the system's random
// source, so that runs on other machines, in other containers or
// process-id namespaces never pick the same name. Their length stays within the folder's name limit whatever
// the final name's (the name part is shortened when needed).
//
// A run holds an exclusive lock on its temporary file from its creation to
// its rename (flock on POSIX systems, which belongs to the open file and
// not to the process; on Windows the file stays open without read or
// write sharing for others). The first temporary file a run makes in a
// folder removes the leftovers there (files of killed runs) that meet
// every one of: the name has exactly this form and this machine's name;
// it is a regular file (not a link or a folder); its lock can be taken;
// it was last written more than kStaleTemporarySeconds ago; and it is
// still the same file (device and inode) when it is removed. Nothing else
// in the folder is ever touched. An interrupted run removes its own (see
// Interrupts.h).
#pragma once

#include <cstdint>
#include <string>

namespace dwcli {

// How old (since its last write) a leftover temporary file must be before
// a run removes it: a day, far longer than any frame takes to write, so
// that a live file is never taken even where locks do not reach (an NFS
// mount without lockd, a clone of this machine under the same name).
constexpr long kStaleTemporarySeconds = 24 * 60 * 60;

// The marker in every temporary name.
constexpr const char *kTempMarker = "~dwpart~";

// The longest machine tag in a temporary name.
constexpr size_t kHostTagMax = 40;

// A machine's name as temporary names carry it: the whole name, its
// letters, digits, "-" and "." only; a name longer than kHostTagMax keeps
// its first 31 characters, "-" and 8 hex digits of a hash of the whole
// name. "host" when nothing is left.
std::string HostTag(const std::string &host);

// This machine's tag (HostTag of its name).
const std::string &TempHostName();

// ".name~dwpart~HOST~TOKEN.ext" in the folder of `path`, at most
// `name_max` bytes long (the final name part), with a fresh random token.
std::string TempPathBeside(const std::string &path, size_t name_max = 255);

// Creates an empty file under a fresh temporary name beside `path` (the
// stale leftovers in its folder removed first, as above) and returns its
// name, for a script that writes the file itself and holds its lock
// (flock) until it renames it into place. CliError (exit 1) naming `path`
// on failure.
std::string CreateTemporaryBeside(const std::string &path);

// When `name` (a final name part, no folder) has exactly the form of a
// temporary name of this scheme, the machine name in it.
bool ParseTempName(const std::string &name, std::string *host);

// Removes the leftover temporary files in `folder` that meet the rules
// above; returns how many. Errors are ignored (the file is then kept).
int RemoveStaleTemporaries(const std::string &folder);

// A file being written under a temporary name beside its destination.
// Every write is checked; the first failure is kept (errno) and later
// writes are skipped, so that a writer that cannot report a failure itself
// runs on to its end and the failure is reported once, by Commit. The
// temporary file is removed unless Commit succeeds, also when the run is
// interrupted or ends through exit().
class TempFile {
public:
    // Creates the temporary file for `path`; CliError (exit 1) naming
    // `path` and the system's reason when that fails.
    explicit TempFile(const std::string &path);
    ~TempFile();
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;

    const std::string &path() const { return path_; }
    const std::string &temp_path() const { return temp_; }

    // Writes at the end of what was written / at `offset`. False once a
    // write failed (see error()).
    bool Write(const void *data, size_t size);
    bool WriteAt(const void *data, size_t size, int64_t offset);
    // Reads back what was written (a writer may read its own file).
    size_t ReadAt(void *data, size_t size, int64_t offset);
    // Bytes in the file (the end of the furthest write).
    int64_t Size() const { return size_; }

    // The errno of the first failed write; 0 while every write succeeded.
    int error() const { return error_; }
    // Records a failure found elsewhere (the writer's own error), so that
    // Commit refuses.
    void Fail(int err) {
        if (error_ == 0) error_ = err;
    }

    // Flushes the file to the disk and closes it: it is then complete and
    // waits under its temporary name (a sequence's frames wait so until
    // the frames before them are in place). On any failure (including an
    // earlier write's) removes the temporary file and throws CliError
    // (exit 1) naming path() with the system's reason.
    void Finish();
    // Finishes the file if that is not done yet, renames it over path()
    // and flushes the folder. On failure as Finish; path() is untouched.
    void Commit();
    // Closes and removes the temporary file (idempotent).
    void Discard();

private:
    std::string path_, temp_;
    int fd_ = -1;
    // Holds the lock until the rename: a second descriptor (POSIX: of the
    // same open file; Windows: a handle) that outlives fd_ when Finish
    // closes it.
    intptr_t lock_ = -1;
    int slot_ = -1;  // in the interrupt cleanup table
    int error_ = 0;
    int64_t size_ = 0;
    bool done_ = false;
    bool finished_ = false;
};

// Writes `bytes` to `path` through a TempFile. CliError (exit 1).
void WriteFileDurably(const std::string &path, const std::string &bytes);

// Renames `temp` to `path`, replacing it. False (and *why) on failure.
bool ReplaceFile(const std::string &temp, const std::string &path, std::string *why);

// Removes a file, ignoring errors.
void RemoveQuietly(const std::string &path);

bool FileExists(const std::string &path);

// The folder part of a path ("." when there is none).
std::string FolderOf(const std::string &path);

// Text of the last operating-system error.
std::string SystemErrorText();
// Text of an operating-system error number.
std::string SystemErrorText(int err);

}  // namespace dwcli
