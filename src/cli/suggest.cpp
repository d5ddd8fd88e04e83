#include "cli/suggest.h"

#include <algorithm>
#include <vector>

namespace morvane::cli {
namespace {

// A word of up to this many characters may be off by one edit; longer words by a third of
// their length. Farther than that, a "did you mean" would be a guess.
constexpr std::size_t kCharactersPerEdit = 3;

// Edits between a and b, counting the swap of two neighbouring characters as one edit
// (optimal string alignment distance).
std::size_t editDistance(std::string_view a, std::string_view b) {
    const std::size_t columns = b.size() + 1;
    std::vector<std::size_t> d((a.size() + 1) * columns);
    const auto at = [&](std::size_t i, std::size_t j) -> std::size_t& {
        return d[i * columns + j];
    };
    for (std::size_t i = 0; i <= a.size(); ++i) {
        at(i, 0) = i;
    }
    for (std::size_t j = 0; j <= b.size(); ++j) {
        at(0, j) = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
            }
        }
    }
    return at(a.size(), b.size());
}

} // namespace

std::optional<std::string> closestMatch(std::string_view word,
                                        std::span<const std::string> candidates) {
    const std::string_view letters =
        word.substr(std::min(word.find_first_not_of('-'), word.size()));
    const std::size_t allowed = std::max<std::size_t>(1, letters.size() / kCharactersPerEdit);
    std::optional<std::string> best;
    std::size_t bestDistance = allowed + 1;
    for (const std::string& candidate : candidates) {
        const std::size_t distance = editDistance(word, candidate);
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    if (best || letters.empty()) {
        return best;
    }
    // Else the one candidate the word begins ("--dry" for "--dry-run").
    for (const std::string& candidate : candidates) {
        if (candidate.starts_with(word)) {
            if (best) {
                return std::nullopt;
            }
            best = candidate;
        }
    }
    return best;
}

} // namespace morvane::cli
