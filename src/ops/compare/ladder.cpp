/*
 * Finds how OTHER came from GOOD by trying explanations in turn and proving each one on the
 * images' bytes. An explanation travels as a candidate: the answer to report together with a model
 * that predicts OTHER's bytes from GOOD's. Samples rank or screen most candidates, and a pass over
 * the model's whole range then decides. The straight comparison comes first, because its count of
 * flipped bits is the bar that candidates for images of equal size must beat. Accepted answers
 * share one slot, so code that goes on looking for a better one must move the current one aside
 * first.
 */
#include "ops/compare/ladder.h"

#include "ops/compare/anchors.h"
#include "ops/compare/inference.h"
#include "ops/compare/job_chains.h"
#include "ops/compare/model.h"
#include "ops/compare/tallies.h"
#include "ops/lines/line_steps.h"

#include <algorithm>
#include <array>
#include <bit>
#include <numeric>
#include <vector>

namespace morvane::ops::compare {
namespace {

using guess::Step;
using guess::Transform;

// Samples a candidate is first tried on: windows spread over the range, or all of it when it
// is small.
constexpr std::size_t kSampleWindows = 64;
// The window buffers are this long, so no window may be longer. With 64 windows, ranges up to
// 262144 bytes are sampled whole.
constexpr std::size_t kSampleBytes = 4096;
// Windows over a large range start on a multiple of this, so the 16-bit units of a window that
// starts there line up with those of the image.
constexpr std::uint64_t kSampleAlign = 16;
// Images that differ in fewer bits than this share of the bytes have no transform to find:
// what remains is told as it is.
constexpr std::uint64_t kFewFlipsDivisor = 64;
// A data line matches when it agrees at this share of the units.
constexpr double kDataAgreement = 7.0 / 8.0;

// Both halves must describe the same relation: the model is what gets tested, the explanation is
// what gets reported. Nothing compares them with each other, so a change to one needs the matching
// change to the other.
struct Candidate {
    Explanation explanation;
    Model model;
};

// The callback may be empty. Each full pass counts from its own start, so a caller sees progress
// begin again with every pass.
void report(const CompareProgress& progress, std::uint64_t done, std::uint64_t total) {
    if (progress) {
        progress(done, total);
    }
}

// Compares the first `length` bytes at equal addresses. The caller keeps `length` within both
// images; zero reads nothing and leaves an empty tally.
Residual straightResidual(Image& good, Image& other, std::uint64_t length,
                          const CompareProgress& progress) {
    ResidualTally tally(0);
    std::vector<std::uint8_t> a(
        static_cast<std::size_t>(std::min<std::uint64_t>(length, kCompareChunkBytes)));
    std::vector<std::uint8_t> b(a.size());
    for (std::uint64_t at = 0; at < length;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(a.size(), length - at));
        good.read(at, std::span(a).first(n));
        other.read(at, std::span(b).first(n));
        tally.add(at, std::span(a).first(n), std::span(b).first(n));
        at += n;
        report(progress, at, length);
    }
    return tally.finish();
}

// Like the straight comparison, but with GOOD passed through the model. Addresses run over OTHER,
// from model.begin to model.end, and the tally starts at model.begin so that it is given those
// same addresses. The scratch is kept across chunks for reuse.
Residual modelResidual(const Model& model, Image& good, Image& other,
                       const CompareProgress& progress) {
    ResidualTally tally(model.begin);
    const std::uint64_t length = model.end - model.begin;
    std::vector<std::uint8_t> expected(
        static_cast<std::size_t>(std::min<std::uint64_t>(length, kCompareChunkBytes)));
    std::vector<std::uint8_t> actual(expected.size());
    ModelScratch scratch;
    for (std::uint64_t at = model.begin; at < model.end;) {
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(expected.size(), model.end - at));
        model.expected(good, at, std::span(expected).first(n), scratch);
        other.read(at, std::span(actual).first(n));
        tally.add(at, std::span(expected).first(n), std::span(actual).first(n));
        at += n;
        report(progress, at - model.begin, length);
    }
    return tally.finish();
}

// Flipped bits over the bytes sampled. No bytes at all counts as no fit, which also keeps the
// division in takeBest from dividing by zero.
struct Score {
    std::uint64_t flips = 0;
    std::uint64_t bytes = 0;
    bool fits() const {
        return bytes != 0 &&
               static_cast<double>(flips) <= static_cast<double>(bytes) * kExplainedBitsPerByte;
    }
};

