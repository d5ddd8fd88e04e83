#pragma once

// The bank runs: several images placed in the banks of one larger chip (ops/bank/bank_plan.h),
// written as one image, as the chips of a bus or as programmer chunks; and the inverse, a chip's
// image cut into its banks. Both stream in constant memory: each result is written in order as
// the images are read (a mirrored image is read again for each copy), and every image's size
// is known before anything is written (execute() spools a stream first).

#include "io/byte_sink.h"
#include "io/source_file.h"
#include "job/job_value.h"
#include "ops/bank/bank_plan.h"
#include "run/run_types.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace morvane::run {

// One bank as placed (bank) or as found (bank --split), in chip order.
struct BankEntry {
    std::size_t image = 0; // the source of a bank run; the bank's number for a split
    std::uint64_t begin = 0;
    std::uint64_t bytes = 0;      // the bank's
    std::uint64_t imageBytes = 0; // the image's (bank --split: the smallest image it repeats)
    bool mirror = false;          // repeated to fill the bank (found so, for a split)
    bool swapWord = false;
    // The address lines that select it, the highest first; nothing when it is only a range.
    std::optional<std::vector<ops::LineLevel>> lines;
    std::string crc32; // of the image as read (bank --split: of the bank)
    std::string sha1;
};

// RunReport::details of both runs.
struct BankDetails {
    std::uint64_t chipBytes = 0;
    bool activeLow = false;
    std::vector<BankEntry> banks;
};

// The images (job.slots.size() of them, in order) in their banks, into `results`
// (resultCount(job) sinks; nullptr entries write nothing). Throws ops::BankError for a layout
// that does not fit, ChipSetError for a chip that is not whole bus words.
RunReport runBank(const BankJob& job, std::span<SourceFile* const> images,
                  std::span<ByteSink* const> results, const RunCallbacks& callbacks = {});

// The image cut into job.banks banks, bank k into results[k]. Throws ops::BankError for an image
// that is not the chip's size or a chip that does not cut into equal banks.
RunReport runBankSplit(const BankSplitJob& job, SourceFile& image,
                       std::span<ByteSink* const> results, const RunCallbacks& callbacks = {});

} // namespace morvane::run
