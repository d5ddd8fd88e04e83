// The guess: builds each candidate image from the samples, weighs its evidence in nats (layout
// clues + text + the best-supported architecture's code - the candidate's prior cost), ranks the
// candidates and answers only on a clear margin.

#include "ops/guess/guess.h"

#include "ops/guess/calls.h"
#include "ops/guess/code_patterns.h"
#include "ops/guess/headers.h"
#include "ops/guess/layout.h"
#include "ops/guess/literals.h"
#include "ops/guess/pointers.h"
#include "ops/guess/text_runs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string_view>

namespace morvane::ops::guess {
namespace {

constexpr std::uint64_t kWindowAlign = 16;

// A piece of a candidate image: its bytes and where they lie in it (a multiple of 4).
struct Piece {
    std::uint64_t offset;
    std::vector<std::uint8_t> bytes;
};

// The pieces of one candidate and the candidate image's size.
struct CandidateImage {
    std::uint64_t size = 0;
    std::vector<Piece> pieces;
};

// The samples as pairs of equal windows at the same offset of both halves.
struct WindowPair {
    std::uint64_t offset;
    std::span<const std::uint8_t> low;
    std::span<const std::uint8_t> high;
};

std::vector<std::uint64_t> middleOffsets(std::uint64_t half) {
    std::vector<std::uint64_t> offsets;
    const std::uint64_t from = kHeadLength;
    const std::uint64_t room = half - kTailLength - kHeadLength - kMiddleLength;
    for (std::size_t i = 1; i <= kMiddleWindows; ++i) {
        offsets.push_back((from + room * i / (kMiddleWindows + 1)) / kWindowAlign * kWindowAlign);
    }
    return offsets;
}

std::vector<std::uint8_t> copyOf(std::span<const std::uint8_t> bytes) {
    return {bytes.begin(), bytes.end()};
}

std::vector<std::uint8_t> interleave(std::span<const std::uint8_t> even,
                                     std::span<const std::uint8_t> odd) {
    std::vector<std::uint8_t> out(2 * even.size());
    for (std::size_t i = 0; i < even.size(); ++i) {
        out[2 * i] = even[i];
        out[2 * i + 1] = odd[i];
    }
    return out;
}

// A window of the upper half, trimmed at its start to the next multiple of 4 of the image, so
// that the local steps see whole groups.
Piece alignedPiece(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    const std::uint64_t skip = std::min<std::uint64_t>((4 - offset % 4) % 4, bytes.size());
    return {offset + skip, copyOf(bytes.subspan(skip))};
}

CandidateImage buildCandidate(Transform t, std::uint64_t size, std::span<const WindowPair> pairs,
                              std::span<const std::uint8_t> whole) {
    CandidateImage image;
    const std::uint64_t half = size / 2;
    image.size = t.first == Step::Deint2 || t.first == Step::Halfswap ? 2 * half : size;
    if (!whole.empty()) {
        // Read whole: one piece, so that text and tables across the middle stay whole.
        const auto low = whole.first(half);
        const auto high = whole.subspan(half, half);
        std::vector<std::uint8_t> bytes;
        if (t.first == Step::Deint2) {
            bytes = interleave(low, high);
        } else if (t.first == Step::Halfswap) {
            bytes.reserve(2 * half);
            bytes.insert(bytes.end(), high.begin(), high.end());
            bytes.insert(bytes.end(), low.begin(), low.end());
        } else {
            bytes = copyOf(whole);
        }
        image.pieces.push_back({0, std::move(bytes)});
    } else {
        for (const WindowPair& pair : pairs) {
            if (t.first == Step::Deint2) {
                image.pieces.push_back({2 * pair.offset, interleave(pair.low, pair.high)});
            } else {
                const bool swapped = t.first == Step::Halfswap;
                image.pieces.push_back({pair.offset, copyOf(swapped ? pair.high : pair.low)});
                image.pieces.push_back(
                    alignedPiece(half + pair.offset, swapped ? pair.low : pair.high));
            }
        }
    }
    for (Piece& piece : image.pieces) {
        applyLocal(t.first, piece.bytes);
        applyLocal(t.second, piece.bytes);
    }
    return image;
}

std::size_t hashOf(const CandidateImage& image) {
    std::size_t hash = std::hash<std::uint64_t>{}(image.size);
    for (const Piece& piece : image.pieces) {
        const std::string_view bytes(reinterpret_cast<const char*>(piece.bytes.data()),
                                     piece.bytes.size());
        hash = hash * 31 + std::hash<std::string_view>{}(bytes);
    }
    return hash;
}

bool sameBytes(const CandidateImage& a, const CandidateImage& b) {
    return a.size == b.size && std::equal(a.pieces.begin(), a.pieces.end(), b.pieces.begin(),
                                          b.pieces.end(), [](const Piece& x, const Piece& y) {
                                              return x.offset == y.offset && x.bytes == y.bytes;
                                          });
}

std::string signedNats(double nats) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.0f", nats);
    return text;
}

// A finding of two counts as evidence (`format` takes the counts, then the score's text), and its
// score added.
void addCounts(Candidate& c, const char* format, std::uint64_t first, std::uint64_t second,
               double score) {
    char words[160];
    std::snprintf(words, sizeof words, format, static_cast<unsigned long long>(first),
                  static_cast<unsigned long long>(second), signedNats(score).c_str());
    c.evidence.push_back(words);
    c.score += score;
}

// Text of a run as the evidence quotes it: quotes and backslashes escaped.
std::string quoted(const std::string& run) {
    std::string out = "\"";
    for (const char c : run) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + '"';
}

double priorCost(Transform t) {
    if (t.swapsHalves()) {
        // The same cost with a second step: it must not add to the lead of the twin without
        // swapped halves, which reads the same apart from the layout.
        return kHalfswapCost;
    }
    return t.isPair() ? kPairCost : 0;
}

// The layout clues of the two readings that change every byte of a candidate (bit-reversed,
// inverted), from its first and last kFlippedLength bytes: as far as any clue reaches.
constexpr std::size_t kFlippedLength = 64 << 10;
// What such a clue keeps: the weight of a start-up clue (Z80's, 8051's), enough with its twin's
// cost to tell the halves apart.
constexpr double kFlipInvariantCap = 12.0;
std::vector<Clue> flippedClues(std::span<const std::uint8_t> head,
                               std::span<const std::uint8_t> tail, std::uint64_t size) {
    std::vector<Clue> clues;
    const auto first = head.first(std::min(head.size(), kFlippedLength));
    const auto last = tail.last(std::min(tail.size(), kFlippedLength));
    for (const Step step : {Step::Bitrev, Step::Xorff}) {
        std::vector<std::uint8_t> flippedHead(first.begin(), first.end());
        std::vector<std::uint8_t> flippedTail(last.begin(), last.end());
        applyLocal(step, flippedHead);
        applyLocal(step, flippedTail);
        std::vector<Clue> found = layoutClues(flippedHead, flippedTail, size);
        std::move(found.begin(), found.end(), std::back_inserter(clues));
    }
    return clues;
}

struct Scored {
    Candidate candidate;
    double layout = 0;    // the strongest layout clue
    bool atReset = false; // a counted clue where a processor starts
    double erased = 0;    // what the clues about erased space added (a seam's cost: below 0)
};

Scored weigh(Transform t, const CandidateImage& image) {
    Scored scored{{t, 0, {}}};
    Candidate& c = scored.candidate;

    const Piece& head = image.pieces.front();
    const Piece& tail = image.pieces.back();
    TextTally text;
    CodeTally code;
    for (const Piece& piece : image.pieces) {
        text.add(piece.bytes, piece.offset);
        code.add(piece.bytes);
    }
    const CodeFinding found = code.best();
    const std::string_view codeName =
        found.architecture >= 0 ? architectures()[found.architecture].name : std::string_view();

    std::vector<Clue> clues = layoutClues(head.bytes, tail.bytes, image.size);
    if (auto header = headerClue(head.bytes, image.pieces.size() == 1)) {
        clues.insert(clues.begin(), std::move(*header));
    }
    const std::vector<Clue> flipped = flippedClues(head.bytes, tail.bytes, image.size);
    for (Clue& clue : clues) {
        // A clue that holds as strongly with every byte bit-reversed or inverted is made by where
        // bytes are zero or not, not by their values (a table of bytes read as vectors): it says
        // nothing of the byte order, and keeps only the weight of a clue to the halves.
        if (!clue.aboutFill && clue.score > kFlipInvariantCap &&
            std::any_of(flipped.begin(), flipped.end(), [&clue](const Clue& other) {
                return other.kind == clue.kind && other.score >= clue.score;
            })) {
            clue.text += ", as strong with every byte bit-reversed or inverted: counted as a "
                         "clue to the halves only";
            clue.score = kFlipInvariantCap;
        }
        const bool otherCpu =
            !clue.cpus[0].empty() && !codeName.empty() &&
            std::find(clue.cpus.begin(), clue.cpus.end(), codeName) == clue.cpus.end();
        if (otherCpu) {
            c.evidence.push_back(clue.text + " (not counted: the code is " + std::string(codeName) +
                                 ")");
            continue;
        }
        c.score += clue.score;
        scored.layout = std::max(scored.layout, clue.score);
        scored.atReset = scored.atReset || clue.atReset;
        scored.erased += clue.aboutFill ? clue.score : 0;
        c.evidence.push_back(clue.text + " (" + signedNats(clue.score) + ")");
    }
    if (text.runs() > 0) {
        std::string words = "text:";
        for (const std::string& example : text.examples()) {
            words += (words.back() == ':' ? " " : ", ") + quoted(example);
        }
        words += " (" + std::to_string(text.runs()) + (text.runs() == 1 ? " run, " : " runs, ") +
                 signedNats(text.score()) + ")";
        c.evidence.push_back(std::move(words));
        c.score += text.score();
    }
    if (image.pieces.size() == 1) {
        // Read whole: the pointers and what they point at are both there.
        const PointerFinding pointers = stringPointers(head.bytes, text.starts());
        if (pointers.score >= 1) {
            char words[160];
            std::snprintf(
                words, sizeof words, "%llu %s-endian pointers to strings, image at %llX (%s)",
                static_cast<unsigned long long>(pointers.hits),
                pointers.littleEndian ? "little" : "big",
                static_cast<unsigned long long>(pointers.base), signedNats(pointers.score).c_str());
            c.evidence.push_back(words);
            c.score += pointers.score;
        }
    }
    if (found.architecture >= 0) {
        const Architecture& arch = architectures()[found.architecture];
        std::string words = std::string(arch.name) + " code:";
        for (const auto& [name, count] : found.counts) {
            words += (words.back() == ':' ? " " : ", ") + std::string(name) + " x" +
                     std::to_string(count);
        }
        words += " (" + signedNats(found.score) + ")";
        c.evidence.push_back(std::move(words));
        c.score += found.score;
        if (arch.literals != LiteralForm::None) {
            LiteralTally literals(arch.literals);
            for (const Piece& piece : image.pieces) {
                literals.add(piece.bytes);
            }
            if (const LiteralFinding lit = literals.finding(); lit.score > 0) {
                addCounts(c, "%llu small 32-bit literals, %llu with their halves swapped (%s)",
                          lit.small, lit.swapped, lit.score);
            }
        }
        if (image.pieces.size() == 1) {
            // Read whole: calls from one half reach into the other.
            const CallFinding calls = crossingCalls(head.bytes, arch.calls);
            if (calls.score >= 1) {
                addCounts(c, "%llu of %llu calls across the middle land on called code (%s)",
                          calls.hits, calls.crossing, calls.score);
            }
        }
    }
    if (const double cost = priorCost(t); cost > 0) {
        c.evidence.push_back(std::string(t.swapsHalves() ? "swapped halves" : "two steps") +
                             ": a rarer mistake (" + signedNats(-cost) + ")");
        c.score -= cost;
    }
    return scored;
}

// Two readings that differ only by swapped halves read the same but for the layout. When one of
// them has a clue where a processor starts and the other has none, that clue decides between
// them: erased space counts in neither (the reading with the clue may have erased space before
// the middle, its twin at its end, as code of two banks shows), and the cost of swapped halves
// is waived. So a reset vector keeps the halves it finds, whichever way they lie.
void keepHalvesAtReset(std::vector<Scored>& scored) {
    for (Scored& swapped : scored) {
        const Transform t = swapped.candidate.transform;
        if (!t.swapsHalves()) {
            continue;
        }
        const auto twin = std::find_if(scored.begin(), scored.end(), [&t](const Scored& s) {
            return s.candidate.transform == Transform{t.second};
        });
        if (twin == scored.end() || twin->atReset == swapped.atReset) {
            continue;
        }
        for (Scored* s : {&swapped, &*twin}) {
            if (s->erased != 0) {
                s->candidate.score -= s->erased;
                s->candidate.evidence.push_back(
                    "erased space not counted: one of this reading and its twin with the halves "
                    "the other way starts where a processor starts (" +
                    signedNats(-s->erased) + ")");
            }
        }
        if (swapped.atReset) {
            swapped.candidate.score += kHalfswapCost;
            swapped.candidate.evidence.push_back(
                "swapped halves start where a processor starts: their cost waived (" +
                signedNats(kHalfswapCost) + ")");
        }
    }
}

double entropyBits(std::span<const std::span<const std::uint8_t>> parts) {
    std::array<std::uint64_t, 256> histogram{};
    std::uint64_t total = 0;
    for (const auto part : parts) {
        for (const std::uint8_t b : part) {
            ++histogram[b];
        }
        total += part.size();
    }
    double bits = 0;
    for (const std::uint64_t n : histogram) {
        if (n > 0) {
            const double p = static_cast<double>(n) / static_cast<double>(total);
            bits -= p * std::log2(p);
        }
    }
    return bits;
}

} // namespace

