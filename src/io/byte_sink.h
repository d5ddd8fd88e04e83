#pragma once

#include <cstdint>
#include <span>

namespace morvane {

// Where a result's bytes go, in file order: a result file, standard output, a test buffer.
class ByteSink {
  public:
    virtual ~ByteSink() = default;
    virtual void write(std::span<const std::uint8_t> bytes) = 0;
    // Drops every byte written so far, as if none had been; false where bytes cannot be taken
    // back (they went out to a stream). With nothing written yet it only answers whether it
    // could, so that a run may ask before it writes.
    virtual bool restart() { return false; }
    // Every byte is written, and the run has more to do before the result is committed: a file
    // may start sending its bytes to the disk meanwhile.
    virtual void complete() noexcept {}
};

// Passes bytes on to a result and remembers whether the result refused them, so that a failure
// is laid at the result's door rather than the source's.
class WatchedSink final : public ByteSink {
  public:
    explicit WatchedSink(ByteSink& target) : target_(target) {}
    void write(std::span<const std::uint8_t> bytes) override {
        watch([&] { target_.write(bytes); });
    }
    bool restart() override {
        bool done = false;
        watch([&] { done = target_.restart(); });
        return done;
    }
    void complete() noexcept override { target_.complete(); }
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
