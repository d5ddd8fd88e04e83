#pragma once

#include "ops/checksums/crc_catalogue.h"
#include "ops/checksums/crc_fold.h"

#include <array>
#include <cstdint>
#include <span>

namespace morvane::ops {

// Any catalogue CRC of width 8 to 32: long runs folded 64 bytes at a time by carry-less
// multiplication where the CPU has it (crc_fold.h), the rest one table lookup per byte. The
// table and the fold keys are built from the model, so all rows share this one engine.
class CrcEngine {
  public:
    enum class Path { Fastest, TableOnly };
    explicit CrcEngine(const CrcModel& model, Path path = Path::Fastest);

    void update(std::span<const std::uint8_t> bytes);
    // The CRC of everything fed so far (the engine can go on being fed).
    std::uint32_t value() const;

  private:
    const CrcModel* model_;
    // Reflected models shift right with the register's low bits first; the others keep the
    // register in the top `width` bits of 32 and shift left, so both loops are width-free.
    std::array<std::uint32_t, 256> table_{};
    std::uint32_t register_ = 0;
    bool fold_ = false;
    CrcFoldKeys keys_;
};

// `value`'s low `width` bits in the opposite order.
std::uint32_t reflectBits(std::uint32_t value, unsigned width);

} // namespace morvane::ops
