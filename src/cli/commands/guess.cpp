// The guess job on the command line.

#include "cli/commands.h"
#include "cli/commands/guess_terms.h"

namespace morvane::cli {
namespace {

// Filled by position, in the order of CommonHelp's fields. The range texts hold for every run,
// while those for -o and --out start with "With --apply" because build() refuses both options
// without it.
const CommonHelp kGuessHelp = {
    "First byte of the dump judged, hex (default 0)",
    "Byte offset past the dump judged, hex (default: FILE's end)",
    "Bytes judged from --begin, hex (not with --end)",
    "With --apply: result of the one FILE, PATH, or - for standard output (not with --out)",
    "With --apply: directory for the results OUT/NAME.gss, created when missing (default: each "
    "FILE's own directory)",
    "Leave an existing result as it is and report the FILE as skipped",
    "Judge, but write nothing; print what --apply would write",
    "Print one JSON object per FILE (JSON Lines): verdict, transform, reason, candidates",
    "Print neither reports, result paths nor progress (--json still prints)",
};

// Judges by default and writes only on request: --apply is the one option of its own, and the rest
// comes with CommonTexts.
class GuessCommand final : public JobCommand {
  public:
    GuessCommand()
        : JobCommand(
              {"Byte order (guess reports; --apply writes NAME.gss)",
               "guess",
               "Tell which transform makes each dump right: byte and word order, bits, halves, "
               "chips",
               "Prints FILE: the winner (or no answer and why), then the top candidates, each "
               "with its "
               "score in nats, its evidence and the command that applies it.\n"
               "Transforms: id, swap16, rev32, wswap32, bitrev, xorff, deint2 (the dump is the "
               "even chip "
               "then the odd chip), halfswap, and pairs joined by + in the order applied.\n"
               "Compressed or encrypted data, weak evidence or a close second give no answer.\n"
               "--apply writes NAME.gss (or -o PATH), the image after the winner, only on an "
               "answer; "
               "without one it writes nothing and fails the FILE (exit code 1).\n"
               "Numbers: --begin, --end and --length are hex byte offsets (0x optional), taken "
               "exactly: the dump judged, and with --apply written, is that part of FILE.\n"
               "Exit codes: 0 every FILE judged (or written, or skipped), 1 some FILE failed, "
               "2 bad command line.",
               kGuessHelp,
               "FILE",
               "Dumps to judge (never written); - for standard input",
               {},
               "morvane-cli guess dump.bin"}) {}

    // The flag lands in texts_.apply, which build() reads twice: to decide whether -o and --out
    // are allowed, and through the copy it hands to guessJob().
    void addOptions(CLI::App& sub, CommonTexts&, FlagNames& flags) override {
        flags.add(sub, "--apply", texts_.apply,
                  "Write the image after the winning transform (only when there is one)");
    }

    // Checks the FILE list first, then the options against each other, and last the range inside
    // guessJob(). With several faults on one line, the user sees the first in that order.
    std::variant<JobSpec, std::string> build(const CommonTexts& common) const override {
        // The second argument says whether -o was given, which matters to the list because -o
        // names the result of one FILE only.
        if (auto problem = filesProblem(common.files, !common.output.empty())) {
            return *problem;
        }
        // "guess -o out.bin dump.bin" stops here: without --apply there is no image to put into
        // out.bin, and a plain report would hide the mistake.
        if (!texts_.apply && (!common.output.empty() || !common.outDir.empty())) {
            return std::string("guess writes only with --apply; -o and --out have no place "
                               "without it");
        }
        GuessTexts texts = texts_;
        // The range is set on a copy, as build() is const and must leave the parsed texts alone.
        texts.part = common.range;
        return guessJob(texts);
    }

  private:
    GuessTexts texts_;
};

} // namespace

// A list of one, so that this job is handed over in the same form as the files that bring several.
JobCommands guessCommands() {
    JobCommands commands;
    commands.push_back(std::make_unique<GuessCommand>());
    return commands;
}

} // namespace morvane::cli
