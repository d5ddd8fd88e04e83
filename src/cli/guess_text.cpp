/*
 * Words a guess for the command line, as plain text and as JSON fields. applyCommand turns one
 * rank into the command that applies it, or into nothing, and both rankingLines and addGuessFields
 * call it, so the two reports offer the same command for the same rank. Ranks are positions in the
 * judgement's ranking, which is not sorted here: the first entry is taken as the winner, and only
 * when the judgement is answered.
 */
#include "cli/guess_text.h"

#include "cli/shell_word.h"
#include "job/hex_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace morvane::cli {
namespace {

using ops::guess::Step;
using ops::guess::Transform;

// The plain report lists the leaders; --json lists every candidate.
constexpr std::size_t kShownCandidates = 3;
constexpr double kScoreTenths = 10.0;

// The existing job that applies one local step on its own.
struct StepJob {
    Step step;
    const char* command;
};
constexpr StepJob kStepJobs[] = {
    {Step::Swap16, "swap --word"},
    {Step::Rev32, "swap --long"},
    {Step::Xorff, "logic --xor --data FFFF"},
};

std::string scoreText(double score) {
    // A score of -0.04 rounds to negative zero, which would print as "-0.0". Negative zero
    // compares equal to 0, so the test below puts a plain 0.0 in its place.
    const double rounded = std::round(score * kScoreTenths) / kScoreTenths;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", rounded == 0 ? 0.0 : rounded);
    return text;
}

double scoreValue(double score) {
    return std::round(score * kScoreTenths) / kScoreTenths;
}

} // namespace

std::optional<std::string> applyCommand(const ops::guess::Judgement& judgement, std::size_t rank,
                                        const std::string& file, const ByteRange& part) {
    const Transform transform = judgement.ranking.at(rank).transform;
    // A default Transform is the identity. Tested before all else, so that even a winning identity
    // gets no command.
    if (transform == Transform{}) {
        return std::nullopt;
    }
    // A default ByteRange means the whole file. With another range the table of jobs is not
    // consulted, even for a step it holds; the winner of an answer gets guess --apply with the
    // range in hex, without --end when the range has none, and other ranks get nothing.
    const bool whole = part == ByteRange{};
    if (!whole) {
        if (rank == 0 && judgement.answered()) {
            std::string words = "morvane-cli guess --apply --begin 0x" + hexTextForm(part.begin);
            if (part.end) {
                words += " --end 0x" + hexTextForm(*part.end);
            }
            return words + " " + shellWord(file);
        }
        return std::nullopt;
    }
    // The table holds jobs for one step, so a pair skips it. A single step found there gets its
    // job at whatever rank it stands, answered or not; one that is missing falls through to the
    // winner's command below.
    if (!transform.isPair()) {
        for (const StepJob& job : kStepJobs) {
            if (job.step == transform.first) {
                return "morvane-cli " + std::string(job.command) + " " + shellWord(file);
            }
        }
    }
    // The command names no candidate, so it can stand only for the one that the guess itself
    // picks.
    if (rank == 0 && judgement.answered()) {
        return "morvane-cli guess --apply " + shellWord(file);
    }
    return std::nullopt;
}

std::string verdictText(const ops::guess::Judgement& judgement) {
    if (judgement.answered()) {
        return ops::guess::transformId(judgement.ranking.front().transform) + " (" +
               ops::guess::reasonText(judgement) + ")";
    }
    return "no answer: " + ops::guess::reasonText(judgement);
}

std::string rankingLines(const ops::guess::Judgement& judgement, const std::string* file,
                         const ByteRange& part) {
    std::string text;
    // A ranking of two gives two entries, and an empty one gives an empty text.
    const std::size_t shown = std::min(kShownCandidates, judgement.ranking.size());
    for (std::size_t rank = 0; rank < shown; ++rank) {
        const ops::guess::Candidate& candidate = judgement.ranking[rank];
        const std::string id = ops::guess::transformId(candidate.transform);
        text +=
            "\n  " + std::to_string(rank + 1) + ". " + id + ", score " + scoreText(candidate.score);
        for (const std::string& evidence : candidate.evidence) {
            text += "\n       " + evidence;
        }
        if (file == nullptr) {
            continue;
        }
        if (const auto command = applyCommand(judgement, rank, *file, part)) {
            text += "\n       apply: " + *command;
            if (command->find(" guess --apply ") != std::string::npos) {
                text += " (no single job applies " + id + ")";
            }
        } else if (candidate.transform == Transform{}) {
            // Said for the identity alone. Another candidate without a command simply has no apply
            // line.
            text += "\n       apply: nothing, the image is right as it is";
        }
    }
    return text;
}

void addGuessFields(const ops::guess::Judgement& judgement, const std::string& file,
                    nlohmann::ordered_json& object, const ByteRange& part) {
    object["verdict"] = judgement.answered() ? "answer" : "abstain";
    object["transform"] =
        judgement.answered()
            ? nlohmann::ordered_json(ops::guess::transformId(judgement.ranking.front().transform))
            : nlohmann::ordered_json(nullptr);
    object["reason"] = ops::guess::reasonText(judgement);
    nlohmann::ordered_json candidates = nlohmann::ordered_json::array();
    for (std::size_t rank = 0; rank < judgement.ranking.size(); ++rank) {
        const ops::guess::Candidate& candidate = judgement.ranking[rank];
        nlohmann::ordered_json entry;
        entry["transform"] = ops::guess::transformId(candidate.transform);
        entry["score"] = scoreValue(candidate.score);
        entry["evidence"] = candidate.evidence;
        const auto command = applyCommand(judgement, rank, file, part);
        // Null where applyCommand has nothing to offer, so each candidate carries the same keys.
        entry["command"] = command ? nlohmann::ordered_json(*command) : nullptr;
        candidates.push_back(entry);
    }
    object["candidates"] = candidates;
}

} // namespace morvane::cli
