#include "cli/commands/words_terms.h"

#include "job/fields.h"
#include "job/hex_text.h"
#include "job/job_code.h"

namespace morvane::cli {
namespace {

// The operands as typed: each checked, then read into the job's operands.
std::optional<std::string> readOperands(const WordTexts& texts, Operands& operands) {
    if (!texts.data.empty()) {
        if (auto problem =
                named("--data", hexNumberProblem(texts.data, field::kOperandTypedLength))) {
            return problem;
        }
        operands.data = static_cast<std::uint16_t>(
            hexOrNothing(texts.data, field::kOperandTypedLength).value_or(0));
    }
    if (!texts.bits.empty()) {
        if (auto problem = named("--bits", shiftCountProblem(texts.bits))) {
            return problem;
        }
        operands.shift = static_cast<unsigned>(std::stoi(texts.bits));
    }
    const std::pair<const char*, const std::string*> values[] = {{"--old", &texts.oldValue},
                                                                 {"--new", &texts.newValue}};
    for (const auto& [option, text] : values) {
        if (auto problem =
                named(option, text->empty() ? std::string()
                                            : hexNumberProblem(*text, field::kValueTypedLength))) {
            return problem;
        }
    }
    operands.oldValue = static_cast<std::uint32_t>(
        hexOrNothing(texts.oldValue, field::kValueTypedLength).value_or(0));
    operands.newValue = static_cast<std::uint32_t>(
        hexOrNothing(texts.newValue, field::kValueTypedLength).value_or(0));
    return std::nullopt;
}

} // namespace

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

std::variant<JobSpec, std::string> wordJob(const WordTexts& texts) {
    WordJob job;
    job.code = jobCode(texts.page, ops::optionCode(texts.page, texts.optionIndex, texts.modeIndex));
    if (auto problem = readOperands(texts, job.operands)) {
        return *problem;
    }
    auto block = rangeFrom(texts.block);
    if (const std::string* problem = std::get_if<std::string>(&block)) {
        return *problem;
    }
    job.block = std::get<ByteRange>(block);
    return job;
}

} // namespace morvane::cli
