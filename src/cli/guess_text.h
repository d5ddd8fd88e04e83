#pragma once

// The command line's words for a guess: the ranking with its evidence, the command that applies
// each candidate, and the JSON fields of a verdict.

#include "job/block.h"
#include "ops/guess/guess.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace morvane::cli {

// The morvane-cli line that turns `file` (its `part`, as the command line gave it) into the
// image `candidate` stands for: an existing job where one does it alone, `guess --apply` for the
// winner of an answer otherwise, and nothing for the identity or a candidate that no single
// command applies. Of a part, only `guess --apply` writes the part alone: the winner's command.
std::optional<std::string> applyCommand(const ops::guess::Judgement& judgement, std::size_t rank,
                                        const std::string& file, const ByteRange& part = {});

// The winner and why, or "no answer: " and why.
std::string verdictText(const ops::guess::Judgement& judgement);

// The top candidates, a line each with its score, then its evidence and (with `file`, the path
// the commands take) the command that applies it; each line starts with a line break.
std::string rankingLines(const ops::guess::Judgement& judgement, const std::string* file,
                         const ByteRange& part = {});

// verdict, transform, reason, candidates.
void addGuessFields(const ops::guess::Judgement& judgement, const std::string& file,
                    nlohmann::ordered_json& object, const ByteRange& part = {});

} // namespace morvane::cli
