#pragma once

#include "ops/checksums/crc_catalogue.h"

#include <array>
#include <cstdint>
#include <span>

namespace morvane::ops {

// Any catalogue CRC of width 8 to 32, one table lookup per byte. The table is built from the
// model, so all rows share this one engine.
class CrcEngine {
  public:
    explicit CrcEngine(const CrcModel& model);

    void update(std::span<const std::uint8_t> bytes);
    // The CRC of everything fed so far (the engine can go on being fed).
    std::uint32_t value() const;

  private:
    const CrcModel* model_;
    // Reflected models shift right with the register's low bits first; the others keep the
    // register in the top `width` bits of 32 and shift left, so both loops are width-free.
    std::array<std::uint32_t, 256> table_{};
    std::uint32_t register_ = 0;
};

// `value`'s low `width` bits in the opposite order.
std::uint32_t reflectBits(std::uint32_t value, unsigned width);

} // namespace morvane::ops
