#pragma once

// The bank jobs (several images in one chip, and the inverse) from texts as typed: texts in, the
// job value or the usage error's text out, checked by the rules of cli/validators.h.
//
//   BankImageText image = bankImageText("kernal.bin@0x8000:mirror");   // path, offset, mirror
//   std::variant<JobSpec, std::string> job = bankJob({.size = "27C512"}, {image});

#include "cli/validators.h"
#include "job/job_value.h"

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace morvane::cli {

// One IMAGE as typed: PATH, then @HEX (where its bank begins), :mirror and :swap in any order.
struct BankImageText {
    std::string path;
    std::string offset; // empty: none given
    bool mirror = false;
    bool swapWord = false;
};

// The suffixes taken off `text`, one at a time from its end, until `isFile` (when given) holds
// for what is left; a text without them is the path as it is.
BankImageText bankImageText(const std::string& text,
                            const std::function<bool(const std::string&)>& isFile = {});

struct BankTexts {
    std::string size{};    // hex bytes or a part number (required)
    std::string fill{};    // hex byte, default FF
    bool mirror = false;   // every image repeated to fill its bank
    bool swapWord = false; // every image's 16-bit words swapped
    bool activeLow = false;
    std::string ways{};  // as chips of a bus: decimal
    std::string width{}; // 1, 2 or 4
    std::string chunk{}; // as chunks: 512K, 1M, hex bytes, or "part" (the part's own)
    bool split = false;
    std::string banks{}; // bank --split: decimal, default 2
};

std::variant<JobSpec, std::string> bankJob(const BankTexts& texts,
                                           const std::vector<BankImageText>& images);

} // namespace morvane::cli
