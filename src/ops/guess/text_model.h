#pragma once

// A character bigram model of English, trained at build time on licence texts: how much more
// likely a printable character is after its neighbour than on its own.

#include <array>
#include <cstdint>

namespace morvane::ops::guess {

inline constexpr unsigned kFirstPrintable = 0x20;
inline constexpr unsigned kLastPrintable = 0x7E;
inline constexpr unsigned kPrintableCount = kLastPrintable - kFirstPrintable + 1;

class TextModel {
  public:
    // The one model, built from the trained counts on first use.
    static const TextModel& english();

    // ln P(second | first) - ln P(second), in nats, for two printable bytes.
    float llr(std::uint8_t first, std::uint8_t second) const {
        return table_[(first - kFirstPrintable) * kPrintableCount + (second - kFirstPrintable)];
    }

  private:
    TextModel();
    std::array<float, kPrintableCount * kPrintableCount> table_{};
};

} // namespace morvane::ops::guess
