// The command's failures: the error type every layer throws, its exit
// codes, and how a message becomes the one line printed on standard error.
#pragma once

#include <cstddef>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace dwcli {

// Exit codes: 2 for usage errors, 1 for failures while running.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// A failure reported as one line on stderr with its exit code.
class CliError : public std::runtime_error {
public:
    CliError(int code, const std::string &message) : std::runtime_error(message), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

// A message as the one line the command prints: line breaks and tabs
// become spaces, and text beyond kErrorLineMax characters is cut (at a
// character boundary) and ends in "…".
constexpr size_t kErrorLineMax = 300;
std::string ErrorLine(const std::string &message);

// The process's standard error stream as it was when the command started:
// progress and messages go there even while the image libraries' own
// stdio chatter is captured (LibraryChatter.h).
FILE *MessageStream();

}  // namespace dwcli
