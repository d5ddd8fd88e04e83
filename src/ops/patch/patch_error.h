#pragma once

// A patch that cannot be applied or made, as facts: what is wrong, where in the patch (a byte
// offset, when there is one), and the path, which the run fills in (the operations see bytes,
// not files). what() is "PATH: offset 0xN: DETAIL", each part only when known.

#include "job/errors.h"

#include <cstdint>
#include <optional>
#include <string>

namespace morvane::ops::patch {

class PatchError : public JobError {
  public:
    enum class Fault {
        NotAPatch,      // no known magic
        Truncated,      // the patch ends inside a field or a record
        Malformed,      // a field that no writer makes (RLE of 0, bytes after EOF, overflow)
        PatchCrc,       // the patch's own CRC-32 does not match
        SourceMismatch, // the source is not the one the patch was made for
        AlreadyPatched, // the source is the patch's target
        OutOfBounds,    // a record or action reaches outside the source or the output
        TargetMismatch, // the result is not what the patch promises
        Unsupported,    // a feature of the format that is not read here
        TooLarge,       // a result a format cannot describe (IPS past 16 MiB)
    };
    PatchError(Fault fault, std::optional<std::uint64_t> offset, std::string detail,
               std::string path = {});
    // The same error about the patch at `path`.
    PatchError at(std::string path) const { return {fault, offset, detail, std::move(path)}; }

    Fault fault;
    std::optional<std::uint64_t> offset; // in the patch
    std::string detail;
    std::string path;
};

// "0x1F0".
std::string hexOffset(std::uint64_t value);
// "1A2B3C4D".
std::string crcText(std::uint32_t crc);

} // namespace morvane::ops::patch
