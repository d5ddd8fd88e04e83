#include "ops/words/job_table.h"

#include <algorithm>
#include <array>

namespace morvane::ops {
namespace {

constexpr std::array<std::string_view, kPageCount> kPageCaptions = {
    "Bit #15", "Swap", "Negate", "Reverse", "Logic", "Shift", "Replace"};

// Item texts are the window's own, trailing blanks included.
constexpr std::string_view kSetBit = "Set Bit #15";
constexpr std::string_view kClearBit = "Clear Bit #15";
constexpr std::string_view kOverwrite = "Overwrite (default)";
constexpr std::string_view kInvert = "Invert existing value ";
constexpr std::string_view kShiftLeft = "Shift to the Left";
constexpr std::string_view kShiftRight = "Shift to the Right ";
constexpr std::string_view kLogical = "Logical Shift";
constexpr std::string_view kCyclic = "Cyclic Shift";

constexpr std::array<JobEntry, 21> kJobs = {{
    {0x000, kSetBit, kOverwrite, bit15Set, Shape::Words, 2},
    {0x001, kSetBit, kInvert, bit15Toggle, Shape::Words, 2},
    {0x002, kClearBit, kOverwrite, bit15Clear, Shape::Words, 2},
    {0x003, kClearBit, kInvert, bit15Toggle, Shape::Words, 2},
    {0x100, "Swap Word (16 Bit Mode)", {}, swapWord, Shape::Words, 2},
    {0x101, "Swap Long (32 Bit Mode)", {}, swapLong, Shape::BlockGroups, 4},
    {0x200, "Negate Byte (8 Bit Mode)", {}, negateByte, Shape::Words, 2},
    {0x201, "Negate Word (16 Bit Mode)", {}, negateWord, Shape::Words, 2},
    {0x202, "Negate Long (32 Bit Mode)", {}, negateLong, Shape::BlockGroups, 4},
    {0x300, "Byte (8 bit Mode)", {}, reverseByte, Shape::Reverse, 1},
    {0x301, "Word (16 Bit Mode)", {}, reverseWord, Shape::Reverse, 2},
    {0x302, "Long (32 Bit Mode)", {}, reverseLong, Shape::Reverse, 4},
    {0x400, "\"OR\" Word (16 Bit)", {}, logicOr, Shape::Words, 2},
    {0x401, "\"XOR\" Word (16 bit)", {}, logicXor, Shape::Words, 2},
    {0x402, "\"AND\" Word (16 bit)", {}, logicAnd, Shape::Words, 2},
    {0x500, kShiftLeft, kLogical, shiftLeft, Shape::Words, 2},
    {0x501, kShiftLeft, kCyclic, rotateLeft, Shape::Words, 2},
    {0x502, kShiftRight, kLogical, shiftRight, Shape::Words, 2},
    {0x503, kShiftRight, kCyclic, rotateRight, Shape::Words, 2},
    {0x600, "Replace Word (16 Bit Mode)", {}, replaceWord, Shape::Words, 2},
    {0x601, "Replace Long (32 Bit Mode)", {}, replaceLong, Shape::FileGroups, 4},
}};

// Distinct texts picked from the page's rows, in the order they first appear.
template <typename Pick> std::vector<std::string_view> distinctItems(int page, Pick pick) {
    std::vector<std::string_view> items;
    for (const JobEntry& job : kJobs) {
        const std::string_view text = pick(job);
        if (job.page() == page && !text.empty() &&
            std::find(items.begin(), items.end(), text) == items.end()) {
            items.push_back(text);
        }
    }
    return items;
}

} // namespace

std::span<const JobEntry> jobTable() {
    return kJobs;
}

const JobEntry* findJob(std::uint16_t code) {
    const auto it = std::find_if(kJobs.begin(), kJobs.end(),
                                 [code](const JobEntry& job) { return job.code == code; });
    return it == kJobs.end() ? nullptr : &*it;
}

std::span<const std::string_view> pageCaptions() {
    return kPageCaptions;
}

std::vector<std::string_view> optionItems(int page) {
    return distinctItems(page, [](const JobEntry& job) { return job.option; });
}

std::vector<std::string_view> modeItems(int page) {
    return distinctItems(page, [](const JobEntry& job) { return job.mode; });
}

int optionCode(int page, int optionIndex, int modeIndex) {
    const auto modes = modeItems(page).size();
    return modes == 0 ? optionIndex : optionIndex * static_cast<int>(modes) + modeIndex;
}

} // namespace morvane::ops
