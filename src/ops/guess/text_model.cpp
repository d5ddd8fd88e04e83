// The text model's log-likelihood ratios from the counts generated at build time
// (cmake/text_model.cmake). A character's row is smoothed towards the character frequencies
// (a Dirichlet prior of weight kPriorWeight): with add-one smoothing a rare character's row was
// nearly uniform, so any pair after a rare character ("||", "{{") scored several nats, and
// runs of such junk outscored real strings.
//
// Letters are folded to lower case: the licence texts have whole paragraphs in capitals, and
// with case kept any run of capitals scores high merely for being capitals after capitals,
// whatever their order. Folded, the model weighs the order of letters, which is what a byte
// permutation breaks.

#include "ops/guess/text_model.h"

#include "guess_text_counts.h"

#include <cmath>

namespace morvane::ops::guess {

const TextModel& TextModel::english() {
    static const TextModel model;
    return model;
}

namespace {

constexpr double kPriorWeight = 50.0;

unsigned folded(unsigned index) {
    const unsigned c = index + kFirstPrintable;
    return (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) - kFirstPrintable;
}

} // namespace

TextModel::TextModel() {
    std::array<double, kPrintableCount> unigram{};
    std::array<double, kPrintableCount * kPrintableCount> bigram{};
    for (unsigned a = 0; a < kPrintableCount; ++a) {
        unigram[folded(a)] += trained::kUnigram[a];
        for (unsigned b = 0; b < kPrintableCount; ++b) {
            bigram[folded(a) * kPrintableCount + folded(b)] +=
                trained::kBigram[a * kPrintableCount + b];
        }
    }
    double unigramTotal = 0;
    for (unsigned b = 0; b < kPrintableCount; ++b) {
        unigramTotal += unigram[b] + 1.0;
    }
    for (unsigned a = 0; a < kPrintableCount; ++a) {
        double rowTotal = 0;
        for (unsigned b = 0; b < kPrintableCount; ++b) {
            rowTotal += bigram[a * kPrintableCount + b];
        }
        for (unsigned b = 0; b < kPrintableCount; ++b) {
            const double alone = (unigram[b] + 1.0) / unigramTotal;
            const double conditional = (bigram[a * kPrintableCount + b] + kPriorWeight * alone) /
                                       (rowTotal + kPriorWeight);
            table_[a * kPrintableCount + b] = static_cast<float>(std::log(conditional / alone));
        }
    }
    // Every character reads as its folded self.
    for (unsigned a = 0; a < kPrintableCount; ++a) {
        for (unsigned b = 0; b < kPrintableCount; ++b) {
            table_[a * kPrintableCount + b] = table_[folded(a) * kPrintableCount + folded(b)];
        }
    }
}

} // namespace morvane::ops::guess
