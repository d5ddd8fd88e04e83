/*
 * Reads the range and joins it with the apply flag, or returns the range's problem as text.
 */
#include "cli/commands/guess_terms.h"

namespace morvane::cli {

std::variant<JobSpec, std::string> guessJob(const GuessTexts& texts) {
    auto part = rangeFrom(texts.part);
    if (const std::string* problem = std::get_if<std::string>(&part)) {
        return *problem;
    }
    return GuessJob{texts.apply, std::get<ByteRange>(part)};
}

} // namespace morvane::cli
