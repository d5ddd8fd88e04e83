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

bool ParkedResult::restart() {
    return file_->restart();
}

std::uint64_t ParkedResult::bytesWritten() const {
    return file_->written_;
}

void ParkedResult::publish(const std::string& path, std::optional<FileIdentity> source,
                           const CopyProgress& progress) {
    // Checks the name and what it would replace, and makes an empty temporary in the result's
    // directory with what a new result there gets: its owner, group, mode and ACL.
    ResultFile target(path, source);
    finish();
    ResultFile& parked = *file_;
    const std::uint64_t bytes = parked.written_;
    target.written_ = bytes;
    // On the same file system the parked file takes all of that before it can get a name there;
    // elsewhere, or where this user cannot give it the target's group, the bytes are copied into
    // the target's file.
    if (parked.device_ == target.device_ &&
        platform::takeAccessOf(target.temp_.file, parked.temp_.file, path)) {
        // An unnamed file is linked straight to the result's name, as the command line's are;
        // elsewhere it gets a hidden name beside the result first.
        if ((parked.temp_.path.empty() &&
             platform::linksInto(parked.temp_.file, target.temp_.file)) ||
            platform::moveTemporary(parked.temp_, target.directory_, path)) {
            // The parked file takes the place of the empty one, which goes at once.
            std::swap(parked.temp_, target.temp_);
            parked.discard();
            target.commit();
            return;
        }
    }
    platform::copyFileData(
        parked.temp_.file, target.temp_.file, bytes,
        [&](std::uint64_t done) {
            if (progress) {
                progress(done, bytes);
            }
        },
        path);
    target.commit();
}

} // namespace morvane
