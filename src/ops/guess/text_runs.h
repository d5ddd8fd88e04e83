#pragma once

// Text as a signal: runs of printable characters that read as English, in bytes or in UTF-16
// (USB descriptors, UEFI). A transform that keeps
// the bytes but breaks their order ("P elsa eawti") leaves the letters and loses the score.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace morvane::ops::guess {

inline constexpr std::size_t kMinRunLength = 8;
inline constexpr double kRunScoreCap = 60.0; // nats: many short strings outweigh one long text
inline constexpr std::size_t kTextExamples = 3;

class TextTally {
  public:
    // Scores the runs of `bytes`, a piece of a candidate image at `offset`, and keeps the best
    // examples and the offsets where counted runs start.
    void add(std::span<const std::uint8_t> bytes, std::uint64_t offset = 0);

    double score() const { return score_; }
    std::size_t runs() const { return runs_; }
    // The best-scoring runs, best first, each shortened to a few words.
    const std::vector<std::string>& examples() const { return examples_; }
    // Where the counted runs start, ascending when the pieces were added in order.
    const std::vector<std::uint64_t>& starts() const { return starts_; }

  private:
    // The UTF-16 runs of `bytes` (little- or big-endian), read as their characters.
    void addWide(std::span<const std::uint8_t> bytes, std::uint64_t offset);
    void addRun(std::span<const std::uint8_t> run, std::uint64_t at);

    double score_ = 0;
    std::size_t runs_ = 0;
    std::vector<std::string> examples_;
    std::vector<double> exampleScores_;
    std::vector<std::uint64_t> starts_;
    std::vector<std::uint8_t> reading_; // a run with its printf conversions, reused
    std::vector<std::uint8_t> narrow_;  // a UTF-16 run's characters, reused
};

} // namespace morvane::ops::guess
