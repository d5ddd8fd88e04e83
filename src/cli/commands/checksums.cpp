// The checksum jobs on the command line: sum, stamp and fixsum.

#include "cli/checksum_text.h"
#include "cli/commands.h"
#include "cli/commands/checksums_terms.h"

namespace morvane::cli {
namespace {

// All three constructors below put this text first in their descriptions, so a change here shows
// in sum, stamp and fixsum alike.
constexpr const char* kChecksums =
    "Checksums (sum reports; stamp writes NAME.stm, fixsum NAME.fix)";

// The entries are matched to the common options by position alone. An option without a text must
// keep its nullptr, because dropping one would move each later text onto the wrong option.
const CommonHelp kReportOnlyHelp = {
    "First byte summed, hex (default 0)",
    "Byte offset past the bytes summed, hex (default: FILE's end)",
    "Bytes summed from --begin, hex (not with --end)",
    nullptr,
    nullptr,
    nullptr, // sum writes nothing: -n and --dry-run are accepted, not listed
    nullptr,
    "Print one JSON object per FILE (JSON Lines) with the values and CRC parameters",
    "Print nothing but --json",
};

// Same order of entries as above. The range texts speak of bytes covered, since stamp leaves its
// own field out of the value, and here the output and dry-run entries are filled because stamp
// writes results.
const CommonHelp kStampHelp = {
    "First byte the value covers, hex (default 0)",
    "Byte offset past the bytes covered, hex (default: FILE's end)",
    "Bytes covered from --begin, hex (not with --end)",
    "Result of the one FILE: PATH, or - for standard output (not with --out)",
    "Directory for the results OUT/NAME.stm, created when missing (default: each FILE's own "
    "directory)",
    "Leave an existing result as it is and report the FILE as skipped",
    "Do everything but write; print the field that would be written",
    "Print one JSON object per FILE (JSON Lines): algorithm, range, offset, old and new bytes",
    "Print neither result paths, dry-run lines, skips nor progress (--json still prints)",
};

// The first three entries, the range texts, are null: build() below hands fixsumJob only the
// system and the check flag, so a range has no part in this job.
const CommonHelp kFixsumHelp = {
    nullptr,
    nullptr,
    nullptr,
    "Result of the one FILE: PATH, or - for standard output (not with --out)",
    "Directory for the results OUT/NAME.fix, created when missing (default: each FILE's own "
    "directory)",
    "Leave an existing result as it is and report the FILE as skipped",
    "Do everything but write; print the old and new values",
    "Print one JSON object per FILE (JSON Lines): system, offset, old and new values",
    "Print neither values, result paths nor progress (--json still prints)",
};

// Options are bound by reference to texts_ in addOptions(), filled while the command line is
// parsed, and read afterwards by build() and listing(). The object must therefore outlive the
// parse and stay at its address.
class SumCommand final : public JobCommand {
  public:
    // The closing false is given by sum alone; stamp and fixsum leave that last member at its
    // default.
    SumCommand()
        : JobCommand({kChecksums,
                      "sum",
                      "Report checksums of each FILE: CRCs by their catalogue names, sums, "
                      "Adler, Fletcher, MD5, SHA",
                      "Prints FILE: NAME=VALUE ... (upper-case hex); writes nothing. --algo list "
                      "prints every "
                      "name with its aliases, parameters and check value. A bare crc16 is "
                      "ambiguous and refused "
                      "with its candidates.\n"
                      "Numbers: --begin, --end and --length are hex byte offsets (0x optional), "
                      "taken exactly.\n"
                      "Exit codes: 0 every FILE done, 1 some FILE failed, 2 bad command line.",
                      kReportOnlyHelp,
                      "FILE",
                      "Files to sum (never written); - for standard input",
                      {},
                      "morvane-cli sum --algo crc32,md5 rom.bin",
                      false}) {}

    // No check is attached to --algo, because "list" is accepted here as well as algorithm names.
    // The names are judged later, when build() calls sumJob().
    void addOptions(CLI::App& sub, CommonTexts&, FlagNames&) override {
        sub.add_option("--algo", texts_.algo,
                       "Algorithms, a comma list (default crc32,sha1); list: all of them")
            ->type_name("LIST");
    }

    std::variant<JobSpec, std::string> build(const CommonTexts& common) const override {
        // The FILEs are judged before the algorithms, so with both wrong the user reads about the
        // FILEs first. The second argument tells whether -o was given.
        if (auto problem = filesProblem(common.files, !common.output.empty())) {
            return *problem;
        }
        // build() is const and the range belongs to the common options, so a copy of the typed
        // texts takes it in and texts_ stays as parsed.
        SumTexts texts = texts_;
        texts.part = common.range;
        return sumJob(texts);
    }

    // Only the exact text "list" asks for the listing. A mixed value such as "crc32,list" gives
    // nothing here and is left to checksumList() as a list of names.
    std::optional<std::string> listing() const override {
        return texts_.algo == "list" ? std::optional(checksumListing()) : std::nullopt;
    }

