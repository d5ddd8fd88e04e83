#pragma once

// Writes to a flat image gathered in a few windows of it held in memory, so that records out of
// order, and runs with small holes between them, reach the store in large writes rather than one
// write per record. The windows are few and of a fixed size: memory stays bounded whatever the
// file, and the window used least recently goes to the store when another is needed.

#include "ops/records/address_ranges.h"
#include "ops/records/image_store.h"

#include <cstdint>
#include <span>
#include <vector>

namespace morvane::ops {

class ImageWindows {
  public:
    // Image bytes a window covers, aligned to a multiple of it.
    static constexpr std::size_t kWindowBytes = std::size_t{512} << 10;
    // Windows held at once.
    static constexpr std::size_t kWindows = 16;
    // A hole up to this long between written bytes of a window is written with them, as fill
    // (or as what the store holds there already), so that the two reach the store in one write.
    static constexpr std::size_t kHoleBytes = 4096;

    ImageWindows(ImageStore& store, std::uint8_t fill) : store_(store), fill_(fill) {}
    ImageWindows(const ImageWindows&) = delete;
    ImageWindows& operator=(const ImageWindows&) = delete;

    void write(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    // Bytes written before, from the windows where they still are, else from the store.
    void read(std::uint64_t offset, std::span<std::uint8_t> bytes);
    // Hands every window to the store.
    void flush();
    // What the store holds: the bytes written and the holes written with them.
    const AddressRanges& stored() const { return stored_; }

  private:
    struct Window {
        std::uint64_t index = 0;         // covers [index, index + 1) * kWindowBytes
        std::vector<std::uint8_t> bytes; // kWindowBytes
        std::vector<std::uint64_t> held; // a bit for each byte written
        std::size_t low = 0;             // bytes written lie in [low, high)
        std::size_t high = 0;
        std::uint64_t used = 0; // when last written
    };

    Window* find(std::uint64_t index);
    Window& take(std::uint64_t index);
    void flush(Window& window);
    // Fills the hole [from, to) of `window` for a write with the bytes around it.
    void fillHole(Window& window, std::size_t from, std::size_t to);

    ImageStore& store_;
    std::uint8_t fill_;
    std::vector<Window> windows_;
    Window* last_ = nullptr;
    std::uint64_t clock_ = 0;
    AddressRanges stored_;
};

} // namespace morvane::ops
