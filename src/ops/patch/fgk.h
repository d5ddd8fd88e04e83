#pragma once

// xdelta3's adaptive Huffman coder for VCDIFF sections (`xdelta3 -S fgk`, secondary compressor
// 16): the FGK algorithm, its tree growing as symbols are seen. xdelta3 keeps one coder for each
// kind of section (data, instructions, addresses) for the whole patch, so the tree carries over
// from one window to the next: one decoder per kind, fed that kind's sections in order.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace morvane::ops::patch {

class FgkDecoder {
  public:
    FgkDecoder();
    ~FgkDecoder();
    FgkDecoder(const FgkDecoder&) = delete;
    FgkDecoder& operator=(const FgkDecoder&) = delete;

    // Decodes `packed` (the section after its size) into exactly `size` bytes; a PatchError at
    // the offset in the patch (`patchAt` is where `packed` starts) when the coding is damaged,
    // ends early or leaves bytes over.
    std::vector<std::uint8_t> decode(std::span<const std::uint8_t> packed, std::uint64_t size,
                                     std::uint64_t patchAt, const char* section);

    // Grows the tree with a section that is stored as it is: xdelta3's encoder codes every
    // section of 10 bytes or more, and keeps the coding only when it saves enough, but its coder
    // has seen the bytes either way.
    void pass(std::span<const std::uint8_t> stored, std::uint64_t patchAt, const char* section);

  private:
    struct Tree;
    std::unique_ptr<Tree> tree_;
};

} // namespace morvane::ops::patch
