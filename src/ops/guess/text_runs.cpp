// Text runs: a run of at least kMinRunLength printable bytes counts when it is varied (not a
// fill such as "--------" or "?K?K?K?K", which fooled an early model), mostly letters and
// spaces, and reads as English: its mean bigram log-likelihood ratio per character is above
// kMinMeanLlr. Each counted run adds its ratio, capped at kRunScoreCap.

#include "ops/guess/text_runs.h"

#include "ops/guess/text_model.h"

#include <algorithm>

namespace morvane::ops::guess {
namespace {

constexpr std::size_t kMinDistinct = 5;
constexpr std::size_t kDistinctDivisor = 4; // a run needs len/4 distinct characters ...
constexpr std::size_t kDistinctEnough = 20; // ... or this many, for long texts
constexpr double kMinLetterShare = 0.6;
constexpr double kMinMeanLlr = 0.2;
constexpr std::size_t kExampleLength = 32;

bool printable(std::uint8_t b) {
    return static_cast<std::uint8_t>(b - kFirstPrintable) <= kLastPrintable - kFirstPrintable;
}

bool letterOrSpace(std::uint8_t b) {
    return b == ' ' || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

} // namespace

void TextTally::add(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    const auto* const begin = bytes.data();
    const auto* const end = begin + bytes.size();
    const auto* p = begin;
    while (p != end) {
        const auto* const start = std::find_if(p, end, printable);
        const auto* const stop = std::find_if_not(start, end, printable);
        if (static_cast<std::size_t>(stop - start) >= kMinRunLength) {
            addRun({start, stop}, offset + static_cast<std::uint64_t>(start - begin));
        }
        p = stop;
    }
}

void TextTally::addRun(std::span<const std::uint8_t> run, std::uint64_t at) {
    bool seen[kPrintableCount] = {};
    std::size_t distinct = 0;
    std::size_t letters = 0;
    for (const std::uint8_t b : run) {
        distinct += !seen[b - kFirstPrintable];
        seen[b - kFirstPrintable] = true;
        letters += letterOrSpace(b);
    }
    if (distinct <
            std::max(kMinDistinct, std::min(run.size() / kDistinctDivisor, kDistinctEnough)) ||
        static_cast<double>(letters) < kMinLetterShare * static_cast<double>(run.size())) {
        return;
    }
    const TextModel& model = TextModel::english();
    double llr = 0;
    for (std::size_t i = 1; i < run.size(); ++i) {
        llr += model.llr(run[i - 1], run[i]);
    }
    if (llr / static_cast<double>(run.size() - 1) <= kMinMeanLlr) {
        return;
    }
    const double counted = std::min(llr, kRunScoreCap);
    score_ += counted;
    ++runs_;
    starts_.push_back(at);

    // Keep the best few, best first; equal scores keep the earlier run.
    const auto slot = std::upper_bound(exampleScores_.begin(), exampleScores_.end(), counted,
                                       [](double a, double b) { return a > b; });
    const auto place = slot - exampleScores_.begin();
    if (static_cast<std::size_t>(place) >= kTextExamples) {
        return;
    }
    std::string text(run.begin(), run.begin() + std::min(run.size(), kExampleLength));
    if (run.size() > kExampleLength) {
        text += "...";
    }
    exampleScores_.insert(slot, counted);
    examples_.insert(examples_.begin() + place, std::move(text));
    if (examples_.size() > kTextExamples) {
        exampleScores_.pop_back();
        examples_.pop_back();
    }
}

} // namespace morvane::ops::guess
