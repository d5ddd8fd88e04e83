#include "job/loader.h"

#include "job/errors.h"
#include "job/platform.h"

#include <algorithm>

namespace morvane {
namespace {

// Bytes asked of the system per read: large enough that the calls cost nothing, small enough
// that progress moves while a big file comes in.
constexpr std::size_t kReadChunkBytes = std::size_t{4} << 20;
// What is read past the measured size to learn whether the file ends there.
constexpr std::size_t kProbeBytes = 4096;

JobError outOfMemory() {
    return JobError(std::string(error_text::kOutOfMemory));
}

} // namespace

WordImage loadImage(SourceFile& source, ProgressSink& progress, std::uint64_t memoryLimit) {
    const std::uint64_t limit = memoryLimit != 0 ? memoryLimit : platform::physicalMemory();
    // The size is only a first guess for the buffer: the words are whatever the reads give.
    const std::uint64_t expected = source.size().value_or(0);
    if (expected > limit) {
        throw outOfMemory();
    }
    progress.setMaximum(static_cast<std::int64_t>(expected / 2));
    progress.setPosition(0);

    WordImage image;
    image.resize(static_cast<std::size_t>(expected));
    std::size_t loaded = 0;
    for (;;) {
        if (loaded == image.byteSize()) {
            // Full as measured: grow only if the file really goes on (it grew, or has no size).
            std::uint8_t probe[kProbeBytes];
            const std::size_t more = source.read(probe);
            if (more == 0) {
                break;
            }
            const std::uint64_t grown =
                std::min<std::uint64_t>(loaded + std::max(kReadChunkBytes, loaded / 2), limit);
            if (grown < loaded + more) {
                throw outOfMemory();
            }
            image.resize(static_cast<std::size_t>(grown));
            std::copy_n(probe, more, image.bytes().data() + loaded);
            loaded += more;
            continue;
        }
        const std::size_t want = std::min(kReadChunkBytes, image.byteSize() - loaded);
        const std::size_t got = source.read(image.bytes().subspan(loaded, want));
        if (got == 0) {
            break;
        }
        loaded += got;
        progress.setPosition(static_cast<std::int64_t>(loaded / 2));
    }
    image.resize(loaded);
    if (loaded % 2 != 0) {
        throw JobError(std::string(error_text::kReadBeyondEnd));
    }
    return image;
}

WordImage loadImage(const std::string& path, ProgressSink& progress, SourcePolicy policy) {
    SourceFile source = SourceFile::open(path, policy);
    return loadImage(source, progress);
}

} // namespace morvane
