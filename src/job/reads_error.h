#pragma once

// Why several reads of one chip give no majority image: the reads are not all one size, or a
// bit at some addresses splits evenly between them.

#include "job/errors.h"

#include <cstdint>
#include <vector>

namespace morvane {

class ReadsError : public JobError {
  public:
    enum class Fault {
        Sizes, // `sizes`: the reads' sizes, in order
        Tie,   // `tied` addresses, the first of them in `addresses`
    };
    static ReadsError sizes(std::vector<std::uint64_t> sizes);
    static ReadsError tie(std::uint64_t tied, std::vector<std::uint64_t> addresses);

    Fault fault;
    std::vector<std::uint64_t> sizes_;
    std::uint64_t tied = 0;
    std::vector<std::uint64_t> addresses;

  private:
    ReadsError(Fault fault, const std::string& text);
};

} // namespace morvane
