#include "cli/commands/guess_terms.h"

namespace morvane::cli {

std::variant<JobSpec, std::string> guessJob(const GuessTexts& texts) {
    return GuessJob{texts.apply};
}

} // namespace morvane::cli
