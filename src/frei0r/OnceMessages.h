// Messages about control values that the filter could not use: one line on
// standard error for each distinct message, however often it recurs (hosts
// may set the same parameters at every frame).
#pragma once

#include <string>

namespace dwfrei0r {

// Prints "dotweaver: MESSAGE" unless the same message was printed before.
// Control characters are shown as "?"; safe from any thread.
void ReportOnce(const std::string &message);

// Shortens text shown inside a message to at most `limit` characters.
std::string Shown(const std::string &text, size_t limit = 40);

}  // namespace dwfrei0r
