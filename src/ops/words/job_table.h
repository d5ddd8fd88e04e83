#pragma once

#include "ops/words/ops.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace morvane::ops {

// Page indexes, in the order of the window's pages.
enum Page : int { kBit15, kSwap, kNegate, kReverse, kLogic, kShift, kReplace, kPageCount };

// How a job's units lie, for choosing where a streamed run may cut its chunks.
enum class Shape {
    Words,       // words, or bytes: any even cut
    BlockGroups, // 32-bit groups counted from the block start
    FileGroups,  // 32-bit groups counted from the file start (Replace long)
    Reverse,     // the block mirrored
};

// One job in one set of options. The table of these is the one place that ties a job code to
// the page and item texts that select it and to the function that does it.
struct JobEntry {
    std::uint16_t code;
    std::string_view option; // item of the page's "Options" group
    std::string_view mode;   // item of the page's "Mode" group; empty where the page has none
    OpFn run;
    Shape shape;      // where its chunks may be cut
    std::size_t unit; // bytes of the unit it works on (Reverse mirrors whole units)

    int page() const { return code >> 8; }
    int optionCode() const { return code & 0xFF; }
};

// All 21 jobs in job-code order.
std::span<const JobEntry> jobTable();
const JobEntry* findJob(std::uint16_t code);

// The page captions "Bit #15" … "Replace", in page order.
std::span<const std::string_view> pageCaptions();
// The items of a page's "Options" and "Mode" groups, in item order (modes empty where none).
std::vector<std::string_view> optionItems(int page);
std::vector<std::string_view> modeItems(int page);

// The option code of a page from the selected items: option × 2 + mode on pages with a mode
// group, else the option.
int optionCode(int page, int optionIndex, int modeIndex);

} // namespace morvane::ops