// The sample windows of [begin, end): the whole range when it is small.
std::vector<std::pair<std::uint64_t, std::uint64_t>> sampleWindows(std::uint64_t begin,
                                                                   std::uint64_t end) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> windows;
    const std::uint64_t length = end - begin;
    if (length <= kSampleWindows * kSampleBytes) {
        for (std::uint64_t at = begin; at < end; at += kSampleBytes) {
            windows.emplace_back(at, std::min(end, at + kSampleBytes));
        }
        return windows;
    }
    // The last window has to end inside the range, so the starts are spread over the length less
    // one window. For 1 MiB from 0 the step is 1044480 / 63 = 16579: window 1 starts at 16579,
    // rounded down to 16576, and window 63 at 1044464. Rounding goes down, so it cannot push a
    // window past the end; the max keeps it from falling before `begin`.
    const std::uint64_t span = length - kSampleBytes;
    for (std::size_t w = 0; w < kSampleWindows; ++w) {
        std::uint64_t at = begin + span / (kSampleWindows - 1) * w;
        at = std::max(begin, at / kSampleAlign * kSampleAlign);
        windows.emplace_back(at, at + kSampleBytes);
    }
    return windows;
}

// Counts differing bits over the sample windows only. This is a cheap screen: a candidate that
// fits here may still fail on the bytes between windows, so take() has the last word.
Score sampled(const Model& model, Image& good, Image& other) {
    Score score;
    std::vector<std::uint8_t> expected(kSampleBytes), actual(kSampleBytes);
    ModelScratch scratch;
    for (const auto& [from, to] : sampleWindows(model.begin, model.end)) {
        const auto n = static_cast<std::size_t>(to - from);
        model.expected(good, from, std::span(expected).first(n), scratch);
        other.read(from, std::span(actual).first(n));
        for (std::size_t i = 0; i < n; ++i) {
            score.flips += static_cast<unsigned>(
                std::popcount(static_cast<unsigned>(expected[i] ^ actual[i])));
        }
        score.bytes += n;
    }
    return score;
}

// The address half of a step, as a stage from OTHER's address to GOOD's. Steps that leave
// addresses alone give nothing, and byteOrderModel then looks for a value map instead.
std::optional<AddressStage> stageOf(Step step, std::uint64_t size) {
    AddressStage stage;
    switch (step) {
    case Step::Swap16:
        stage.kind = AddressStage::Kind::Xor;
        stage.value = 1;
        // Whole pairs only. With 7 bytes the limit is 6, as address 6 XOR 1 would be 7, past the
        // end.
        stage.limit = size / 2 * 2;
        return stage;
    case Step::Rev32:
    case Step::Wswap32:
        stage.kind = AddressStage::Kind::Xor;
        // XOR 3 takes addresses 0 1 2 3 to 3 2 1 0, the bytes of a long reversed; XOR 2 takes them
        // to 2 3 0 1, its two words exchanged.
        stage.value = step == Step::Rev32 ? 3 : 2;
        stage.limit = size / 4 * 4;
        return stage;
    case Step::Halfswap:
        stage.kind = AddressStage::Kind::Exchange;
        stage.value = size / 2;
        return stage;
    case Step::Deint2:
        stage.kind = AddressStage::Kind::Split;
        stage.value = size / 2;
        return stage;
    case Step::Id:
    case Step::Bitrev:
    case Step::Xorff:
        break;
    }
    return std::nullopt;
}

// The identity map, from[j] = j: a base to reverse, and the pattern that linesCandidate recognises
// as nothing moved.
std::vector<unsigned> straightLines(unsigned lines) {
    std::vector<unsigned> from(lines);
    std::iota(from.begin(), from.end(), 0U);
    return from;
}

// OTHER as GOOD after the inverse of `transform` (GOOD is OTHER after it): the address stages
// of its steps, first step's first, and the value map of the one that maps values.
Model byteOrderModel(Transform transform, std::uint64_t size) {
    // There is one slot for a value map, so a transform may hold at most one of Bitrev and Xorff;
    // a second would replace the first. Both maps are their own inverse, which is why FromChip
    // serves although the model runs from GOOD to OTHER.
    Model model;
    model.begin = 0;
    model.end = size;
    for (const Step step : {transform.first, transform.second}) {
        if (auto stage = stageOf(step, size)) {
            model.address.push_back(std::move(*stage));
        } else if (step == Step::Bitrev) {
            std::vector<unsigned> reversed = straightLines(kByteDataLines);
            std::reverse(reversed.begin(), reversed.end());
            model.data.emplace(reversed, 0, LineDirection::FromChip);
        } else if (step == Step::Xorff) {
            model.data.emplace(straightLines(kByteDataLines), 0xFF, LineDirection::FromChip);
        }
    }
    return model;
}

