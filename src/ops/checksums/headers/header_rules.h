#pragma once

// The per-system rules behind header_checksums.h, one file each (genesis, amiga, option_rom,
// snes, n64), and what they share (header_rules.cpp).
#include "ops/checksums/headers/header_checksums.h"

#include <cstdint>
#include <span>

namespace morvane::ops::header_rules {

std::uint32_t readBig32(std::span<const std::uint8_t> image, std::uint64_t offset);
std::uint16_t readBig16(std::span<const std::uint8_t> image, std::uint64_t offset);
std::string hexText(std::uint64_t value);
// Throws HeaderError(TooSmall) when the image has fewer than `needed` bytes.
void needBytes(std::span<const std::uint8_t> image, std::uint64_t needed, HeaderSystem system);

// The check of each system; `variant` as in HeaderTarget.
HeaderCheck genesisCheck(std::span<const std::uint8_t> image);
HeaderCheck kickstartCheck(std::span<const std::uint8_t> image);
HeaderCheck optionRomCheck(std::span<const std::uint8_t> image);
HeaderCheck snesCheck(std::span<const std::uint8_t> image, std::optional<std::uint32_t> variant);
HeaderCheck n64Check(std::span<const std::uint8_t> image, std::optional<std::uint32_t> variant);

// The SNES header offset the content shows (the best-scoring plausible header), if any.
std::optional<std::uint32_t> snesHeaderOffset(std::span<const std::uint8_t> image);

inline constexpr std::uint32_t kSnesLoRom = 0x7FC0;
inline constexpr std::uint32_t kSnesHiRom = 0xFFC0;
inline constexpr std::uint32_t kSnesExHiRom = 0x40FFC0;
inline constexpr std::uint32_t kN64Chips[] = {6101, 6102, 6103, 6105, 6106};

} // namespace morvane::ops::header_rules
