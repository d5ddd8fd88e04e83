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

} // namespace morvane