// OTHER as GOOD through the lines to the chip, then the inverse of `byteOrder`.
Model linesModel(const LineMap& map, std::uint16_t key, Transform byteOrder, std::uint64_t size) {
    // The byte order's stages stay in front of the lines stage, since an address of OTHER meets
    // the byte order first. Data lines replace any value map the byte order brought, so
    // `byteOrder` should hold address steps only when there are data lines; those from
    // byteOrderOfMask do.
    Model model = byteOrderModel(byteOrder, size);
    LineSteps steps = lineSteps(map, key, LineDirection::ToChip);
    if (steps.data) {
        model.data = std::move(steps.data);
    }
    if (steps.address) {
        AddressStage stage;
        stage.kind = AddressStage::Kind::Lines;
        // Whole blocks of the line map only: 40 bytes in blocks of 16 give a limit of 32. This
        // must be worked out before the next line moves steps.address away.
        stage.limit = size / steps.address->blockBytes() * steps.address->blockBytes();
        stage.lines = std::move(steps.address);
        model.address.push_back(std::move(stage));
    }
    return model;
}

// The model runs the same way as toOther. Either chain may be nothing when no job does the step at
// this size, such as a byte swap of an odd size; the candidate can still be tested and reported.
Candidate byteOrderCandidate(Transform transform, std::uint64_t size) {
    Candidate candidate;
    candidate.explanation.rung = Rung::ByteOrder;
    candidate.explanation.byteOrder = transform;
    candidate.explanation.toGood = transformJobs(transform, size, false);
    candidate.explanation.toOther = transformJobs(transform, size, true);
    candidate.model = byteOrderModel(transform, size);
    return candidate;
}

// The byte order an inverted set of address lines is: the words', the longs', the halves'.
std::optional<Transform> byteOrderOfMask(std::uint64_t mask, std::uint64_t size) {
    // An exchange of halves is one inverted line only when the size is a power of two. For 0x10000
    // bytes, mask 0x8000 is Halfswap and 0x8001 is Halfswap with Swap16. The small masks are
    // tested first, so in a 4-byte image mask 2 is Wswap32, though it is the half as well. Mask 0
    // gives the identity, while nothing means the caller must carry the mask itself.
    const std::uint64_t half = size / 2;
    const bool whole = std::has_single_bit(size);
    if (mask == 0) {
        return Transform{};
    }
    if (mask == 1) {
        return Transform{Step::Swap16};
    }
    if (mask == 3) {
        return Transform{Step::Rev32};
    }
    if (mask == 2) {
        return Transform{Step::Wswap32};
    }
    if (whole && mask == half) {
        return Transform{Step::Halfswap};
    }
    if (whole && mask == (half | 1)) {
        return Transform{Step::Halfswap, Step::Swap16};
    }
    return std::nullopt;
}

// Inverted lines come in either as `byteOrder` or as `mask`, not both: with a byte order named,
// the chains leave the mask out.
Candidate linesCandidate(LineMap map, std::uint16_t key, Transform byteOrder, std::uint64_t mask,
                         std::uint64_t size) {
    // The lines left straight at the top need not be named.
    while (!map.address.empty() && map.address.back() == map.address.size() - 1) {
        // {1, 0, 2, 3} shrinks to {1, 0}, and a wholly straight map to an empty one. The tests
        // below, and fromTallies, read empty as no address line moved.
        map.address.pop_back();
    }
    // Straight data lines are dropped too, so an empty map means none moved. An inverting key is
    // held apart and still counts as data.
    if (!map.data.empty() && map.data == straightLines(map.dataLines)) {
        map.data.clear();
    }
    Candidate candidate;
    Explanation& e = candidate.explanation;
    const bool data = !map.data.empty() || key != 0;
    const bool address = !map.address.empty() || mask != 0;
    // A rung of its own goes to data lines alone or address lines alone; a mix of the two, or a
    // byte order beside them, is told as Lines.
    e.rung = byteOrder == Transform{} && (data != address)
                 ? (data ? Rung::DataLines : Rung::AddressLines)
                 : Rung::Lines;
    e.byteOrder = byteOrder;
    e.lines = map;
    e.key = key;
    e.mask = mask;
    // With no line moved and no key this is an empty chain, not a missing one: joined() gives
    // nothing when either part is missing, which would lose the other part's jobs.
    const auto lines = [&](LineDirection direction) {
        return data || !map.address.empty()
                   ? std::vector<JobSpec>{linesJob(map, key, direction, size)}
                   : std::vector<JobSpec>{};
    };
    if (mask == 0 || byteOrder != Transform{}) {
        // The way back runs the steps in the opposite order: OTHER has its byte order undone
        // before the lines are, and GOOD goes through the lines before the byte order is put on.
        e.toGood = joined(transformJobs(byteOrder, size, false), lines(LineDirection::FromChip));
        e.toOther = joined(lines(LineDirection::ToChip), transformJobs(byteOrder, size, true));
    } else {
        // The inverted lines are their own inverse: the same jobs both ways.
        const JobChain inversion = inversionJobs(mask, size);
        e.toGood = joined(inversion, lines(LineDirection::FromChip));
        e.toOther = joined(lines(LineDirection::ToChip), inversion);
    }
    candidate.model = linesModel(map, key, byteOrder, size);
    if (mask != 0 && byteOrder == Transform{}) {
        // Inverted lines no byte order names: an exclusive-or stage of their own, before the
        // lines.
        AddressStage stage;
        stage.kind = AddressStage::Kind::Xor;
        stage.value = mask;
        // Rounded down to blocks twice the mask's highest bit, inside which the exclusive-or
        // stays. Mask 5 needs blocks of 8, so 20 bytes give a limit of 16.
        stage.limit = size / (std::bit_floor(mask) * 2) * (std::bit_floor(mask) * 2);
        // The mask belongs to OTHER's address, so it must act before the lines. With three lines
        // from {2, 1, 0} and mask 4, address 0 of OTHER becomes 4 and then 1 in GOOD; lines first
        // would give 4.
        candidate.model.address.insert(candidate.model.address.begin(), std::move(stage));
    }
    return candidate;
}

