#include "job/word_image.h"

#include "job/errors.h"
#include "job/platform.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace morvane {

WordImage::WordImage(std::span<const std::uint8_t> bytes) {
    resize(bytes.size());
    if (!bytes.empty()) {
        std::memcpy(data_, bytes.data(), bytes.size());
    }
}

WordImage::~WordImage() {
    std::free(data_);
}

WordImage::WordImage(WordImage&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

WordImage& WordImage::operator=(WordImage&& other) noexcept {
    if (this != &other) {
        std::free(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

void WordImage::resize(std::size_t byteCount) {
    if (byteCount > capacity_) {
        // realloc moves large blocks by remapping pages rather than copying them, and leaves
        // the new bytes untouched, so growing a big image stays cheap.
        void* grown = std::realloc(data_, byteCount);
        if (grown == nullptr) {
            throw JobError(std::string(error_text::kOutOfMemory));
        }
        data_ = static_cast<std::uint8_t*>(grown);
        capacity_ = byteCount;
        // Fresh memory costs a page fault per 4 KiB page on first touch, which for a large
        // image costs more than reading it; huge pages cut the faults 512-fold.
        platform::adviseHugePages(data_, capacity_);
    }
    size_ = byteCount;
}

} // namespace morvane
