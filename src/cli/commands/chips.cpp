// The chip-set jobs on the command line: split, interleave and fit.

#include "cli/commands.h"
#include "cli/commands/chips_terms.h"
#include "cli/help.h"
#include "io/paths.h"
#include "run/results.h"

#include <algorithm>

namespace morvane::cli {
namespace {

constexpr const char* kChipSets = "Chip sets (their results are named per chip or NAME.fit)";

// Used by both build() and misplaced() of split, so the user reads the same sentence whichever of
// them refuses -o.
constexpr const char* kSplitHasNoOutput =
    "split writes a file per chip, named after FILE; -o has no place here (use --out DIR)";
// Shared in the same way by interleave's build() and misplaced(). It names the four options that
// both of them test for.
constexpr const char* kInterleaveHasNoPart =
    "interleave takes whole chips and writes -o PATH; --begin, --end, --length and --out have no "
    "place here";

// The chip sets' words for the common options: `image` (--begin, --end, --length), `output`
// (-o: its help, or nullptr) and `outDir` (--out) where the job takes them.
constexpr CommonHelp chipSetHelp(bool image, const char* output, bool outDir) {
    // The entries go by position, as in each CommonHelp, so an option the job does not take gets
    // nullptr and keeps its place. For split, -o is null; for interleave, the range and --out are.
    return {image ? "First byte of the image in FILE, hex (default 0)" : nullptr,
            image ? "Byte offset past the image, hex (default: FILE's end)" : nullptr,
            image ? "Bytes of the image from --begin, hex" : nullptr,
            output,
            outDir ? "Directory for the results, created when missing (default: each FILE's own "
                     "directory)"
                   : nullptr,
            "Leave existing results as they are and report them as skipped",
            "Do everything but write; print what would be",
            "Print one JSON object per result (JSON Lines), with its digests",
            "Print neither result paths, dry-run lines, skips nor progress (--json still prints)",
            true};
}

// Used by split and interleave, so that both offer the same widths. `width` is bound by reference
// and must live until parsing is done. An omitted option leaves it empty, which the job functions
// read as 1.
void addWidth(CLI::App& sub, std::string& width) {
    sub.add_option("--width", width,
                   "Bytes each chip holds per bus word: " + chipWidthsText() + " (default 1)")
        ->check(checkedBy([](const std::string& text) { return chipWidthProblem(text); }))
        ->type_name("W");
}

// --name NAME, for the chip sets that take standard input into --out DIR.
void addName(CLI::App& sub, CommonTexts& common) {
    // The text lands in the common options, not in the command's own texts, because it concerns
    // where results go. nameProblem() is what judges it.
    sub.add_option("--name", common.name,
                   "With FILE - (standard input) and --out DIR: the NAME its results are named "
                   "after (required then)")
        ->type_name("NAME");
}

// Also recognises the short form with its value attached: "-oout.bin" counts as -o. "--out" does
// not, as its second character is a dash, and so split can still take --out DIR.
bool isOutputOption(const std::string& name) {
    return name == "-o" || name == "--output" ||
           (name.size() > 2 && name.starts_with("-o") && name[1] != '-');
}

// Why --name does not go with the rest of the line, or nothing. `job` names the job. Standard
// input's results go to --out DIR, named after --name; `needsOut` says they must (split, whose
// chips never go to standard output), else only when either is given (fit).
std::optional<std::string> nameProblem(const CommonTexts& common, const std::string& job,
                                       bool needsOut) {
    // Everything below depends on whether one of the FILEs is "-". A --name without it is refused
    // outright, since results of ordinary FILEs are named after those FILEs.
    const bool standardInput = common.hasStandardInput();
    if (!common.name.empty() && !standardInput) {
        return std::string("--name names the results of - (standard input); FILEs give their own");
    }
    // For fit, "-" with neither --out nor --name passes here, as its result can go to standard
    // output. For split this way out is closed by needsOut, so both options are then demanded.
    if (!standardInput || (!needsOut && common.outDir.empty() && common.name.empty())) {
        return std::nullopt;
    }
    // Either one alone is not enough. The message names one missing option; when both are missing
    // it is --out DIR, because that is tested first.
    if (common.outDir.empty() || common.name.empty()) {
        return job + " of - (standard input) writes into --out DIR and names its results after " +
               "--name NAME; " + (common.outDir.empty() ? "--out DIR" : "--name NAME") +
               " not given";
    }
    // The name becomes a file name inside --out DIR. A separator, "." or ".." would point at some
    // other place or at a directory, so they are refused. An empty name cannot get here, having
    // been caught just above.
    const std::string_view name = common.name;
    if (name == "." || name == ".." ||
        name.find_first_of(kPathSeparators) != std::string_view::npos) {
        return "--name must be a file name without a directory, not '" + common.name + "'";
    }
    return std::nullopt;
}

// Splits each FILE into several results, which is why a single -o PATH cannot serve it. Like the
// other commands it binds its options to texts_ and lets build() add the common range.
class SplitCommand final : public JobCommand {
  public:
    SplitCommand()
        : JobCommand(
              {kChipSets,
               "split",
               "Split an image into the chips of a bus: chip k gets the groups k, k+N, k+2N, ...",
               "Results: NAME.even and NAME.odd for --ways 2 --width 1: the even bytes (byte 0 of "
               "each "
               "16-bit word) and the odd bytes. Byte 0 is D15-D8 on a big-endian bus (68000) and "
               "D7-D0 on "
               "a little-endian one (x86, many MCUs); srec_cat's -split 2 0 and objcopy's -b 0 "
               "take byte "
               "0 too. Else NAME.0, NAME.1, ... in bus order.\n"
               "The chips of a FILE are published together, or none of them.\n"
               "Numbers: --begin, --end and --length are hex byte offsets (0x optional), taken "
               "exactly; "
               "--ways and --width are decimal.\n"
               "Exit codes: 0 every FILE done or skipped, 1 some FILE failed, 2 bad command line.",
               chipSetHelp(true, nullptr, true),
               "FILE",
               "Images to split (never written)",
               {},
               "morvane-cli split --out chips rom.bin    writes chips/rom.bin.even, .odd"}) {}

