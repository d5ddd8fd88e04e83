#include "io/file_error.h"

#include "io/platform.h"

#include <string>
#include <utility>

namespace morvane {

std::string faultText(FileFault fault, int code) {
    switch (fault) {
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

std::string faultWords(FileFault fault, int code) {
    if (fault == FileFault::Other) {
        if (std::string words = platform::systemErrorText(code); !words.empty()) {
            return words;
        }
    }
    return faultText(fault, code);
}

FileError::FileError(FileFault fault, int code, std::string path)
    : JobError(faultText(fault, code)), fault(fault), code(code), path(std::move(path)) {}

std::string fileErrorText(int code, FileAction action, const std::string& path) {
    return faultText(platform::classifyError(code, action, path), code);
}

void throwFileError(int code, FileAction action, const std::string& path) {
    throw FileError(platform::classifyError(code, action, path), code, path);
}

void throwFault(FileFault fault, const std::string& path) {
    throw FileError(fault, 0, path);
}

} // namespace morvane
