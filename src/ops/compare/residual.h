#pragma once

// What remains between an expected image and the one read: per data bit the bits that went
// from 0 to 1 and from 1 to 0, the patterns those flips make (a data line stuck at one level,
// flips of one direction only, errors only where one address line is high), and the first
// differing addresses with a row of both images around each.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace morvane::ops::compare {

inline constexpr std::size_t kFirstDifferences = 16;
inline constexpr std::size_t kRowBytes = 16;
// Errors on only one side of an address line say little until there are this many.
inline constexpr std::uint64_t kMinConfinedErrors = 8;

struct BitFlips {
    std::uint64_t up = 0;   // expected 0, read 1
    std::uint64_t down = 0; // expected 1, read 0
    friend bool operator==(const BitFlips&, const BitFlips&) = default;
};

struct Difference {
    std::uint64_t address = 0;
    std::uint8_t expected = 0;
    std::uint8_t actual = 0;
    friend bool operator==(const Difference&, const Difference&) = default;
};

// The bytes of both images on one row around a difference (fewer at the ends of a chunk).
struct DumpRow {
    std::uint64_t address = 0;
    std::vector<std::uint8_t> expected;
    std::vector<std::uint8_t> actual;
};

enum class FaultKind {
    StuckLow,    // data line `line` reads 0 everywhere
    StuckHigh,   // data line `line` reads 1 everywhere
    OnlyUp,      // the other flips all go 0 -> 1 (an erased or uncharged EPROM cell reads 1)
    OnlyDown,    // the other flips all go 1 -> 0
    Scattered,   // the other flips go both ways
    AddressHigh, // every differing byte lies where address line `line` is 1
};

struct FaultClass {
    FaultKind kind = FaultKind::Scattered;
    unsigned line = 0;
    std::uint64_t count = 0; // flipped bits; for AddressHigh, differing bytes
    friend bool operator==(const FaultClass&, const FaultClass&) = default;
};

struct Residual {
    std::uint64_t begin = 0; // the addresses compared
    std::uint64_t end = 0;
    std::uint64_t differing = 0; // bytes
    std::array<BitFlips, 8> bits{};
    std::vector<FaultClass> faults;
    std::vector<Difference> first;
    std::vector<DumpRow> rows;

    std::uint64_t compared() const { return end - begin; }
    std::uint64_t flippedBits() const;
    bool none() const { return differing == 0; }
};

// Takes the two images chunk by chunk in address order.
class ResidualTally {
  public:
    explicit ResidualTally(std::uint64_t begin) : begin_(begin), end_(begin) {}

    // Bytes at `address` of both images; chunks follow each other without gaps.
    void add(std::uint64_t address, std::span<const std::uint8_t> expected,
             std::span<const std::uint8_t> actual);
    Residual finish() const;

  private:
    void addDifferences(std::uint64_t address, std::span<const std::uint8_t> expected,
                        std::span<const std::uint8_t> actual);

    std::uint64_t begin_;
    std::uint64_t end_;
    std::uint64_t differing_ = 0;
    std::array<std::uint64_t, 256> upMasks_{};      // differing bytes by their 0 -> 1 bits
    std::array<std::uint64_t, 256> downMasks_{};    // and by their 1 -> 0 bits
    std::array<std::uint64_t, 256> lowAddresses_{}; // by their address's low byte
    std::array<std::uint64_t, 64> highAt_{};        // with address bit k (8 and up) set
    std::uint8_t expectedAnd_ = 0xFF, expectedOr_ = 0;
    std::uint8_t actualAnd_ = 0xFF, actualOr_ = 0;
    std::vector<Difference> first_;
    std::vector<DumpRow> rows_;
};

// The result of a run in one call, for images in memory.
Residual residualOf(std::span<const std::uint8_t> expected, std::span<const std::uint8_t> actual,
                    std::uint64_t begin = 0);

} // namespace morvane::ops::compare
