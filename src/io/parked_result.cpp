#include "io/parked_result.h"

#include <utility>

namespace morvane {
namespace {

// Readable and writable by the owner alone until the result's own mode is known.
constexpr std::uint32_t kParkedMode = 0600;

} // namespace

ResultFile::ResultFile(Unnamed, const std::string& directory) : directory_(directory) {
    temp_ = platform::createTemporary(directory_, kParkedMode, directory_);
    device_ = platform::status(temp_.file, directory_).identity.device;
}

ParkedResult::ParkedResult(const std::string& directory)
    : file_(new ResultFile(ResultFile::Unnamed{}, directory)) {}

void ParkedResult::write(std::span<const std::uint8_t> bytes) {
    file_->write(bytes);
}

void ParkedResult::finish() {
    file_->finishWrites();
    file_->flushData();
}

std::uint64_t ParkedResult::bytesWritten() const {
    return file_->written_;
}

void ParkedResult::publish(const std::string& path, std::optional<FileIdentity> source,
                           const CopyProgress& progress) {
    // Checks the name and what it would replace, and makes an empty temporary in the result's
    // directory with the result's mode.
    ResultFile target(path, source);
    finish();
    ResultFile& parked = *file_;
    const std::uint64_t bytes = parked.written_;
    // The result's mode before the file can get a name there.
    platform::setPermissions(parked.temp_.file,
                             platform::status(target.temp_.file, path).permissions, path);
    if (platform::moveTemporary(parked.temp_, target.directory_, path)) {
        // The parked file takes the place of the empty one, which goes at once.
        std::swap(parked.temp_, target.temp_);
        parked.discard();
    } else {
        platform::copyFileData(
            parked.temp_.file, target.temp_.file, bytes,
            [&](std::uint64_t done) {
                if (progress) {
                    progress(done, bytes);
                }
            },
            path);
    }
    target.written_ = bytes;
    target.commit();
}

} // namespace morvane
