#include "frei0r/OnceMessages.h"

#include <cstdio>
#include <mutex>
#include <set>

namespace dwfrei0r {

namespace {

// Distinct messages remembered; past this many, further new ones are still
// printed but no longer remembered, so memory stays bounded.
constexpr size_t kRemembered = 1024;

std::mutex &Lock() {
    static std::mutex lock;
    return lock;
}

std::set<std::string> &Printed() {
    static std::set<std::string> printed;
    return printed;
}

}  // namespace

std::string Shown(const std::string &text, size_t limit) {
    std::string out = text.size() > limit ? text.substr(0, limit > 3 ? limit - 3 : 0) + "..."
                                          : text;
    for (char &c : out) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) c = '?';
    }
    return out;
}

void ReportOnce(const std::string &message) {
    const std::string line = Shown(message, 300);
    std::lock_guard<std::mutex> hold(Lock());
    std::set<std::string> &printed = Printed();
    if (printed.count(line)) return;
    if (printed.size() < kRemembered) printed.insert(line);
    std::fprintf(stderr, "dotweaver: %s\n", line.c_str());
    std::fflush(stderr);
}

}  // namespace dwfrei0r
