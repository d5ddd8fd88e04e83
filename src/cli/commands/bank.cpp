// The bank jobs on the command line: several images in one chip, and the inverse.

#include "cli/commands.h"
#include "cli/commands/bank_terms.h"
#include "cli/commands/chips_terms.h"
#include "cli/help.h"
#include "io/paths.h"
#include "run/results.h"

#include <algorithm>
#include <filesystem>
#include <optional>

namespace morvane::cli {
namespace {

constexpr const char* kBanks = "Several images in one chip";

// An IMAGE as typed: its suffixes are taken off one at a time until what is left names an
// existing file (or standard input), so a file named with an @ or a : is still found.
BankImageText imageOf(const std::string& text) {
    // The stream name counts as existing, so nothing more is taken off once it is reached. The
    // error_code overload of exists() does not throw: a path that cannot be examined gives false
    // and is treated as no file, so the next suffix comes off.
    return bankImageText(text, [](const std::string& path) {
        std::error_code error;
        return path == run::kStandardStream || std::filesystem::exists(toFsPath(path), error);
    });
}

// Holds the typed texts of one bank command line and turns them into a job. addOptions binds the
// members to the parser, so the texts are filled only once parsing is done; build and sourcePaths
// read them after that. Both work from the same list of parsed IMAGEs, so the sources named and
// the job built cannot disagree on where a path ends.
class BankCommand final : public JobCommand {
  public:
    // The braces fill JobInfo by position, so a field added or moved there must be matched here.
    // The three nullptrs are the begin, end and length helps: this job takes whole images and
    // offers none of them. The empty braces near the end leave the result codes out.
    BankCommand()
        : JobCommand(
              {kBanks,
               "bank",
               "Place several images in one larger chip, each in its bank, with the table of the "
               "address lines that select them; --split cuts a chip's image into its banks",
               std::string(
                   "IMAGE: PATH, then @HEX for where its bank begins (default: banks of equal "
                   "size, the chip's size over the number of images rounded up to a power of "
                   "two), :mirror to repeat it over its bank (else the rest is filled), :swap to "
                   "swap its 16-bit words first. The suffixes come off from the end only until "
                   "what is left names an existing file.\n"
                   "Results: -o OUT (or OUT.0, OUT.1, ... with --ways; OUT.chunk0, ... with "
                   "--chunk). bank --split: NAME.bank0, NAME.bank1, ... beside IMAGE or in --out "
                   "DIR.\n"
                   "SIZE: hex bytes (0x optional) or a part number; a 16-bit part's address "
                   "lines count words (27C160: A0 is byte bit 1).\n"
                   "Exit codes: 0 done or skipped, 1 failed, 2 bad command line.\n"
                   "Part numbers and their sizes:\n") +
                   partTable(),
               {nullptr, nullptr, nullptr,
                "The chip's image: PATH, or - for standard output (required but with --split); "
                "with --ways or --chunk the results' name before their extension",
                "With --split: directory for the banks (default: IMAGE's directory)",
                "Leave existing results as they are and report them as skipped",
                "Do everything but write; print the table and what would be written",
                "Print one JSON object per result (JSON Lines), with the table",
                "Print neither the table, result paths, skips nor progress (--json still prints)",
                false},
               "IMAGE",
               "The images in bank order (never written); PATH[@HEX][:mirror][:swap]",
               {},
               "morvane-cli bank --size 27C512 -o sw.bin k1 k2 k3 k4    four 16 KiB banks "
               "(A15 A14)"}) {}

    // The parser keeps references to these members and writes through them while parsing, so this
    // object must stay where it is until then. Numbers are bound as text, which leaves the range
    // checks and their wording to bankJob.
    void addOptions(CLI::App& sub, CommonTexts& common, FlagNames& flags) override {
        sub.add_option("--size", texts_.size,
                       "The chip: a part number such as 27C512, or hex bytes (required)")
            ->type_name("SIZE");
        // The byte of a record IMAGE's holes too.
        CLI::Option* fill = sub.add_option("--fill", common.records.fill,
                                           "Byte after an image in its bank, hex (default FF)")
                                ->check(hexNumber(kFillDigits))
                                ->type_name("HEX");
        // The parser refuses --mirror together with --fill: a bank filled by repeating its image
        // has no rest left for a fill byte.
        flags.add(sub, "--mirror", texts_.mirror, "Repeat every image over its bank")
            ->excludes(fill);
        flags.add(sub, "--swap-word", texts_.swapWord,
                  "Swap every image's 16-bit words (as IMAGE:swap for one)");
        flags.add(sub, "--active-low", texts_.activeLow,
                  "Word the table as switches that pull the lines to ground (on = 0)");
        sub.add_option("--ways", texts_.ways,
                       "Write the chip's image as the chips of a bus, as split does (decimal)")
            ->type_name("N");
        sub.add_option("--width", texts_.width, "With --ways: bytes each chip holds per bus word")
            ->type_name("W");
        sub.add_option("--chunk", texts_.chunk,
                       "Write it in programmer chunks: 512K, 1M, hex bytes, or 'part' for the "
                       "part's own")
            ->type_name("SIZE");
        flags.add(sub, "--split", texts_.split, "Cut the chip's IMAGE into its banks instead");
        sub.add_option("--banks", texts_.banks, "With --split: the number of banks (default 2)")
            ->type_name("N");
    }

