#pragma once

// A byte buffer whose address is a multiple of a given alignment (a power of two): what
// unbuffered I/O asks of its buffers, or whole huge pages.

#include <cstddef>
#include <cstdint>
#include <new>

namespace morvane {

class AlignedBuffer {
  public:
    AlignedBuffer(std::size_t size, std::size_t alignment)
        : alignment_(alignment),
          data_(static_cast<std::uint8_t*>(::operator new (size, std::align_val_t{alignment}))) {}
    ~AlignedBuffer() { ::operator delete (data_, std::align_val_t{alignment_}); }
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;

    std::uint8_t* data() const { return data_; }

  private:
    std::size_t alignment_;
    std::uint8_t* data_;
};

} // namespace morvane