// Builds the stage that turns an address of OTHER into one of GOOD, with the jobs that do the
// same. A chain is set only where the source holds all the bytes needed: a half, a part or a stuck
// line loses some of GOOD, so toGood stays unset there, and Contains leaves toOther unset because
// GOOD lacks the bytes around it.
Candidate mappingCandidate(Mapping mapping, std::uint64_t goodSize, std::uint64_t otherSize) {
    Candidate candidate;
    Explanation& e = candidate.explanation;
    e.rung = Rung::Mapping;
    e.mapping = mapping;
    Model& model = candidate.model;
    model.begin = 0;
    model.end = otherSize;
    AddressStage stage;
    FitJob fit;
    switch (mapping.kind) {
    case MappingKind::Overdump:
        stage.kind = AddressStage::Kind::Repeat;
        stage.value = goodSize;
        fit.size = otherSize;
        fit.mirror = true;
        e.toOther = std::vector<JobSpec>{fit};
        // Starts the second job afresh, so the mirror flag and size of the first do not carry over
        // into the crop.
        fit = FitJob{};
        fit.size = goodSize;
        fit.crop = true;
        e.toGood = std::vector<JobSpec>{fit};
        break;
    case MappingKind::Half:
    case MappingKind::PartOf:
        stage.kind = AddressStage::Kind::Offset;
        stage.value = mapping.offset;
        fit.size = otherSize;
        fit.image = {mapping.offset, mapping.offset + otherSize};
        e.toOther = std::vector<JobSpec>{fit};
        break;
    case MappingKind::TopStuck:
        stage.kind = AddressStage::Kind::Force;
        stage.line = mapping.line;
        stage.level = mapping.level;
        fit.size = goodSize;
        fit.mirror = true;
        // Takes the half that the stuck line selects: for 0x8000 bytes at level 1, 0x4000 to
        // 0x8000, which is then repeated to the full size.
        fit.image = {mapping.level ? goodSize / 2 : 0, mapping.level ? goodSize : goodSize / 2};
        e.toOther = std::vector<JobSpec>{fit};
        break;
    case MappingKind::Mirror:
        stage.kind = AddressStage::Kind::Force;
        stage.line = mapping.line;
        stage.level = mapping.level;
        // This chain is nothing unless the size is a power of two, but the model tests the mirror
        // at other sizes as well.
        e.toOther = mirrorJobs(mapping.line, mapping.level, goodSize);
        break;
    case MappingKind::Rotated:
        stage.kind = AddressStage::Kind::Rotate;
        stage.value = mapping.offset;
        stage.limit = goodSize;
        e.toOther = rotationJobs(mapping.offset, goodSize);
        // Turning by the rest of the size completes the circle: 8 bytes turned by 2 come back with
        // a turn of 6. An odd offset has no jobs in either direction.
        e.toGood = rotationJobs(goodSize - mapping.offset, goodSize);
        break;
    case MappingKind::Contains:
        // OTHER's bytes around GOOD are not compared.
        stage.kind = AddressStage::Kind::Offset;
        // Unsigned wrap-around makes adding this a subtraction: with offset 0x200, address 0x200
        // of OTHER becomes 0 in GOOD. The model's range starts at the offset, so no address falls
        // below zero.
        stage.value = std::uint64_t{0} - mapping.offset;
        model.begin = mapping.offset;
        model.end = mapping.offset + goodSize;
        fit.size = goodSize;
        fit.image = {mapping.offset, mapping.offset + goodSize};
        e.toGood = std::vector<JobSpec>{fit};
        break;
    case MappingKind::None:
        break;
    }
    model.address.push_back(std::move(stage));
    return candidate;
}

// Holds the state of one search. The images and the progress callback are kept by reference and
// must outlive it. The search methods return true when answer_ holds an accepted explanation;
// run() must fill straight_ before any of them, because take() measures against it.
class Ladder {
  public:
    Ladder(Image& good, Image& other, const CompareProgress& progress)
        : good_(good), other_(other), progress_(progress), goodSize_(good.size()),
          otherSize_(other.size()) {}

