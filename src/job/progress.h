#pragma once

#include <cstddef>
#include <cstdint>

namespace morvane {

// Words handled between two progress reports. Reporting every word would cost more than
// the work itself; at this interval the reports are free and the bar still moves smoothly.
inline constexpr std::size_t kProgressInterval = 64 * 1024;

// Where a run reports its progress bar: the host's bar, a terminal line, or a test recorder.
// setPosition may also let the host process its pending events.
class ProgressSink {
  public:
    virtual ~ProgressSink() = default;
    virtual void setMaximum(std::int64_t maximum) = 0;
    virtual void setPosition(std::int64_t position) = 0;
};

// A sink that ignores everything, for callers that need no progress.
class NullProgress final : public ProgressSink {
  public:
    void setMaximum(std::int64_t) override {}
    void setPosition(std::int64_t) override {}
};

} // namespace morvane
