/*
 * Keeps the stream that messages are printed on and turns a message into one bounded line,
 * counting UTF-8 characters rather than bytes.
 */
#include "dotweaver/system/Errors.h"

#include <algorithm>

namespace dwcli {

namespace {
FILE *const g_message_stream = stderr;  // captured before main runs
}  // namespace

FILE *MessageStream() { return g_message_stream; }

std::string ErrorLine(const std::string &message) {
    std::string line;
    line.reserve(std::min(message.size(), kErrorLineMax * 4));
    size_t chars = 0;
    for (size_t i = 0; i < message.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(message[i]);
        const bool starts_char = (c & 0xC0) != 0x80;
        // Tested when a further character starts, so a message of exactly 300 characters stays
        // whole and a longer one gets the ellipsis after its first 300.
        if (starts_char && chars == kErrorLineMax) {
            while (!line.empty() && line.back() == ' ') line.pop_back();
            return line + "\xE2\x80\xA6";  // …
        }
        if (starts_char) ++chars;
        line += c == '\n' || c == '\r' || c == '\t' ? ' ' : static_cast<char>(c);
    }
    return line;
}

}  // namespace dwcli