    Explanation run();

  private:
    // Checks `candidate` on every byte: true (and the answer kept) when what remains fits.
    bool take(Candidate& candidate);
    // The first of `candidates` whose samples fit best and whose every byte fits.
    bool takeBest(std::vector<Candidate>& candidates);
    bool sameSize();
    bool otherSize();
    // Infers data and address lines from counts, then checks them. Several fits may pass; unless
    // one is exact, the one leaving the fewest flipped bits ends up in answer_.
    bool fromTallies();
    // 16 data lines and the address lines above A0 together, from the words' counts.
    bool wordLines(const PositionProfile& goodProfile, const WordTally& goodWords,
                   const WordTally& otherWords, unsigned lines);

    Image& good_;
    Image& other_;
    const CompareProgress& progress_;
    std::uint64_t goodSize_;
    std::uint64_t otherSize_;
    // The comparison at equal addresses over the common length: the bar for take() and the
    // residual reported when nothing explains the difference.
    Residual straight_;
    // Overwritten by each successful take(), and left moved-from when a caller sets it aside.
    Explanation answer_;
};

bool Ladder::take(Candidate& candidate) {
    Residual residual = modelResidual(candidate.model, good_, other_, progress_);
    const std::uint64_t flips = residual.flippedBits();
    const bool fits = residual.compared() != 0 &&
                      static_cast<double>(flips) <=
                          static_cast<double>(residual.compared()) * kExplainedBitsPerByte;
    // For equal sizes the model must also cut the straight comparison's flipped bits by the factor
    // kBetterThanStraight, so that a model which fits no better than doing nothing is turned down.
    // For unequal sizes that comparison covers only the common start and sets no bar.
    const bool better =
        goodSize_ != otherSize_ || flips * kBetterThanStraight <= straight_.flippedBits();
    if (!fits || !better) {
        return false;
    }
    // The whole answer is replaced here, so the residual has to be stored after it. On success the
    // candidate's explanation is moved out and must not be used again.
    answer_ = std::move(candidate.explanation);
    answer_.residual = std::move(residual);
    return true;
}

bool Ladder::takeBest(std::vector<Candidate>& candidates) {
    std::vector<std::pair<std::uint64_t, std::size_t>> fitting; // flips per 2^20 bytes, index
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const Score score = sampled(candidates[i].model, good_, other_);
        if (score.fits()) {
            // Scaled so that scores over different amounts of bytes compare: 3 flips in 262144
            // bytes give 12. The division rounds down and can make ties, which the stable sort
            // leaves in the candidates' order.
            fitting.emplace_back((score.flips << 20) / score.bytes, i);
        }
    }
    std::stable_sort(fitting.begin(), fitting.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [flips, index] : fitting) {
        // Samples only set the order. If the best of them fails on the full range, the next is
        // tried, each at the cost of a full pass.
        if (take(candidates[index])) {
            return true;
        }
    }
    return false;
}

// The order of the rungs matters, as the first that fits ends the search: byte orders, stuck
// address lines, lines from the tallies, then a rotation found by anchors. Only a byte order that
// leaves bits over is challenged by a later rung.
bool Ladder::sameSize() {
    const std::uint64_t size = goodSize_;
    std::vector<Candidate> candidates;
    for (const Transform& transform : guess::candidates()) {
        // The identity is the straight comparison, which run() has already measured.
        if (transform != Transform{}) {
            candidates.push_back(byteOrderCandidate(transform, size));
        }
    }
    if (takeBest(candidates)) {
        // A byte order that leaves bits over may be the lines' near miss: the lines, when they
        // leave fewer, explain it better.
        if (answer_.residual.none()) {
            return true;
        }
        // Moved aside because fromTallies() writes answer_ through take(). It goes back when the
        // lines find nothing or do not leave strictly fewer bits, so a tie keeps the byte order.
        Explanation byteOrder = std::move(answer_);
        if (!fromTallies() || answer_.residual.flippedBits() >= byteOrder.residual.flippedBits()) {
            answer_ = std::move(byteOrder);
        }
        return true;
    }
    // An address line stuck: where it is the other level, a copy of where it is this one.
    candidates.clear();
    // Only lines whose blocks divide the size evenly: 0x6000 bytes give 13 lines, and an odd size
    // gives none. The size is not zero here, as run() rules that out.
    const auto lines = static_cast<unsigned>(std::min(std::countr_zero(size), 63));
    for (unsigned k = 0; k < lines; ++k) {
        for (const bool level : {false, true}) {
            Mapping mapping;
            // The top line is the one whose two halves make up the whole image: for 0x8000 bytes,
            // k = 14, as 2 << 14 is 0x8000. A size that is not a power of two has no such line, so
            // all its candidates are Mirror.
            mapping.kind =
                std::uint64_t{2} << k == size ? MappingKind::TopStuck : MappingKind::Mirror;
            mapping.line = k;
            mapping.level = level;
            candidates.push_back(mappingCandidate(mapping, size, size));
        }
    }
    if (takeBest(candidates)) {
        return true;
    }
    if (fromTallies()) {
        return true;
    }
    const std::optional<AnchorMatch> match = findAnchors(good_, other_, progress_);
    // The delta is GOOD's address less OTHER's. Zero is the straight comparison again and explains
    // nothing new.
    if (match && match->delta != 0) {
        Mapping mapping;
        mapping.kind = MappingKind::Rotated;
        const auto delta = static_cast<std::uint64_t>(match->delta);
        // A negative delta becomes the equal turn forward: -3 in 8 bytes is 5. The unsigned
        // subtraction recovers its magnitude, and the remainder on the next line brings an offset
        // equal to the size back to 0.
        mapping.offset = match->delta > 0 ? delta : size - (std::uint64_t{0} - delta) % size;
        mapping.offset %= size;
        Candidate candidate = mappingCandidate(mapping, size, size);
        candidate.explanation.anchors = match->votes;
        return take(candidate);
    }
    return false;
}