    // Checks first how the common options fit the chosen direction, since bankJob never sees them,
    // then hands the rest to bankJob. A split names its results after IMAGE and so refuses -o and
    // standard input; a layout needs -o and refuses --out.
    std::variant<JobSpec, std::string> build(const CommonTexts& common) const override {
        if (texts_.split) {
            if (!common.output.empty()) {
                return std::string("bank --split writes a file per bank, named after IMAGE; -o "
                                   "has no place here (use --out DIR)");
            }
            if (common.hasStandardInput()) {
                return std::string("bank --split names the banks after IMAGE, which - (standard "
                                   "input) has not: give the chip's image as a file");
            }
        } else {
            if (!common.outDir.empty()) {
                return std::string("bank writes -o OUT; --out has no place here but with --split");
            }
            if (std::count(common.files.begin(), common.files.end(), run::kStandardStream) > 1) {
                return std::string("- (standard input) can be only one IMAGE");
            }
            // A dry run writes nothing, so it may go without a result name.
            if (common.output.empty() && !common.dryRun) {
                return std::string("bank writes the chip's image to -o OUT (or -o - for standard "
                                   "output); none given");
            }
        }
        // The fill byte is bound to the record options rather than to texts_, so it is copied into
        // a local BankTexts here; build is const and leaves the member alone.
        BankTexts texts = texts_;
        texts.fill = common.records.fill;
        std::variant<JobSpec, std::string> job = bankJob(texts, images(common));
        // The number of results is known only once the job is built, so this check comes last.
        // When bankJob returned an error text, get_if gives null and that text passes through
        // unchanged. A split never gets caught here, because its output name is empty by now.
        if (const JobSpec* built = std::get_if<JobSpec>(&job);
            built != nullptr && common.output == run::kStandardStream && resultCount(*built) > 1) {
            return std::string("-o - writes one image; --ways and --chunk write several files, "
                               "named after -o OUT");
        }
        return job;
    }

    // The typed FILEs cannot be used as they are, since they may carry suffixes: rom.bin@4000:swap
    // gives rom.bin, unless a file has the longer name.
    std::vector<std::string> sourcePaths(const CommonTexts& common) const override {
        std::vector<std::string> paths;
        for (const BankImageText& image : images(common)) {
            paths.push_back(image.path);
        }
        return paths;
    }

    // Gives these three words a reason of their own; for any other word it returns nothing and
    // leaves the answer to the caller.
    std::optional<std::string> misplaced(const std::string& option) const override {
        const bool part = option == "--begin" || option == "--end" || option == "--length";
        return part ? std::optional<std::string>(
                          "bank takes whole images; --begin, --end and --length have no place here")
                    : std::nullopt;
    }

  private:
    // Taken apart once: each IMAGE's suffixes are tried against the file system.
    const std::vector<BankImageText>& images(const CommonTexts& common) const {
        // An empty optional means not yet parsed, which differs from a parsed list without images.
        // The first call fixes the result: later changes to common.files, or files created
        // meanwhile, do not alter it. The first call must therefore come after parsing.
        if (!images_) {
            images_.emplace();
            for (const std::string& file : common.files) {
                images_->push_back(imageOf(file));
            }
        }
        return *images_;
    }

    BankTexts texts_;
    // Mutable because the const methods fill it on first use.
    mutable std::optional<std::vector<BankImageText>> images_;
};

} // namespace

JobCommands bankCommands() {
    JobCommands commands;
    commands.push_back(std::make_unique<BankCommand>());
    return commands;
}

} // namespace morvane::cli
