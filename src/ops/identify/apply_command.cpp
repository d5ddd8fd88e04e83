// The commands of the views.
#include "ops/identify/apply_command.h"

#include <cstdio>

namespace morvane::ops::identify {
namespace {

using guess::Step;

// The result suffix of swap --word (its job code), which a following step reads.
constexpr const char* kSwapWordResult = ".100";

CommandStep identifyApply() {
    return {{"identify", "--apply"}, "", true};
}

std::vector<std::string> splitWords(const LaneLayout& layout) {
    std::vector<std::string> words = {"split"};
    if (layout.ways != 2) {
        words.push_back("--ways");
        words.push_back(std::to_string(layout.ways));
    }
    if (layout.width != 1) {
        words.push_back("--width");
        words.push_back(std::to_string(layout.width));
    }
    return words;
}

} // namespace

std::string hexArgument(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

std::vector<CommandStep> applyCommand(const View& view, std::uint64_t dumpSize) {
    switch (view.kind) {
    case ViewKind::AsIs:
        return {};
    case ViewKind::Range:
    case ViewKind::Half:
        if (view.operation != SkipOperation::None) {
            return {identifyApply()};
        }
        if (view.begin == 0) {
            return {{{"fit", "--crop", "--size", hexArgument(view.end)}, "", false}};
        }
        return {{{"fit", "--begin", hexArgument(view.begin), "--size",
                  hexArgument(view.end - view.begin)},
                 "",
                 false}};
    case ViewKind::Transform:
        if (!view.transform.isPair()) {
            switch (view.transform.first) {
            case Step::Swap16:
                return {{{"swap", "--word"}, "", false}};
            case Step::Rev32:
                return {{{"swap", "--long"}, "", false}};
            case Step::Xorff:
                return {{{"logic", "--xor", "--data", "FFFF"}, "", false}};
            default:
                break;
            }
        }
        return {identifyApply()};
    case ViewKind::Pad: {
        std::vector<std::string> words = {"fit", "--size", hexArgument(view.size)};
        if (view.fill != 0xFF) {
            words.push_back("--fill");
            words.push_back(view.fill == 0 ? "00" : hexArgument(view.fill));
        }
        return {{words, "", false}};
    }
    case ViewKind::Mirror:
        return {{{"fit", "--mirror", "--size", hexArgument(2 * dumpSize)}, "", false}};
    case ViewKind::Lane:
        return {identifyApply()};
    }
    return {};
}

std::vector<CommandStep> laneCommand(const LaneAnswer& answer, std::uint64_t dumpSize) {
    std::vector<CommandStep> steps;
    std::string input;
    if (answer.layout.swapped) {
        steps.push_back({{"swap", "--word"}, "", false});
        input = kSwapWordResult;
    }
    if (answer.banks == 1) {
        steps.push_back({splitWords(answer.layout), input, false});
        return steps;
    }
    const std::uint64_t bankBytes = dumpSize / answer.banks;
    for (std::uint8_t bank = 0; bank < answer.banks; ++bank) {
        std::vector<std::string> words = splitWords(answer.layout);
        words.insert(words.end(), {"--begin", hexArgument(bank * bankBytes), "--length",
                                   hexArgument(bankBytes), "--out", "bank" + std::to_string(bank)});
        steps.push_back({words, input, false});
    }
    return steps;
}

} // namespace morvane::ops::identify