    // The limits in the help text and in the check come from the same two constants, so they
    // cannot drift apart. splitJob() applies them again to texts that did not come through the
    // parser.
    void addOptions(CLI::App& sub, CommonTexts& common, FlagNames&) override {
        sub.add_option("--ways", texts_.ways,
                       "Chips on the bus, decimal " + std::to_string(kMinWays) + " to " +
                           std::to_string(kMaxWays) + " (default 2)")
            ->check(checkedBy(
                [](const std::string& text) { return decimalInProblem(text, kMinWays, kMaxWays); }))
            ->type_name("N");
        addWidth(sub, texts_.width);
        addName(sub, common);
    }

    std::variant<JobSpec, std::string> build(const CommonTexts& common) const override {
        // Tested before the FILEs, which is why filesProblem() can then be told plainly that there
        // is no -o.
        if (!common.output.empty()) {
            return std::string(kSplitHasNoOutput);
        }
        if (auto problem = filesProblem(common.files, false)) {
            return *problem;
        }
        // true: standard input must come with both --out DIR and --name NAME, as several chips
        // cannot share one output stream.
        if (auto problem = nameProblem(common, "split", true)) {
            return *problem;
        }
        SplitTexts texts = texts_;
        texts.image = common.range;
        return splitJob(texts);
    }

    // Gives the reason for refusing -o by name alone, before any job is built; for other options
    // it has nothing to say.
    std::optional<std::string> misplaced(const std::string& option) const override {
        return isOutputOption(option) ? std::optional<std::string>(kSplitHasNoOutput)
                                      : std::nullopt;
    }

  private:
    SplitTexts texts_;
};

// Differs from the other two in that all its FILEs make up one result. It therefore applies its
// own rules on their number and on the output, and does not call filesProblem().
class InterleaveCommand final : public JobCommand {
  public:
    InterleaveCommand()
        : JobCommand(
              {kChipSets,
               "interleave",
               "Interleave chips into one image (the inverse of split): -o OUT CHIP0 CHIP1 "
               "...",
               "The chips are taken in the order given (CHIP0 holds the first group); they "
               "must be of one "
               "size. One CHIP may be - (standard input); -o - writes the image to "
               "standard output.\n"
               "Exit codes: 0 done or skipped, 1 failed, 2 bad command line.",
               chipSetHelp(false, "The image: PATH, or - for standard output (required)", false),
               "CHIP",
               "The chips in bus order (never written); one may be - (standard input)",
               {},
               "morvane-cli interleave -o rom.bin rom.bin.even rom.bin.odd"}) {}

    void addOptions(CLI::App& sub, CommonTexts&, FlagNames&) override {
        addWidth(sub, texts_.width);
    }

    std::variant<JobSpec, std::string> build(const CommonTexts& common) const override {
        if (common.range.given() || !common.outDir.empty()) {
            return std::string(kInterleaveHasNoPart);
        }
        // The number of chips on the command line is the number of ways, so the limits of split's
        // --ways apply to it, the upper one a few lines below.
        if (common.files.size() < kMinWays) {
            return std::string("interleave needs two CHIPs or more, in bus order");
        }
        // Standard input can be read through only once, so a second "-" would have no bytes left
        // to deliver.
        if (std::count(common.files.begin(), common.files.end(), run::kStandardStream) > 1) {
            return std::string("- (standard input) can be only one CHIP");
        }
        if (common.files.size() > kMaxWays) {
            return "interleave takes at most " + std::to_string(kMaxWays) + " CHIPs";
        }
        // A dry run writes nothing and so may leave out -o. Otherwise a target must be named,
        // since no single CHIP could lend its name to the image.
        if (common.output.empty() && !common.dryRun) {
            return std::string("interleave writes the image to -o PATH (or -o - for standard "
                               "output); none given");
        }
        // Only the width goes into the job. How many chips there are, and in which order, follows
        // from the FILEs themselves.
        return interleaveJob(texts_);
    }

