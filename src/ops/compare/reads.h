#pragma once

// Several reads of one chip, with no known-good image: the addresses and bits that differ
// between reads, and the image each bit's majority gives. The reads are taken chunk by chunk at
// the same addresses, all of one size.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace morvane::ops::compare {

inline constexpr std::size_t kFirstUnstable = 16;

struct UnstableByte {
    std::uint64_t address = 0;
    std::vector<std::uint8_t> values; // one per read
    std::uint8_t majority = 0;
    std::uint8_t tied = 0; // bits the reads split evenly on
};

struct ReadsReport {
    std::uint64_t bytes = 0;
    std::uint64_t unstable = 0;          // addresses where some read differs
    std::array<std::uint64_t, 8> bits{}; // unstable addresses per data bit
    std::uint64_t tied = 0;              // addresses with a bit no majority decides
    std::vector<UnstableByte> first;     // the first kFirstUnstable unstable addresses
    std::vector<std::uint64_t> firstTied;

    bool consistent() const { return unstable == 0; }
};

class ReadsTally {
  public:
    explicit ReadsTally(std::size_t reads) : reads_(reads) {}

    // The same chunk of every read at `address`, and the majority's bytes into `majority`
    // (as long as each chunk). A tied bit takes the first read's value.
    void add(std::uint64_t address, std::span<const std::span<const std::uint8_t>> chunks,
             std::span<std::uint8_t> majority);
    const ReadsReport& report() const { return report_; }

  private:
    std::size_t reads_;
    ReadsReport report_;
};

// The bits that would have to go from 0 to 1 for a chip that holds `device` to hold `image`
// (an EPROM or flash cell is programmed only from 1 to 0; a 1 comes back by erasing alone).
struct ProgramCheck {
    std::uint64_t bytes = 0;          // bytes compared
    std::uint64_t blocked = 0;        // bytes with such a bit
    std::uint64_t bits = 0;           // such bits
    std::uint64_t changed = 0;        // bytes that programming would change
    std::vector<std::uint64_t> first; // the first blocked addresses
    std::uint64_t missing = 0;        // bytes of the image past the device's end

    bool canProgram() const { return blocked == 0 && missing == 0; }
};

class ProgramTally {
  public:
    void add(std::uint64_t address, std::span<const std::uint8_t> image,
             std::span<const std::uint8_t> device);
    const ProgramCheck& check() const { return check_; }

  private:
    ProgramCheck check_;
};

} // namespace morvane::ops::compare
