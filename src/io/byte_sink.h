#pragma once

#include <cstdint>
#include <span>

namespace morvane {

// Where a result's bytes go, in file order: a result file, standard output, a test buffer.
class ByteSink {
  public:
    virtual ~ByteSink() = default;
    virtual void write(std::span<const std::uint8_t> bytes) = 0;
};

// Passes bytes on to a result and remembers whether the result refused them, so that a failure
// is laid at the result's door rather than the source's.
class WatchedSink final : public ByteSink {
  public:
    explicit WatchedSink(ByteSink& target) : target_(target) {}
    void write(std::span<const std::uint8_t> bytes) override {
        watch([&] { target_.write(bytes); });
    }
    // Runs another step of the result (its flush, say) under the same watch.
    template <typename Step> void watch(Step step) {
        try {
            step();
        } catch (...) {
            failed_ = true;
            throw;
        }
    }
    bool failed() const { return failed_; }

  private:
    ByteSink& target_;
    bool failed_ = false;
};

} // namespace morvane