std::vector<Extent> samplePlan(std::uint64_t size) {
    if (size < kMinImageSize) {
        return {};
    }
    if (size <= kWholeLimit) {
        return {{0, size}};
    }
    const std::uint64_t half = size / 2;
    std::vector<Extent> plan = {{0, kHeadLength}, {half, kHeadLength}};
    for (const std::uint64_t offset : middleOffsets(half)) {
        plan.push_back({offset, kMiddleLength});
        plan.push_back({half + offset, kMiddleLength});
    }
    plan.push_back({half - kTailLength, kTailLength});
    plan.push_back({2 * half - kTailLength, kTailLength});
    return plan;
}

Judgement judge(std::uint64_t size, std::span<const std::span<const std::uint8_t>> parts) {
    const std::vector<Extent> plan = samplePlan(size);
    if (parts.size() != plan.size()) {
        throw std::invalid_argument("guess: the samples do not match the plan");
    }
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (parts[i].size() != plan[i].length) {
            throw std::invalid_argument("guess: the samples do not match the plan");
        }
    }
    Judgement judgement;
    if (plan.empty()) {
        judgement.reason = Reason::TooSmall;
        return judgement;
    }
    judgement.entropy = entropyBits(parts);

    std::vector<WindowPair> pairs;
    std::span<const std::uint8_t> whole;
    if (plan.size() == 1) {
        whole = parts[0];
    } else {
        for (std::size_t i = 0; i < plan.size(); i += 2) {
            pairs.push_back({plan[i].offset, parts[i], parts[i + 1]});
        }
    }

    // Candidates that give the same bytes on this image are one: it is weighed once and named
    // by the first of them, the simplest (a mirrored dump reads the same with its halves
    // swapped, and no content can tell such twins apart).
    // Both halves the same (a mirrored dump): interleaving them gives every byte twice, which
    // no processor reads, though each pair of bytes is still there and every letter doubled
    // still passes for text. Those readings are not weighed.
    const bool mirrored =
        whole.empty()
            ? std::all_of(pairs.begin(), pairs.end(),
                          [](const WindowPair& p) { return std::ranges::equal(p.low, p.high); })
            : std::ranges::equal(whole.first(size / 2), whole.subspan(size / 2, size / 2));
    std::vector<Scored> scored;
    std::vector<std::size_t> hashes; // of each weighed candidate's bytes
    for (const Transform t : candidates()) {
        if (mirrored && t.first == Step::Deint2) {
            continue;
        }
        const CandidateImage image = buildCandidate(t, size, pairs, whole);
        const std::size_t hash = hashOf(image);
        // Equal hashes are compared in full, the earlier candidate built again (rare: a
        // candidate is not kept, so that memory stays that of one).
        std::size_t same = 0;
        while (same < scored.size() &&
               !(hashes[same] == hash &&
                 sameBytes(buildCandidate(scored[same].candidate.transform, size, pairs, whole),
                           image))) {
            ++same;
        }
        if (same < scored.size()) {
            scored[same].candidate.evidence.push_back("the same bytes as " + transformId(t));
            continue;
        }
        scored.push_back(weigh(t, image));
        hashes.push_back(hash);
    }
    if (mirrored) {
        scored.front().candidate.evidence.push_back(
            "both halves the same: interleaved they would give every byte twice");
    }
    keepHalvesAtReset(scored);
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
        return a.candidate.score > b.candidate.score;
    });
    for (Scored& s : scored) {
        judgement.ranking.push_back(std::move(s.candidate));
    }
    const double best = judgement.ranking[0].score;
    // xorff changes every byte, so it never gives id's bytes: there are two candidates at least.
    judgement.margin = best - judgement.ranking[1].score;
    if (judgement.entropy > kHighEntropyBits && scored[0].layout < kProofNats) {
        judgement.reason = Reason::HighEntropy;
    } else if (best < kMinWinnerNats) {
        judgement.reason = Reason::NoSignal;
    } else if (judgement.margin < kMarginNats) {
        judgement.reason = Reason::SmallMargin;
    } else {
        judgement.reason = Reason::Clear;
    }
    return judgement;
}

