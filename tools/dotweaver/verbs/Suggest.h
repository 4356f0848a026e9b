// "Did you mean ...?": the nearest of a list of names to a mistyped one.
#pragma once

#include <string>
#include <vector>

namespace dwcli {

// The candidate nearest to `typed` by edit distance (insertions, deletions,
// substitutions and swaps of neighbours), comparing the names without case,
// spaces, dashes and underscores ("CellSize" and "--cell-sise" both find
// "Cell Size" / "--cell-size"). Empty when none is close: none for names of
// up to 3 letters, one edit up to 7 letters, two for longer ones; ties go to the first.
std::string NearestName(const std::string &typed, const std::vector<std::string> &candidates);

}  // namespace dwcli