  private:
    SumTexts texts_;
};

// Same flow as SumCommand: parsing fills texts_, and build() joins it with the common range. Rules
// on a single option or an excluded pair are partly enforced while parsing, but stampJob() checks
// them again, so it can also be called with texts that never went through this parser.
class StampCommand final : public JobCommand {
  public:
    StampCommand()
        : JobCommand(
              {kChecksums,
               "stamp",
               "Write a checksum into each image: at an offset or appended, the field left out "
               "of it",
               "Results: NAME.stm (or -o PATH).\n"
               "The value covers the image (or --begin/--end/--length, exact bytes) without the "
               "field; "
               "a CRC over a range given that holds its own field is refused. --balance --target "
               "HEX "
               "solves the field so that the sum (or Fletcher sum) of the range with it equals "
               "the "
               "target: the x86 option ROM rule is --algo sum8 --balance --at LAST --target 00.\n"
               "Numbers: --at, --target, --begin, --end and --length are hex (0x optional).\n"
               "Exit codes: 0 every FILE done or skipped, 1 some FILE failed, 2 bad command line.",
               kStampHelp,
               "FILE",
               "Images to stamp (never written); - for standard input",
               {},
               "morvane-cli stamp --algo crc32 --at 7FFC --le fw.bin    writes fw.bin.stm"}) {}

    // Two options are kept as pointers only because their opposites must name them in excludes().
    // They have to be added before those opposites.
    void addOptions(CLI::App& sub, CommonTexts&, FlagNames& flags) override {
        sub.add_option("--algo", texts_.algo, "The algorithm (sum --algo list names them)")
            ->type_name("NAME");
        CLI::Option* at = sub.add_option("--at", texts_.at, "Offset of the field in FILE, hex")
                              ->check(hexNumber(kOffsetDigits))
                              ->type_name("HEX");
        // CLI11 makes an exclusion mutual, so --at with --append is refused in whichever order
        // they are typed.
        flags.add(sub, "--append", texts_.append, "Append the field after the image")->excludes(at);
        // Big-endian is already the default and stampJob() copies only littleEndian into the job.
        // The flag exists so that the choice can be spelled out and a clash with --le refused.
        CLI::Option* big =
            flags.add(sub, "--be", texts_.bigEndian, "Write the value big-endian (default)");
        flags.add(sub, "--le", texts_.littleEndian, "Write the value little-endian")->excludes(big);
        // That --balance and --target need each other is not declared here; stampJob() refuses one
        // without the other.
        flags.add(sub, "--balance", texts_.balance,
                  "Solve the field so the value equals --target (sums and Fletcher)");
        sub.add_option("--target", texts_.target, "The value --balance reaches, hex")
            ->check(hexNumber(kTargetDigits))
            ->type_name("HEX");
    }

    std::variant<JobSpec, std::string> build(const CommonTexts& common) const override {
        if (auto problem = filesProblem(common.files, !common.output.empty())) {
            return *problem;
        }
        StampTexts texts = texts_;
        // The range is copied as typed text, not yet parsed. stampJob() needs it in that form,
        // since it also records whether a range was given at all.
        texts.part = common.range;
        return stampJob(texts);
    }

  private:
    StampTexts texts_;
};

// The only command here that takes nothing from the common options into its job. They are still
// looked at in build(), for the FILEs and for what --check rules out.
class FixsumCommand final : public JobCommand {
  public:
    FixsumCommand()
        : JobCommand(
              {kChecksums,
               "fixsum",
               "Fix (or check) the header checksum of a Genesis, SNES, Kickstart, option ROM or "
               "N64 image",
               "Results: NAME.fix (or -o PATH), with the old and new values printed.\n"
               "Systems: genesis, snes (snes-lorom, snes-hirom, snes-exhirom), kickstart, optrom, "
               "n64 "
               "(n64-6101, n64-6102, n64-6103, n64-6105, n64-6106); without --system the "
               "content "
               "decides. A byte-swapped image is refused with the job that restores its order.\n"
               "--check writes nothing and fails the FILE when its checksum is wrong.\n"
               "Exit codes: 0 every FILE done, checked or skipped, 1 some FILE failed, 2 bad "
               "command line. With --check, as cmp answers: 0 every checksum right, 1 some "
               "checksum wrong, 2 some FILE that could not be checked (or a bad command line).",
               kFixsumHelp,
               "FILE",
               "Images to fix (never written); - for standard input",
               {},
               "morvane-cli fixsum game.md    writes game.md.fix"}) {}

    // --system has no check attached; fixsumJob() judges the name. An empty text stays valid and
    // leaves the choice to the image's content.
    void addOptions(CLI::App& sub, CommonTexts&, FlagNames& flags) override {
        sub.add_option("--system", texts_.system,
                       "The system (default: from the content): " + headerTargetsText())
            ->type_name("NAME");
        flags.add(sub, "--check", texts_.check,
                  "Only check: write nothing, fail the FILE when the checksum is wrong");
    }

    std::variant<JobSpec, std::string> build(const CommonTexts& common) const override {
        if (auto problem = filesProblem(common.files, !common.output.empty())) {
            return *problem;
        }
        // The job is built first so that an unknown system is reported ahead of the clash between
        // --check and an output. Testing for JobSpec keeps that earlier error from being replaced:
        // with an unknown system, --check and -o x.bin, the message is about the system.
        auto job = fixsumJob(texts_);
        if (std::holds_alternative<JobSpec>(job) && texts_.check &&
            (!common.output.empty() || !common.outDir.empty())) {
            // This rule stands here and not in fixsumJob(), which sees neither -o nor --out.
            return std::string("--check writes nothing; -o and --out have no place with it");
        }
        return job;
    }

  private:
    FixsumTexts texts_;
};

} // namespace

// Each command is allocated on its own, so its address holds while the list grows or is returned.
// The options registered by addOptions() rely on that, as they refer to members of the command.
JobCommands checksumCommands() {
    JobCommands commands;
    commands.push_back(std::make_unique<SumCommand>());
    commands.push_back(std::make_unique<StampCommand>());
    commands.push_back(std::make_unique<FixsumCommand>());
    return commands;
}

} // namespace morvane::cli