// Works in three stages: data lines at unmoved addresses, address lines with or without byte data
// lines, and last the 16-bit data lines with moved addresses. An exact fit in the first two
// returns at once; one that leaves bits over is held in `kept` while the rest are tried.
bool Ladder::fromTallies() {
    const std::uint64_t size = goodSize_;
    // Data lines at the same addresses, bytes then words, from the samples: each line's
    // agreement is a share of addresses, which samples measure as well as the whole.
    PairTally pairs;
    {
        std::vector<std::uint8_t> a(kSampleBytes), b(kSampleBytes);
        for (const auto& [from, to] : sampleWindows(0, size)) {
            const auto n = static_cast<std::size_t>(to - from);
            good_.read(from, std::span(a).first(n));
            other_.read(from, std::span(b).first(n));
            pairs.add(std::span(a).first(n), std::span(b).first(n));
        }
    }
    // A fit that leaves bits over may be the near miss of one that moves the addresses too:
    // kept, and the address lines tried.
    std::optional<Explanation> kept;
    // Bytes come before words, and an accepted byte fit ends the loop, so the 16-line fit is tried
    // only when the 8-line one is absent, straight or refused.
    for (const unsigned unit : {1U, 2U}) {
        if (const std::optional<DataFit> fit = inferDataLines(pairs, unit, kDataAgreement)) {
            LineMap map;
            map.dataLines = fit->width;
            map.data = fit->from;
            Candidate candidate = linesCandidate(map, fit->key, {}, 0, size);
            candidate.explanation.dataAgreement = fit->agreement;
            // Tested on the candidate, not on the fit, because linesCandidate is what empties
            // straight lines.
            if (candidate.explanation.lines.data.empty() && candidate.explanation.key == 0) {
                continue; // every line straight: nothing to explain by lines
            }
            if (take(candidate)) {
                if (answer_.residual.none()) {
                    return true;
                }
                kept = std::move(answer_);
                break;
            }
        }
    }
    // Puts the best inexact fit back in answer_, if there is one. It moves `kept` out, so it may
    // only be called as the method returns.
    const auto keptOrNothing = [&] {
        if (kept) {
            answer_ = std::move(*kept);
            return true;
        }
        return false;
    };
    // As many lines as have whole blocks in the image, up to the lines job's limit: 0x18000 bytes
    // give 15. An odd size gives 0, and then there is no address line to look for.
    const auto lines = static_cast<unsigned>(
        std::min<int>(std::countr_zero(size), static_cast<int>(kMaxAddressLines)));
    if (lines == 0) {
        return keptOrNothing();
    }
    // The address lines need every byte of both images: one pass.
    PositionProfile goodProfile(lines), otherProfile(lines);
    // And the words, for the data lines of a 16-bit chip, which mix the bytes' values.
    WordTally goodWords, otherWords;
    {
        std::vector<std::uint8_t> a(
            static_cast<std::size_t>(std::min<std::uint64_t>(size, kCompareChunkBytes)));
        std::vector<std::uint8_t> b(a.size());
        for (std::uint64_t at = 0; at < size;) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(a.size(), size - at));
            good_.read(at, std::span(a).first(n));
            other_.read(at, std::span(b).first(n));
            goodProfile.add(at, std::span(a).first(n));
            otherProfile.add(at, std::span(b).first(n));
            goodWords.add(std::span(a).first(n));
            otherWords.add(std::span(b).first(n));
            at += n;
            report(progress_, at, size);
        }
    }
    // Address lines, with the values as they are and then through the data lines the counts
    // of values give.
    std::vector<std::pair<std::array<std::uint8_t, 256>, std::optional<DataFit>>> maps;
    std::array<std::uint8_t, 256> same{};
    std::iota(same.begin(), same.end(), std::uint8_t{0});
    maps.emplace_back(same, std::nullopt);
    if (const std::optional<DataFit> fit = inferDataFromProfiles(goodProfile, otherProfile)) {
        // GOOD's value is OTHER's through the lines; the map wanted goes the other way.
        const DataLines toGood(fit->from, fit->key, LineDirection::FromChip);
        // Inverts the map by filling the slot of each GOOD value with the OTHER value that yields
        // it. A permutation of bits with a key is one to one, so all 256 slots get filled. With
        // straight lines and key 0xFF, OTHER's 0x01 is GOOD's 0xFE, so slot 0xFE holds 0x01.
        std::array<std::uint8_t, 256> toOther{};
        for (unsigned o = 0; o < 256; ++o) {
            toOther[toGood.value(static_cast<std::uint16_t>(o)) & 0xFF] =
                static_cast<std::uint8_t>(o);
        }
        maps.emplace_back(toOther, fit);
    }
    // The plain values come first, so an exact fit by address lines alone wins before data lines
    // are brought in.
    for (const auto& [toOther, dataFit] : maps) {
        const std::optional<AddressFit> fit = inferAddressLines(goodProfile, otherProfile, toOther);
        if (!fit) {
            continue;
        }
        // A mask with a name is passed on as a byte order and then given as 0 below, so that the
        // inversion is not applied twice.
        const std::optional<Transform> byteOrder = byteOrderOfMask(fit->mask, size);
        LineMap map;
        map.address = fit->from;
        std::uint16_t key = 0;
        if (dataFit) {
            map.data = dataFit->from;
            key = dataFit->key;
        }
        Candidate candidate = linesCandidate(map, key, byteOrder.value_or(Transform{}),
                                             byteOrder ? 0 : fit->mask, size);
        candidate.explanation.addressDistance = fit->distance;
        if (dataFit) {
            candidate.explanation.dataAgreement = dataFit->agreement;
        }
        const Explanation& e = candidate.explanation;
        if (e.lines.address.empty() && e.lines.data.empty() && e.key == 0 && e.mask == 0 &&
            e.byteOrder == Transform{}) {
            continue;
        }
        // The samples spare a full pass over a poor guess: the inferred lines rest on counts and
        // may be wrong.
        if (sampled(candidate.model, good_, other_).fits() && take(candidate)) {
            if (answer_.residual.none()) {
                return true;
            }
            if (!kept || answer_.residual.flippedBits() < kept->residual.flippedBits()) {
                kept = std::move(answer_);
            }
        }
    }
    // Of the fits that leave bits over, the one that leaves the fewest.
    if (wordLines(goodProfile, goodWords, otherWords, lines) &&
        (!kept || answer_.residual.flippedBits() < kept->residual.flippedBits())) {
        return true;
    }
    // Reached when the word fit failed or did no better. In the second case answer_ holds the word
    // fit, which `kept` now replaces.
    return keptOrNothing();
}

