#pragma once

// Where a flat image's bytes live while it is put together: an unnamed temporary file, or memory.

#include <cstdint>
#include <span>

namespace morvane::ops {

// A write past the end makes it longer.
class ImageStore {
  public:
    virtual void write(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
    virtual void read(std::uint64_t offset, std::span<std::uint8_t> bytes) = 0;

  protected:
    ~ImageStore() = default;
};

} // namespace morvane::ops
