#include "job/reads_error.h"

#include "job/hex_text.h"

namespace morvane {

ReadsError::ReadsError(Fault fault, const std::string& text) : JobError(text), fault(fault) {}

ReadsError ReadsError::sizes(std::vector<std::uint64_t> sizes) {
    std::string list;
    for (const std::uint64_t size : sizes) {
        if (!list.empty()) {
            list += ", ";
        }
        list += bytesText(size);
    }
    ReadsError error(Fault::Sizes, "the reads are not all one size (" + list + ")");
    error.sizes_ = std::move(sizes);
    return error;
}

ReadsError ReadsError::tie(std::uint64_t tied, std::vector<std::uint64_t> addresses) {
    std::string list;
    for (const std::uint64_t address : addresses) {
        if (!list.empty()) {
            list += ", ";
        }
        list += "0x" + hexTextForm(address);
    }
    if (tied > addresses.size()) {
        list += ", ...";
    }
    ReadsError error(Fault::Tie, "no majority at " + std::to_string(tied) +
                                     (tied == 1 ? " address" : " addresses") +
                                     ": the reads split evenly on a bit at " + list);
    error.tied = tied;
    error.addresses = std::move(addresses);
    return error;
}

} // namespace morvane
