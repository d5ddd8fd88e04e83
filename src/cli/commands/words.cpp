// The word jobs on the command line: a subcommand per page of the window, its option and mode
// flags in item order, and the operands of the pages that take them.

#include "cli/commands.h"
#include "cli/commands/words_terms.h"
#include "cli/help.h"
#include "job/fields.h"
#include "job/hex_text.h"
#include "job/job_code.h"

namespace morvane::cli {
namespace {

// The word jobs' words, also those of the options before the job name.
constexpr CommonHelp kWordJobHelp = {
    "First byte offset of the block, hex (default 0)",
    "Byte offset past the block, hex (default: the end of the file, any size)",
    "Bytes in the block from --begin, hex (not with --end)",
    "Result of the one FILE: PATH, or - for standard output (not with --out)",
    "Directory for the results OUT/NAME.XYZ, created when missing (default: each FILE's own "
    "directory)",
    "Leave an existing result as it is and report the FILE as skipped",
    "Do everything but write; print how many words would change",
    "Print one JSON object per FILE (JSON Lines) instead of the result paths",
    "Print neither result paths, dry-run counts, skips nor progress (--json still prints)",
};

std::string label(std::string_view text) {
    std::string trimmed(text);
    trimmed.erase(trimmed.find_last_not_of(' ') + 1);
    return trimmed;
}

// The job codes a page's options give: "100-101"; empty for a page without any.
std::string codesOf(ops::Page page) {
    std::vector<std::uint16_t> codes;
    for (const ops::JobEntry& job : ops::jobTable()) {
        if (job.page() == page) {
            codes.push_back(job.code);
        }
    }
    if (codes.empty()) {
        return {};
    }
    const std::string first = jobCodeText(codes.front());
    return codes.size() == 1 ? first : first + "-" + jobCodeText(codes.back());
}

// Which of a page's flags go together: "--set and --clear exclude each other; --invert goes
// with either.", as a line of the help.
std::string flagsNote(const PageFlags& page) {
    std::string note;
    for (std::size_t i = 0; i < page.options.size(); ++i) {
        note += std::string(i == 0                         ? ""
                            : i + 1 == page.options.size() ? " and "
                                                           : ", ") +
                page.options[i];
    }
    note += " exclude each other";
    if (page.modeFlag != nullptr) {
        note += std::string("; ") + page.modeFlag + " goes with " +
                (page.options.size() == 2 ? "either" : "any of them");
    }
    return note + ".\n";
}

// The operands of the pages that take them (Logic's --data, Shift's --bits, Replace's --old and
// --new), each page's declared once; the other pages take none.
struct PageOperands {
    ops::Page page;
    void (*declare)(CLI::App& sub, WordTexts& texts);
};

constexpr PageOperands kPageOperands[] = {
    {ops::kLogic,
     [](CLI::App& sub, WordTexts& texts) {
         sub.add_option("--data", texts.data, "Immediate value, 1 to 4 hex digits (default 0)")
             ->check(hexNumber(field::kOperandTypedLength))
             ->type_name("HEX");
     }},
    {ops::kShift,
     [](CLI::App& sub, WordTexts& texts) {
         sub.add_option("--bits", texts.bits, "Bits to shift, decimal 1 to 15 (default 1)")
             ->check(checkedBy([](const std::string& text) { return shiftCountProblem(text); }))
             ->type_name("N");
     }},
    {ops::kReplace,
     [](CLI::App& sub, WordTexts& texts) {
         sub.add_option("--old", texts.oldValue, "Value searched for, hex (default 0)")
             ->check(hexNumber(field::kValueTypedLength))
             ->type_name("HEX");
         sub.add_option("--new", texts.newValue, "Value written, hex (default 0)")
             ->check(hexNumber(field::kValueTypedLength))
             ->type_name("HEX");
     }},
};

// An example per page, in page order.
constexpr const char* kExamples[] = {
    "morvane-cli bit15 --clear rom.bin    writes rom.bin.002",
    "morvane-cli swap --long rom.bin    writes rom.bin.101",
    "morvane-cli negate --byte rom.bin    writes rom.bin.200",
    "morvane-cli reverse --word rom.bin    writes rom.bin.301",
    "morvane-cli logic --xor --data A55A --begin 100 fw.img    writes fw.img.401",
    "morvane-cli shift --right --cyclic --bits 4 rom.bin    writes rom.bin.503",
    "morvane-cli replace --long --old 12345678 --new AABBCCDD rom.bin    writes rom.bin.601",
};
static_assert(std::size(kExamples) == ops::kPageCount);

class WordCommand final : public JobCommand {
  public:
    explicit WordCommand(const PageFlags& page)
        : JobCommand({nullptr, page.name, page.description, flagsNote(page) + numbersNote(),
                      kWordJobHelp, "FILE", "Source files, - for standard input (never written)",
                      codesOf(page.page), kExamples[page.page]}),
          page_(page) {
        texts_.page = page.page;
    }

    void addOptions(CLI::App& sub, CommonTexts&, FlagNames& flags) override {
        const auto items = ops::optionItems(page_.page);
        for (std::size_t i = 0; i < page_.options.size(); ++i) {
            CLI::Option* option =
                flags.add(sub, page_.options[i], label(items[i]) + (i == 0 ? " (default)" : ""));
            for (CLI::Option* other : optionFlags_) {
                option->excludes(other);
            }
            optionFlags_.push_back(option);
        }
        if (page_.modeFlag != nullptr) {
            modeFlag_ = flags.add(sub, page_.modeFlag, label(ops::modeItems(page_.page).at(1)));
        }
        for (const PageOperands& operands : kPageOperands) {
            if (operands.page == page_.page) {
                operands.declare(sub, texts_);
            }
        }
    }

    std::variant<JobSpec, std::string> build(const CommonTexts& common) const override {
        WordTexts texts = texts_;
        for (std::size_t i = 0; i < optionFlags_.size(); ++i) {
            if (optionFlags_[i]->count() > 0) {
                texts.optionIndex = static_cast<int>(i);
            }
        }
        texts.modeIndex = modeFlag_ != nullptr && modeFlag_->count() > 0 ? 1 : 0;
        texts.block = common.range;
        auto job = wordJob(texts);
        if (std::holds_alternative<std::string>(job)) {
            return job;
        }
        if (auto problem = filesProblem(common.files, !common.output.empty())) {
            return *problem;
        }
        return job;
    }

  private:
    const PageFlags& page_;
    WordTexts texts_;
    std::vector<CLI::Option*> optionFlags_;
    CLI::Option* modeFlag_ = nullptr;
};

} // namespace

const CommonHelp& wordJobHelp() {
    return kWordJobHelp;
}

JobCommands wordCommands() {
    JobCommands commands;
    for (const PageFlags& page : pages()) {
        commands.push_back(std::make_unique<WordCommand>(page));
    }
    return commands;
}

} // namespace morvane::cli