// Undoes the 16 data lines first, which needs only counts of words and not their places, then
// reads the address lines off the corrected words. On true, answer_ has been overwritten, so the
// caller must have set aside any fit it wants to keep.
bool Ladder::wordLines(const PositionProfile& goodProfile, const WordTally& goodWords,
                       const WordTally& otherWords, unsigned lines) {
    const std::uint64_t size = goodSize_;
    if (size % 2 != 0) {
        return false;
    }
    const std::optional<DataFit> dataFit = inferWordDataFromCounts(goodWords, otherWords);
    if (!dataFit) {
        return false;
    }
    // OTHER's words through the data lines found are GOOD's words moved: one more pass gives
    // their positions.
    const DataLines toGood(dataFit->from, dataFit->key, LineDirection::FromChip);
    // Only OTHER's profile is built again, because its byte values change once the data lines are
    // undone; GOOD's is reused as it stands.
    PositionProfile otherProfile(lines);
    {
        std::vector<std::uint8_t> b(
            static_cast<std::size_t>(std::min<std::uint64_t>(size, kCompareChunkBytes)));
        for (std::uint64_t at = 0; at < size;) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(b.size(), size - at));
            other_.read(at, std::span(b).first(n));
            toGood.apply(std::span(b).first(n));
            otherProfile.add(at, std::span(b).first(n));
            at += n;
            report(progress_, at, size);
        }
    }
    // The values were already turned into GOOD's by apply(), so the address search takes them
    // unchanged.
    std::array<std::uint8_t, 256> same{};
    std::iota(same.begin(), same.end(), std::uint8_t{0});
    const std::optional<AddressFit> fit = inferAddressLines(goodProfile, otherProfile, same);
    if (!fit) {
        return false;
    }
    LineMap map;
    map.dataLines = kWordDataLines;
    map.data = dataFit->from;
    map.address = fit->from;
    // The mask goes in as it is, with no byte order looked up, so even mask 1 is reported as an
    // inverted line here.
    Candidate candidate = linesCandidate(map, dataFit->key, {}, fit->mask, size);
    candidate.explanation.addressDistance = fit->distance;
    candidate.explanation.wordDataDistance = dataFit->distance;
    return sampled(candidate.model, good_, other_).fits() && take(candidate);
}

