#pragma once

// The bits of a Huffman-coded VCDIFF section as xdelta3 writes them: each byte from its lowest
// bit up, a field of several bits high bit first. A fault is a PatchError at the offset, in the
// patch, of the byte being read.

#include "ops/patch/patch_error.h"

#include <cstdint>
#include <span>
#include <string>

namespace morvane::ops::patch {

class SectionBits {
  public:
    // `patchAt` is where `bytes` start in the patch; `section` names them in messages.
    SectionBits(std::span<const std::uint8_t> bytes, std::uint64_t patchAt, const char* section)
        : bytes_(bytes), patchAt_(patchAt), section_(section) {}

    unsigned bit() {
        if (mask_ == kByteDone) {
            if (used_ == bytes_.size()) {
                fail("ends inside a code");
            }
            byte_ = bytes_[used_++];
            mask_ = 1;
        }
        const unsigned value = (byte_ & mask_) ? 1u : 0u;
        mask_ <<= 1;
        return value;
    }
    unsigned field(unsigned width) {
        unsigned value = 0;
        for (unsigned k = 0; k < width; ++k) {
            value = value << 1 | bit();
        }
        return value;
    }
    // A fault at the byte being read.
    [[noreturn]] void fail(const std::string& what) const {
        failAt(patchAt_ + (used_ > 0 ? used_ - 1 : 0), what);
    }
    // The coding ends with the section: a whole byte after the last code is damage, named at
    // its offset.
    void expectEnd(std::uint64_t produced) const {
        if (used_ != bytes_.size()) {
            failAt(patchAt_ + used_, "has " + std::to_string(bytes_.size() - used_) +
                                         " bytes left over after the " + std::to_string(produced) +
                                         " bytes it codes");
        }
    }

  private:
    [[noreturn]] void failAt(std::uint64_t offset, const std::string& what) const {
        throw PatchError(PatchError::Fault::Malformed, offset,
                         std::string("the ") + section_ + " section " + what + " (damaged patch)");
    }
    static constexpr unsigned kByteDone = 0x100;
    std::span<const std::uint8_t> bytes_;
    std::uint64_t patchAt_;
    const char* section_;
    std::size_t used_ = 0;
    unsigned byte_ = 0;
    unsigned mask_ = kByteDone;
};

} // namespace morvane::ops::patch
