#pragma once

#include "io/digest.h"
#include "ops/checksums/catalogue.h"
#include "ops/checksums/running_checksum.h"

#include <cstdint>
#include <memory>
#include <span>
#include <variant>
#include <vector>

namespace morvane::run {

// Several algorithms fed by one read: the running checksums of the operations and the
// platform's digests side by side. With more than one algorithm, a large piece is taken by
// each on a thread of its own, so the set costs about its slowest algorithm, not their sum.
class ChecksumSet {
  public:
    explicit ChecksumSet(std::span<const ops::ChecksumAlgorithm* const> algorithms);
    ~ChecksumSet();
    ChecksumSet(const ChecksumSet&) = delete;
    ChecksumSet& operator=(const ChecksumSet&) = delete;

    void update(std::span<const std::uint8_t> bytes);
    // Each algorithm's value, most significant byte first, in the order given; call once,
    // after the last update.
    std::vector<std::vector<std::uint8_t>> finish();

  private:
    using State = std::variant<ops::RunningChecksum, std::unique_ptr<HashDigest>>;
    class Workers;
    static void update(State& state, std::span<const std::uint8_t> bytes);

    std::vector<State> states_;
    std::unique_ptr<Workers> workers_; // made for the first large piece
};

// The value of one algorithm (a digest too) over pieces fed in order.
std::vector<std::uint8_t> checksumValue(const ops::ChecksumAlgorithm& algorithm,
                                        std::span<const std::span<const std::uint8_t>> pieces);

} // namespace morvane::run
