#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace morvane {

// The file's bytes as they are, seen as 16-bit big-endian words: word i is bytes 2i and
// 2i+1, the first being the high-order byte. The buffer is not zeroed on allocation, since
// a load overwrites it whole and fresh pages are expensive to touch twice.
class WordImage {
  public:
    WordImage() = default;
    explicit WordImage(std::span<const std::uint8_t> bytes);
    ~WordImage();
    WordImage(WordImage&& other) noexcept;
    WordImage& operator=(WordImage&& other) noexcept;
    WordImage(const WordImage&) = delete;
    WordImage& operator=(const WordImage&) = delete;

    // Sets the byte size, keeping the leading bytes; new bytes are unspecified.
    // Throws JobError("Out of memory") when the memory cannot be had.
    void resize(std::size_t byteCount);

    std::span<std::uint8_t> bytes() { return {data_, size_}; }
    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
    std::size_t byteSize() const { return size_; }
    std::size_t wordCount() const { return size_ / 2; }

    std::uint16_t word(std::size_t index) const {
        return static_cast<std::uint16_t>(data_[2 * index] << 8 | data_[2 * index + 1]);
    }
    void setWord(std::size_t index, std::uint16_t value) {
        data_[2 * index] = static_cast<std::uint8_t>(value >> 8);
        data_[2 * index + 1] = static_cast<std::uint8_t>(value);
    }

  private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

} // namespace morvane
