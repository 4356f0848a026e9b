/*
 * Folds the typed name and the candidates to comparison keys, measures the edit distance between
 * keys, and keeps the closest candidate within an allowance set by the typed key's length.
 */
#include "dotweaver/verbs/Suggest.h"

#include <algorithm>
#include <cctype>

namespace dwcli {

namespace {

std::string Folded(const std::string &name) {
    std::string k;
    for (char ch : name) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == ' ' || c == '-' || c == '_') continue;
        k += static_cast<char>(std::tolower(c));
    }
    return k;
}

// Optimal string alignment distance: Levenshtein plus swaps of neighbours.
size_t EditDistance(const std::string &a, const std::string &b) {
    const size_t n = a.size(), m = b.size();
    std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
    for (size_t i = 0; i <= n; ++i) d[i][0] = i;
    for (size_t j = 0; j <= m; ++j) d[0][j] = j;
    for (size_t i = 1; i <= n; ++i) {
        for (size_t j = 1; j <= m; ++j) {
            const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                // Reads two rows back, so the whole table is kept. For "ab" against "ba" this
                // lowers d[2][2] from 2 to d[0][0] + 1 = 1.
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[n][m];
}

}  // namespace

std::string NearestName(const std::string &typed, const std::vector<std::string> &candidates) {
    const std::string key = Folded(typed);
    // The limit of 256, applied to candidates too, bounds the table at 257 by 257 entries.
    if (key.empty() || key.size() > 256) return "";
    const size_t allowed = key.size() <= 3 ? 0 : key.size() <= 7 ? 1 : 2;
    std::string best;
    // One past the allowance, so the strict comparison below accepts distances up to `allowed` and
    // leaves `best` empty otherwise.
    size_t best_distance = allowed + 1;
    for (const std::string &c : candidates) {
        const std::string k = Folded(c);
        if (k.empty() || k.size() > 256) continue;
        const size_t d = EditDistance(key, k);
        if (d < best_distance) {
            best_distance = d;
            best = c;
        }
    }
    return best;
}

}  // namespace dwcli
