#include "job/errors.h"

#include <string>

namespace morvane {

std::string rangeErrorText(std::string_view className) {
    return std::string(className) + " property out of range";
}

EmptyBlockError::EmptyBlockError() : JobError(rangeErrorText("TProgressBar")) {}

EmptySourceError::EmptySourceError() : JobError(std::string(error_text::kEmptySource)) {}

} // namespace morvane
