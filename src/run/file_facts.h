#pragma once

// What a file is, as the window's inspector shows it: its format (a binary, or a record file with
// the address ranges it fills), its image's size and the chip part it fits, the CRC-32 and SHA-1
// of the image, the console or platform header with its checksum, and the byte-order guess.
// Memory stays the same whatever the file's size: the image is hashed in chunks, the guess reads
// its samples, and the header is checked as fixsum --check checks it, a chunk at a time.

#include "job/chip_parts.h"
#include "job/image_format.h"
#include "ops/checksums/headers/header_checksums.h"
#include "ops/guess/guess.h"
#include "ops/records/address_ranges.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morvane::run {

// The header as far as it could be read.
struct HeaderFinding {
    std::optional<ops::HeaderCheck> check; // a header whose checksum was computed
    // Otherwise why not: the fault, its words, and the job that puts swapped bytes right.
    std::optional<ops::HeaderError::Fault> fault;
    std::string text;
    std::uint16_t fixJob = 0;
};

struct Inspection {
    ImageFormat format = ImageFormat::Binary;
    std::uint64_t fileBytes = 0;
    std::uint64_t imageBytes = 0;          // the flat image (a binary: the file)
    std::uint64_t base = 0;                // a record file's lowest address
    std::vector<ops::AddressRange> ranges; // a record file's, by address
    const ChipPart* part = nullptr;        // the smallest part the image fits
    std::string crc32;                     // upper-case hex
    std::string sha1;                      // upper-case hex
    HeaderFinding header;
    ops::guess::Judgement guess;
};

// Thrown out of inspectFile when `cancelled` was set during it.
struct InspectionCancelled {};

// Inspects the file at `path`. Throws JobError (a file or record error, with the text for the
// user), or InspectionCancelled once `cancelled` is set; nothing is written but the temporary
// image of a record file, which goes with the call.
Inspection inspectFile(const std::string& path, const std::atomic<bool>& cancelled);

// The smallest part of the table that holds `bytes` (the first of that size), or nothing.
const ChipPart* smallestPartFor(std::uint64_t bytes);

} // namespace morvane::run

namespace morvane::run {

// A result next to its source, for the window's status strip.
struct ResultSummary {
    std::uint64_t bytes = 0;
    std::uint64_t wordsChanged = 0; // 16-bit words that differ where both files have bytes
    std::string crc32;              // of the result, upper-case hex
};

// Reads both files once, side by side. Throws JobError, or InspectionCancelled.
ResultSummary summarizeResult(const std::string& source, const std::string& result,
                              const std::atomic<bool>& cancelled);

} // namespace morvane::run
