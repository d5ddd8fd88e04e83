#include "job/errors.h"

#include "job/paths.h"

#include <cerrno>
#include <filesystem>
#include <string>

namespace morvane {

std::string rangeErrorText(std::string_view className) {
    return std::string(className) + " property out of range";
}

EmptyBlockError::EmptyBlockError() : JobError(rangeErrorText("TProgressBar")) {}

EmptySourceError::EmptySourceError() : JobError(std::string(error_text::kEmptySource)) {}

namespace {

// A missing entry is "File not found" when its directory exists and "Invalid filename" when
// the directory itself is missing, as the two system codes distinguish them.
bool parentDirectoryExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(directoryPart(path), ec);
}

} // namespace

std::string fileErrorText(int err, FileAction action, const std::string& path) {
    const bool writing = action == FileAction::Create || action == FileAction::Write;
    switch (err) {
    case ENOENT:
        return std::string(action == FileAction::Open && parentDirectoryExists(path)
                               ? error_text::kFileNotFound
                               : error_text::kInvalidFilename);
    case ENOTDIR:
        return std::string(error_text::kInvalidFilename);
    case EMFILE:
    case ENFILE:
        return std::string(error_text::kTooManyOpenFiles);
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return std::string(error_text::kAccessDenied);
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        if (writing) {
            return std::string(error_text::kDiskFull);
        }
        break;
    default:
        break;
    }
    return "I/O error " + std::to_string(err);
}

void throwFileError(int err, FileAction action, const std::string& path) {
    throw JobError(fileErrorText(err, action, path));
}

} // namespace morvane
