// Text runs: a run of at least kMinRunLength printable characters (bytes, or UTF-16 units of
// either byte order) counts when it is varied (not a
// fill such as "--------" or "?K?K?K?K", which fooled an early model), mostly letters and
// spaces, and reads as English: its mean bigram log-likelihood ratio per character is above
// kMinMeanLlr. Each counted run adds its ratio, capped at kRunScoreCap.
//
// A printf conversion ("%s", "%u", "%08lx") is read as one character that the model does not
// weigh: no pair of characters across it counts. Firmware's messages are full of
// them, and as characters they are no English ("%s" after a word scored as junk and sank
// "Assert(%s) failed in function %s" below the mean). Only the order "%" then a conversion
// letter is read so, which a byte permutation breaks like any other text.

#include "ops/guess/text_runs.h"

#include "ops/guess/text_model.h"

#include <algorithm>
#include <string_view>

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

bool isAnyOf(std::uint8_t b, std::string_view set) {
    return set.find(static_cast<char>(b)) != std::string_view::npos;
}

// A conversion in a reading (no printable character).
constexpr std::uint8_t kConversion = 0;

// The run as the model reads it into `out`: each printf conversion (%, flags, width, precision,
// length, the conversion letter) becomes one kConversion.
void readConversions(std::span<const std::uint8_t> run, std::vector<std::uint8_t>& out) {
    constexpr std::string_view kFlags = "-+ #0";
    constexpr std::string_view kWidth = "0123456789.";
    constexpr std::string_view kLength = "hlLzjt";
    constexpr std::string_view kConversions = "diouxXcspfeEgG";
    out.clear();
    for (std::size_t i = 0; i < run.size(); ++i) {
        if (run[i] == '%') {
            std::size_t j = i + 1;
            while (j < run.size() && isAnyOf(run[j], kFlags)) {
                ++j;
            }
            while (j < run.size() && isAnyOf(run[j], kWidth)) {
                ++j;
            }
            while (j < run.size() && isAnyOf(run[j], kLength)) {
                ++j;
            }
            if (j < run.size() && isAnyOf(run[j], kConversions)) {
                out.push_back(kConversion);
                i = j;
                continue;
            }
        }
        out.push_back(run[i]);
    }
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
    addWide(bytes, offset);
}

void TextTally::addWide(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    // Characters as 16-bit units at even offsets of the image: a printable byte and a zero, in
    // either order. A run of either order counts as its characters would.
    const std::size_t n = bytes.size();
    std::size_t starts[2] = {n, n}; // where the current run of each order began
    const auto close = [&](int order, std::size_t end) {
        if (starts[order] < end && (end - starts[order]) / 2 >= kMinRunLength) {
            narrow_.clear();
            for (std::size_t i = starts[order]; i < end; i += 2) {
                narrow_.push_back(bytes[i + static_cast<std::size_t>(order)]);
            }
            addRun(narrow_, offset + starts[order]);
        }
        starts[order] = n;
    };
    std::size_t i = static_cast<std::size_t>(offset % 2);
    for (; i + 1 < n; i += 2) {
        const bool little = bytes[i + 1] == 0 && printable(bytes[i]);
        const bool big = bytes[i] == 0 && printable(bytes[i + 1]);
        if (little) {
            starts[0] = std::min(starts[0], i);
        } else if (starts[0] != n) {
            close(0, i);
        }
        if (big) {
            starts[1] = std::min(starts[1], i);
        } else if (starts[1] != n) {
            close(1, i);
        }
    }
    close(0, i);
    close(1, i);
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
    // Most runs have no conversion: they are read as they are, in one pass.
    std::span<const std::uint8_t> read = run;
    const bool conversions = seen['%' - kFirstPrintable];
    if (conversions) {
        readConversions(run, reading_);
        read = reading_;
        letters = static_cast<std::size_t>(std::count_if(read.begin(), read.end(), letterOrSpace));
    }
    if (distinct <
            std::max(kMinDistinct, std::min(run.size() / kDistinctDivisor, kDistinctEnough)) ||
        static_cast<double>(letters) < kMinLetterShare * static_cast<double>(read.size())) {
        return;
    }
    const TextModel& model = TextModel::english();
    double llr = 0;
    std::size_t pairs = read.size() - 1;
    if (!conversions) {
        for (std::size_t i = 1; i < read.size(); ++i) {
            llr += model.llr(read[i - 1], read[i]);
        }
    } else {
        pairs = 0;
        for (std::size_t i = 1; i < read.size(); ++i) {
            if (read[i - 1] != kConversion && read[i] != kConversion) {
                llr += model.llr(read[i - 1], read[i]);
                ++pairs;
            }
        }
    }
    if (pairs == 0 || llr / static_cast<double>(pairs) <= kMinMeanLlr) {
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
