#include "job/errors.h"

#include "job/platform.h"

#include <string>

namespace morvane {

std::string rangeErrorText(std::string_view className) {
    return std::string(className) + " property out of range";
}

EmptyBlockError::EmptyBlockError() : JobError(rangeErrorText("TProgressBar")) {}

EmptySourceError::EmptySourceError() : JobError(std::string(error_text::kEmptySource)) {}

std::string fileErrorText(int code, FileAction action, const std::string& path) {
    switch (platform::classifyError(code, action, path)) {
    case FileFault::NotFound:
        return std::string(error_text::kFileNotFound);
    case FileFault::InvalidName:
        return std::string(error_text::kInvalidFilename);
    case FileFault::TooManyOpen:
        return std::string(error_text::kTooManyOpenFiles);
    case FileFault::AccessDenied:
        return std::string(error_text::kAccessDenied);
    case FileFault::ReadBeyondEnd:
        return std::string(error_text::kReadBeyondEnd);
    case FileFault::DiskFull:
        return std::string(error_text::kDiskFull);
    case FileFault::TooManyLinks:
        return std::string(error_text::kTooManyLinks);
    case FileFault::Other:
        break;
    }
    return "I/O error " + std::to_string(code);
}

void throwFileError(int code, FileAction action, const std::string& path) {
    throw JobError(fileErrorText(code, action, path));
}

} // namespace morvane
