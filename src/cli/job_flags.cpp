#include "cli/job_flags.h"

namespace morvane::cli {

const std::vector<PageFlags>& pages() {
    static const std::vector<PageFlags> kPages = {
        {"bit15",
         ops::kBit15,
         {"--set", "--clear"},
         "--invert",
         "Set, clear or toggle bit 15 of each word"},
        {"swap",
         ops::kSwap,
         {"--word", "--long"},
         nullptr,
         "Swap the bytes of each word, or reverse each long"},
        {"negate",
         ops::kNegate,
         {"--byte", "--word", "--long"},
         nullptr,
         "Negate each byte, word or long (two's complement)"},
        {"reverse",
         ops::kReverse,
         {"--byte", "--word", "--long"},
         nullptr,
         "Turn the block back to front by bytes, words or longs"},
        {"logic",
         ops::kLogic,
         {"--or", "--xor", "--and"},
         nullptr,
         "OR, XOR or AND each word with --data"},
        {"shift",
         ops::kShift,
         {"--left", "--right"},
         "--cyclic",
         "Shift or rotate each word left or right by --bits"},
        {"replace",
         ops::kReplace,
         {"--word", "--long"},
         nullptr,
         "Replace --old by --new in words or aligned longs"},
    };
    return kPages;
}

std::string_view wordJobName(std::uint16_t code) {
    const int page = code >> 8;
    for (const PageFlags& flags : pages()) {
        if (flags.page == page) {
            return flags.name;
        }
    }
    return "job";
}

} // namespace morvane::cli
