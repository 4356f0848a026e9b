/*
 * Lists the frame numbers that exist on disk for a file name pattern, by matching each folder
 * entry against the text before and after the number field and returning the numbers in ascending
 * order.
 */
#include "dotweaver/pipeline/Sequences.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "dotweaver/system/Errors.h"

namespace dwcli {

std::vector<long> FramesOnDisk(const FramePattern &pattern, const std::string &name) {
    if (pattern.suffix.find_first_of("/\\") != std::string::npos) {
        throw CliError(kExitUsage, name + ": a frame-number field in a folder name is not "
                                          "supported");
    }
    const size_t cut = pattern.prefix.find_last_of("/\\");
    // The separator stays on the folder, so a prefix of "/a_" lists "/" and not an empty path.
    const std::string folder =
        cut == std::string::npos ? std::string(".") : pattern.prefix.substr(0, cut + 1);
    const std::string head = cut == std::string::npos ? pattern.prefix : pattern.prefix.substr(cut + 1);
    const std::string &tail = pattern.suffix;
    std::vector<long> numbers;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string file = it->path().filename().string();
        // Requires at least one character between head and tail, which also keeps the two from
        // overlapping in a short name.
        if (file.size() <= head.size() + tail.size() || file.compare(0, head.size(), head) != 0 ||
            file.compare(file.size() - tail.size(), tail.size(), tail) != 0) {
            continue;
        }
        const std::string digits = file.substr(head.size(), file.size() - head.size() - tail.size());
        // Nine digits at most, so stol cannot overflow a 32-bit long.
        if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](char c) {
                return std::isdigit(static_cast<unsigned char>(c)) != 0;
            })) {
            continue;
        }
        const long number = std::stol(digits);
        // Drops names padded differently from the pattern, so no number is listed twice.
        if (FramePath(pattern, number) != pattern.prefix + digits + tail) continue;
        std::error_code kind_ec;
        // A separate error code, so one unreadable entry is skipped without ending the listing.
        if (!it->is_regular_file(kind_ec)) continue;
        numbers.push_back(number);
    }
    if (ec) {
        throw CliError(kExitFailure, name + ": cannot list the folder " + folder + " (" +
                                         ec.message() + ")");
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

}  // namespace dwcli
