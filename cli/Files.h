// Output files that appear only once complete: written under a temporary
// name in the same folder, with the same extension (so that a writer that
// picks its format by extension picks the right one), then renamed over
// the final name.
#pragma once

#include <string>

namespace dwcli {

// ".name.tmp-PID-N.ext" in the folder of `path`; unique within the process.
std::string TempPathBeside(const std::string &path);

// Renames `temp` to `path`, replacing it. False (and *why) on failure.
bool ReplaceFile(const std::string &temp, const std::string &path, std::string *why);

// Removes a file, ignoring errors.
void RemoveQuietly(const std::string &path);

bool FileExists(const std::string &path);

// The folder part of a path ("." when there is none).
std::string FolderOf(const std::string &path);

// Text of the last operating-system error.
std::string SystemErrorText();

}  // namespace dwcli