    // Matches the four options by their exact long names and answers with the sentence that
    // build() uses for them.
    std::optional<std::string> misplaced(const std::string& option) const override {
        const bool part =
            option == "--begin" || option == "--end" || option == "--length" || option == "--out";
        return part ? std::optional<std::string>(kInterleaveHasNoPart) : std::nullopt;
    }

  private:
    InterleaveTexts texts_;
};

// Brings each FILE to one fixed size. Its fill byte is the one option kept outside texts_, in the
// common record options, and build() has to bring it back.
class FitCommand final : public JobCommand {
  public:
    // The long text is wrapped in std::string because the part table is joined on at run time, and
    // two plain literals cannot be added. The table in the help thus follows the parts known to
    // the program.
    FitCommand()
        : JobCommand(
              {kChipSets,
               "fit",
               "Fit an image to a chip's size: the rest filled (FF) or the image repeated",
               std::string(
                   "Results: NAME.fit (or -o PATH).\n"
                   "SIZE: hex bytes (0x optional), or a part number (maker prefix and speed "
                   "suffix allowed: "
                   "AM27C256-15); a hex size that looks like one (two digits, letters, digits) "
                   "needs its 0x.\n"
                   "Numbers: --begin, --end, --length and --fill are hex (0x optional); offsets "
                   "are exact bytes.\n"
                   "Exit codes: 0 every FILE done or skipped, 1 some FILE failed, 2 bad command "
                   "line.\n"
                   "Part numbers and their sizes:\n") +
                   partTable(),
               chipSetHelp(true, "Result of the one FILE: PATH, or - for standard output", true),
               "FILE",
               "Images to fit (never written); - for standard input",
               {},
               "morvane-cli fit --size 27C512 game.bin    writes game.bin.fit, 64 KiB"}) {}

    // --size is neither marked required nor checked here. fitJob() reports it when missing, and
    // chipSize() can answer a wrong part number with a suggestion, which a plain parse error would
    // not.
    void addOptions(CLI::App& sub, CommonTexts& common, FlagNames& flags) override {
        sub.add_option("--size", texts_.size,
                       "Bytes of the result: hex, or a part number such as 27C256 (required)")
            ->type_name("SIZE");
        // The byte of the holes of a record FILE, which is the byte after the image here too.
        CLI::Option* fill =
            sub.add_option("--fill", common.records.fill, "Byte after the image, hex (default FF)")
                ->check(hexNumber(kFillDigits))
                ->type_name("HEX");
        // --fill and --mirror both decide what stands after the image, so only one may be given.
        // fitJob() holds the same rule.
        flags
            .add(sub, "--mirror", texts_.mirror,
                 "Repeat the image instead (SIZE a multiple of the image's size)")
            ->excludes(fill);
        flags.add(sub, "--crop", texts_.crop, "Cut an image larger than SIZE to SIZE");
        addName(sub, common);
    }

    std::variant<JobSpec, std::string> build(const CommonTexts& common) const override {
        // A missing size is reported before anything about the FILEs. The uncompleted texts_ will
        // do, because fitJob() returns at its very first test when the size is empty.
        if (texts_.size.empty()) {
            return fitJob(texts_); // its usage error: no size
        }
        if (auto problem = filesProblem(common.files, !common.output.empty())) {
            return *problem;
        }
        // false: fit makes one result per FILE, so standard input may do without --out and --name
        // as long as neither is given.
        if (auto problem = nameProblem(common, "fit", false)) {
            return *problem;
        }
        FitTexts texts = texts_;
        // Without this copy the typed fill byte would never reach the job, which would then use
        // its default of FF.
        texts.fill = common.records.fill;
        texts.image = common.range;
        return fitJob(texts);
    }

  private:
    FitTexts texts_;
};

} // namespace

// The commands are held by pointer, so they stay where they are while the list grows, as the
// references taken by addOptions() require.
JobCommands chipCommands() {
    JobCommands commands;
    commands.push_back(std::make_unique<SplitCommand>());
    commands.push_back(std::make_unique<InterleaveCommand>());
    commands.push_back(std::make_unique<FitCommand>());
    return commands;
}

} // namespace morvane::cli
