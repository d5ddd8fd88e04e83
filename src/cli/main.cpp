// morvane-cli: runs one Morvane job on each file given and writes OUT/NAME.CODE.

#include "cli/cli_host.h"
#include "job/errors.h"
#include "job/hex.h"
#include "ops/job_table.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <unistd.h>

namespace {

using morvane::cli::CliJob;
namespace ops = morvane::ops;

constexpr int kExitFileFailed = 1;
constexpr int kExitUsage = 2;

// Flags of a page's "Options" group, in item order; the help texts are the window's items.
struct PageFlags {
    const char* name;
    ops::Page page;
    std::vector<const char*> options;
    const char* modeFlag; // selects the page's second mode item; nullptr where there is none
    const char* description;
};

const std::vector<PageFlags>& pages() {
    static const std::vector<PageFlags> kPages = {
        {"bit15", ops::kBit15, {"--set", "--clear"}, "--invert", "Set, clear or invert bit 15"},
        {"swap", ops::kSwap, {"--word", "--long"}, nullptr, "Swap the bytes of words or longs"},
        {"negate",
         ops::kNegate,
         {"--byte", "--word", "--long"},
         nullptr,
         "Negate bytes, words or longs"},
        {"reverse",
         ops::kReverse,
         {"--byte", "--word", "--long"},
         nullptr,
         "Reverse the block by bytes, words or longs"},
        {"logic", ops::kLogic, {"--or", "--xor", "--and"}, nullptr, "Combine words with --data"},
        {"shift",
         ops::kShift,
         {"--left", "--right"},
         "--cyclic",
         "Shift or rotate words by --bits"},
        {"replace", ops::kReplace, {"--word", "--long"}, nullptr, "Replace --old by --new"},
    };
    return kPages;
}

CLI::Validator hexDigits(int maxDigits) {
    return CLI::Validator(
        [maxDigits](std::string& text) -> std::string {
            const bool hex =
                text.size() <= static_cast<std::size_t>(maxDigits) && morvane::isHexText(text);
            return hex ? std::string()
                       : "must be 1 to " + std::to_string(maxDigits) + " hex digits, not '" + text +
                             "'";
        },
        "HEX");
}

std::string label(std::string_view text) {
    std::string trimmed(text);
    trimmed.erase(trimmed.find_last_not_of(' ') + 1);
    return trimmed;
}

} // namespace

int main(int argc, char** argv) {
    // A file-size limit must end a write with "Disk full", not end the process.
    std::signal(SIGXFSZ, SIG_IGN);

    CLI::App app{"Morvane: writes a changed copy of each FILE as OUT/NAME.CODE, the file read as "
                 "16-bit big-endian words."};
    app.require_subcommand(1);

    CliJob job;
    std::vector<std::string> files;
    std::vector<std::pair<CLI::App*, std::vector<CLI::Option*>>> chosen;

    for (const PageFlags& flags : pages()) {
        CLI::App* sub = app.add_subcommand(flags.name, flags.description);
        const auto items = ops::optionItems(flags.page);
        std::vector<CLI::Option*> optionFlags;
        for (std::size_t i = 0; i < flags.options.size(); ++i) {
            CLI::Option* option = sub->add_flag(flags.options[i])
                                      ->description(label(items[i]) + (i == 0 ? " (default)" : ""));
            for (CLI::Option* other : optionFlags) {
                option->excludes(other);
            }
            optionFlags.push_back(option);
        }
        if (flags.modeFlag != nullptr) {
            optionFlags.push_back(sub->add_flag(flags.modeFlag)
                                      ->description(label(ops::modeItems(flags.page).at(1))));
        }
        if (flags.page == ops::kLogic) {
            sub->add_option("--data", job.data, "Immediate value, 1 to 4 hex digits (default 0)")
                ->check(hexDigits(morvane::field::kOperandTypedLength));
        }
        if (flags.page == ops::kShift) {
            sub->add_option("--bits", job.shiftCount, "Bits to shift, 1 to 15 (default 1)")
                ->check(CLI::Range(ops::kMinShift, ops::kMaxShift));
        }
        if (flags.page == ops::kReplace) {
            sub->add_option("--old", job.oldData, "Value searched for, hex (default 0)")
                ->check(hexDigits(morvane::field::kValueTypedLength));
            sub->add_option("--new", job.newData, "Value written, hex (default 0)")
                ->check(hexDigits(morvane::field::kValueTypedLength));
        }
        sub->add_option("--begin", job.begin, "First byte offset of the block, hex (default 0)")
            ->check(hexDigits(morvane::field::kValueTypedLength));
        sub->add_option("--end", job.end,
                        "Byte offset past the block, hex (default: the end of the file)")
            ->check(hexDigits(morvane::field::kValueTypedLength));
        sub->add_option("--out", job.outDir,
                        "Directory for the results, created when missing (default: each "
                        "file's own directory)");
        sub->add_flag("--quiet", job.quiet, "Print neither result paths nor progress");
        sub->add_option("FILE", files, "Source files (never written)")->required();
        chosen.emplace_back(sub, optionFlags);
    }

    // CLI11 would take an unknown job for a stray argument; name the mistake instead.
    const auto isJob = [](std::string_view word) {
        return std::any_of(pages().begin(), pages().end(),
                           [word](const PageFlags& flags) { return word == flags.name; });
    };
    if (argc > 1 && argv[1][0] != '-' && !isJob(argv[1])) {
        std::cerr << "morvane-cli: unknown job '" << argv[1]
                  << "' (one of bit15, swap, negate, reverse, logic, shift, replace)\n";
        return kExitUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : kExitUsage;
    }

    for (std::size_t p = 0; p < chosen.size(); ++p) {
        const auto& [sub, optionFlags] = chosen[p];
        if (!sub->parsed()) {
            continue;
        }
        const PageFlags& flags = pages()[p];
        job.page = flags.page;
        for (std::size_t i = 0; i < flags.options.size(); ++i) {
            if (optionFlags[i]->count() > 0) {
                job.optionIndex = static_cast<int>(i);
            }
        }
        if (flags.modeFlag != nullptr && optionFlags.back()->count() > 0) {
            job.modeIndex = 1;
        }
    }

    const bool terminal = ::isatty(STDERR_FILENO) != 0;
    int status = 0;
    for (const std::string& file : files) {
        morvane::cli::CliHost host(job, file, terminal);
        try {
            morvane::runJob(host);
        } catch (const morvane::EmptyBlockError&) {
            host.clearProgress();
            std::cerr << "morvane-cli: " << file << ": empty block: --end must lie above --begin\n";
            status = kExitFileFailed;
        } catch (const morvane::JobError& e) {
            host.clearProgress();
            std::cerr << "morvane-cli: " << file << ": " << e.what() << '\n';
            status = kExitFileFailed;
        }
    }
    return status;
}