Judgement judgeImage(std::span<const std::uint8_t> image) {
    std::vector<std::span<const std::uint8_t>> parts;
    for (const Extent& e : samplePlan(image.size())) {
        parts.push_back(image.subspan(e.offset, e.length));
    }
    return judge(image.size(), parts);
}

namespace {

// A figure in tenths, rounded down: one short of a threshold never reads as reaching it.
double tenthsDown(double nats) {
    constexpr double kTenths = 10.0;
    return std::floor(nats * kTenths) / kTenths;
}

} // namespace

std::string reasonText(const Judgement& j) {
    char text[200];
    switch (j.reason) {
    case Reason::Clear:
        std::snprintf(text, sizeof text, "%s leads %s by %.1f nats",
                      transformId(j.ranking[0].transform).c_str(),
                      transformId(j.ranking[1].transform).c_str(), tenthsDown(j.margin));
        break;
    case Reason::TooSmall:
        std::snprintf(text, sizeof text, "the image has fewer than %llu bytes",
                      static_cast<unsigned long long>(kMinImageSize));
        break;
    case Reason::HighEntropy:
        std::snprintf(text, sizeof text,
                      "compressed or encrypted data (%.2f bits per byte): no transform can be "
                      "inferred",
                      j.entropy);
        break;
    case Reason::NoSignal:
        std::snprintf(text, sizeof text,
                      "no signal: no candidate has %.0f nats of evidence (best %.1f)",
                      kMinWinnerNats, tenthsDown(j.ranking[0].score));
        break;
    case Reason::SmallMargin:
        std::snprintf(text, sizeof text, "%s and %s are too close: %.1f nats apart, %.0f needed",
                      transformId(j.ranking[0].transform).c_str(),
                      transformId(j.ranking[1].transform).c_str(), tenthsDown(j.margin),
                      kMarginNats);
        break;
    }
    return text;
}

} // namespace morvane::ops::guess
