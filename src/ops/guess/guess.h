#pragma once

// The byte-order guess: which transform makes an unknown dump look right, with the evidence,
// or an honest abstention when the data cannot tell.
//
// The analyser reads samples, not the whole image: the caller asks samplePlan(size) which
// extents to read and hands their bytes to judge() in the same order. Images up to kWholeLimit
// are read whole. Larger ones are read as pairs of windows at the same offset in both halves
// (so that the two transforms that move bytes between halves can be judged on them): the first
// kHeadLength and last kTailLength of each half, where headers and vector tables lie, and
// kMiddleWindows windows of kMiddleLength spread evenly between. That is about 3.3 MiB for any
// size, so time and memory stay the same from 8 MiB to many GiB.

#include "ops/guess/transform.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace morvane::ops::guess {

inline constexpr std::uint64_t kWholeLimit = 8ULL << 20;
inline constexpr std::uint64_t kHeadLength = (1ULL << 20) + (64ULL << 10);
inline constexpr std::uint64_t kTailLength = 64ULL << 10;
inline constexpr std::size_t kMiddleWindows = 32;
inline constexpr std::uint64_t kMiddleLength = 16ULL << 10;
inline constexpr std::uint64_t kMinImageSize = 16;

// An answer needs the winner ahead of the next candidate by kMarginNats, and at least
// kMinWinnerNats of evidence for it.
inline constexpr double kMarginNats = 8.0;
inline constexpr double kMinWinnerNats = 10.0;
// Above this many bits per byte the data is compressed or encrypted: every transform weighed
// keeps the byte histogram, so no transform can be inferred from the content. A layout clue of
// kProofNats (a header) still answers.
inline constexpr double kHighEntropyBits = 7.8;
inline constexpr double kProofNats = 20.0;
// Prior costs: two steps, or swapped halves, are rarer mistakes than one step. Swapped halves
// keep all content and differ only by layout, so without a layout clue they lose by this much.
inline constexpr double kPairCost = 4.0;
inline constexpr double kHalfswapCost = 4.0;

// A part of the image to read: `length` bytes at `offset`.
struct Extent {
    std::uint64_t offset;
    std::uint64_t length;
    friend bool operator==(const Extent&, const Extent&) = default;
};

// The extents to read of an image of `size` bytes; none when it is below kMinImageSize.
std::vector<Extent> samplePlan(std::uint64_t size);

struct Candidate {
    Transform transform;
    double score = 0;                  // nats
    std::vector<std::string> evidence; // in words, strongest first
};

enum class Reason {
    Clear,       // answered: the winner leads by at least kMarginNats
    TooSmall,    // fewer than kMinImageSize bytes
    HighEntropy, // compressed or encrypted data
    NoSignal,    // no candidate has kMinWinnerNats of evidence
    SmallMargin, // the best two are too close
};

struct Judgement {
    Reason reason = Reason::NoSignal;
    double entropy = 0;             // bits per byte of the samples
    double margin = 0;              // nats between the best two candidates
    std::vector<Candidate> ranking; // every candidate, best first (empty when TooSmall)

    bool answered() const { return reason == Reason::Clear; }
};

// Judges an image of `size` bytes from the bytes of samplePlan(size)'s extents, in order.
// Throws std::invalid_argument when the parts do not match the plan.
Judgement judge(std::uint64_t size, std::span<const std::span<const std::uint8_t>> parts);

// Judges an image held whole in memory (any size: it is sampled by the same plan).
Judgement judgeImage(std::span<const std::uint8_t> image);

// Why the judgement answered or abstained, in words.
std::string reasonText(const Judgement& judgement);

} // namespace morvane::ops::guess