// Tries the regular layouts first, repeats of GOOD and either half of it, and turns to anchors for
// any other offset. run() calls this only when neither image is empty, which the remainder below
// relies on.
bool Ladder::otherSize() {
    std::vector<Candidate> candidates;
    if (otherSize_ % goodSize_ == 0) {
        Mapping mapping;
        mapping.kind = MappingKind::Overdump;
        mapping.copies = otherSize_ / goodSize_;
        candidates.push_back(mappingCandidate(mapping, goodSize_, otherSize_));
    }
    if (otherSize_ * 2 == goodSize_) {
        for (const std::uint64_t offset : {std::uint64_t{0}, otherSize_}) {
            Mapping mapping;
            mapping.kind = MappingKind::Half;
            mapping.offset = offset;
            candidates.push_back(mappingCandidate(mapping, goodSize_, otherSize_));
        }
    }
    if (takeBest(candidates)) {
        return true;
    }
    const std::optional<AnchorMatch> match = findAnchors(good_, other_, progress_);
    if (!match) {
        return false;
    }
    Mapping mapping;
    // The whole of OTHER must lie inside GOOD, or the model would ask for bytes GOOD does not
    // have. With 0x10000 bytes in GOOD and 0x3000 in OTHER, a delta of 0xD000 just fits.
    if (otherSize_ < goodSize_ && match->delta >= 0 &&
        static_cast<std::uint64_t>(match->delta) + otherSize_ <= goodSize_) {
        mapping.kind = MappingKind::PartOf;
        mapping.offset = static_cast<std::uint64_t>(match->delta);
    } else if (otherSize_ > goodSize_ && match->delta <= 0 &&
               static_cast<std::uint64_t>(-match->delta) + goodSize_ <= otherSize_) {
        mapping.kind = MappingKind::Contains;
        mapping.offset = static_cast<std::uint64_t>(-match->delta);
    } else {
        // The images overlap only in part, one running past an end of the other, and no mapping
        // here describes that.
        return false;
    }
    Candidate candidate = mappingCandidate(mapping, goodSize_, otherSize_);
    candidate.explanation.anchors = match->votes;
    return take(candidate);
}

Explanation Ladder::run() {
    const std::uint64_t common = std::min(goodSize_, otherSize_);
    straight_ = straightResidual(good_, other_, common, progress_);
    const auto finish = [&](Explanation e) {
        e.goodSize = goodSize_;
        e.otherSize = otherSize_;
        return e;
    };
    // Equal sizes are required as well: a shorter image that matches the start of the other is a
    // matter of mapping, not identity.
    if (goodSize_ == otherSize_ && straight_.none()) {
        Explanation e;
        e.rung = Rung::Identical;
        e.residual = straight_;
        // Empty chains, not missing ones: the images can be turned into each other, and it takes
        // no jobs.
        e.toGood = e.toOther = std::vector<JobSpec>{};
        return finish(std::move(e));
    }
    // In 32768 bytes, up to 512 flipped bits count as few. The search is then skipped, and
    // `searched` stays false so that the caller can tell this from a search that found nothing.
    const bool few = goodSize_ == otherSize_ &&
                     straight_.flippedBits() * kFewFlipsDivisor <= straight_.compared();
    // An empty image skips the search, which would otherwise divide by its size.
    if (!few && common != 0 && (goodSize_ == otherSize_ ? sameSize() : otherSize())) {
        answer_.searched = true;
        return finish(std::move(answer_));
    }
    Explanation e;
    e.rung = Rung::Different;
    e.residual = straight_;
    e.searched = !few;
    return finish(std::move(e));
}

} // namespace

Explanation explain(Image& good, Image& other, const CompareProgress& progress) {
    return Ladder(good, other, progress).run();
}

// The comparison without any search, even when the images differ a lot: the chains are left unset,
// and only the rung, the sizes and the residual are filled in. A common start without differences
// is still Different when the sizes are not equal.
Explanation compareStraight(Image& good, Image& other, const CompareProgress& progress) {
    Explanation e;
    e.goodSize = good.size();
    e.otherSize = other.size();
    e.residual = straightResidual(good, other, std::min(e.goodSize, e.otherSize), progress);
    e.rung = e.goodSize == e.otherSize && e.residual.none() ? Rung::Identical : Rung::Different;
    return e;
}

} // namespace morvane::ops::compare
