// The comparison jobs on the command line: compare (GOOD OTHER..., or --reads), verify.

#include "cli/commands.h"
#include "cli/commands/compare_terms.h"
#include "run/results.h"

#include <algorithm>

namespace morvane::cli {
namespace {

// Both commands pass this same text first in their descriptions, so it has to stay true for
// compare, compare --reads and verify together.
constexpr const char* kComparisons =
    "Comparing dumps (compare and verify report; compare --reads writes NAME.maj)";

// Appended to the long text of both commands. The codes are shared, so the places where verify or
// --reads give a number another meaning are spelled out in brackets.
constexpr const char* kExitCodes =
    "Exit codes (as cmp's): 0 identical (verify: equal; --can-program: the chip takes the "
    "image), 1 explained or different, 2 bad command line or a FILE that could not be read "
    "(--reads: 1 for that too, and for a bit with no majority).";

// The texts are matched to CommonHelp's fields by position alone, so an entry left out would shift
// the later ones onto the wrong options. The nullptr stands where the other jobs describe the
// --out directory; misplaced() holds the answer for that option.
const CommonHelp kCompareHelp = {
    "First byte compared of every FILE, hex (default 0)",
    "Byte offset past the part compared, hex (default: each FILE's end)",
    "Bytes compared from --begin, hex (not with --end)",
    "With --reads: the majority image, PATH, or - for standard output",
    nullptr,
    "With --reads: leave an existing majority image as it is and report the run as skipped",
    "Compare, but write nothing (--reads: say what would be written)",
    "Print one JSON object per OTHER (JSON Lines): rung, transform, permutation, xor, mapping, "
    "remains, commands",
    "Print neither reports, result paths nor progress (--json still prints)",
};

// The three nullptrs keep the places of -o, --out and -n, which mean nothing for a job without a
// result file. outputProblem() still refuses -o and -n when they arrive.
const CommonHelp kVerifyHelp = {
    "First byte compared of both FILEs, hex (default 0)",
    "Byte offset past the part compared, hex (default: each FILE's end)",
    "Bytes compared from --begin, hex (not with --end)",
    nullptr,
    nullptr,
    nullptr,
    "The same as without it: verify writes nothing",
    "Print one JSON object (JSON Lines): equal, remains, and with --can-program the check",
    "Print neither reports nor progress (--json still prints)",
};

// Returns the first problem found, as the text for the user, or nullopt when there is none.
// `writes` is true for compare --reads alone; `job` is the name the message starts with.
std::optional<std::string> outputProblem(const CommonTexts& common, bool writes, const char* job) {
    // A job that only reports refuses -o and -n instead of ignoring them, so nobody waits for a
    // file that never appears.
    if (!writes && (!common.output.empty() || common.noClobber)) {
        return std::string(job) + " writes nothing; -o and -n have no place here";
    }
    // Standard input can be read through only once, so a second - would find nothing left to
    // compare. The FILEs "- a.bin" pass with a count of 1; "- a.bin -" count 2 and are refused.
    if (std::count(common.files.begin(), common.files.end(), run::kStandardStream) > 1) {
        return std::string("- (standard input) can be only one FILE");
    }
    return std::nullopt;
}

// One command for two jobs: --reads decides whether the FILEs are GOOD and its OTHERs or equal
// READs of one chip, and with that whether anything is written.
class CompareCommand final : public JobCommand {
  public:
    // The long text starts as a std::string because kExitCodes is a char pointer, and + cannot
    // join two of those.
    CompareCommand()
        : JobCommand(
              {kComparisons,
               "compare",
               "Explain how dumps differ from a known-good image, and give the commands that "
               "undo it: GOOD OTHER...",
               std::string(
                   "Prints, for each OTHER, the first of these that explains it: identical; a "
                   "byte order (the guess's transforms); data lines permuted, some inverted (an "
                   "XOR key); address lines permuted; both, after a byte order; a size or mapping "
                   "fault (an overdump, one half, a mirror of an open address line, a rotated or "
                   "moved block). Then the commands that make OTHER from GOOD and GOOD back from "
                   "OTHER (lines in MAME's order), and what remains: flips per data bit, stuck "
                   "data lines, flips of one direction, errors on one address line, the first "
                   "differing addresses with rows of both images.\n"
                   "--reads READ READ...: no GOOD; the unstable addresses and bits, and NAME.maj "
                   "(or -o PATH), each bit by majority; \"consistent\" only when every read "
                   "agrees; a bit the reads split evenly on is an error that names its addresses "
                   "(nothing is written).\n") +
                   kExitCodes,
               kCompareHelp,
               "FILE",
               "GOOD then each OTHER (never written); with --reads, the READs",
               {},
               "morvane-cli compare good.bin dump.bin"}) {}

    // Parsing puts the flag into texts_, where build() finds it, so build() gives a meaningful job
    // only after the command line was parsed.
    void addOptions(CLI::App& sub, CommonTexts&, FlagNames& flags) override {
        flags.add(sub, "--reads", texts_.reads,
                  "The FILEs are reads of one chip: compare them with each other, write the "
                  "majority");
    }

    // Gives the job, or the usage error's text as the other alternative. What the command line as
    // a whole allows is checked here; the range and the number of FILEs are left to compareJob().
    std::variant<JobSpec, std::string> build(const CommonTexts& common) const override {
        // The --reads flag doubles as `writes`: "compare -o x.maj a.bin b.bin" is refused, and the
        // same line with --reads goes on.
        if (auto problem = outputProblem(common, texts_.reads, "compare without --reads")) {
            return *problem;
        }
        // build() is const, so the range goes into a copy and texts_ stays as it was parsed.
        CompareTexts texts = texts_;
        texts.part = common.range;
        // Only the number of FILEs goes along, because compareJob() checks how many there are and
        // puts no path into the job.
        return compareJob(texts, common.files.size());
    }

    // Supplies a text of its own for an option this command does not take; nullopt means it has
    // nothing special to say about that option.
    std::optional<std::string> misplaced(const std::string& option) const override {
        if (option == "--out") {
            return std::string("compare --reads writes the majority beside the first READ "
                               "(NAME.maj) or to -o PATH; --out has no place here");
        }
        return std::nullopt;
    }

  private:
    // Holds just the command's own flag. Its `part` stays empty here, since the range arrives with
    // CommonTexts and is set on build()'s copy.
    CompareTexts texts_;
};

// Takes the same path as CompareCommand, from flag to texts to job, but has no mode that writes.
class VerifyCommand final : public JobCommand {
  public:
    VerifyCommand()
        : JobCommand(
              {kComparisons,
               "verify",
               "Check a chip's read-back against the image burnt: IMAGE READBACK",
               std::string("Compares the Buffer (IMAGE) with the Device (READBACK) as a "
                           "programmer does, and names what the differences show: flips per "
                           "data bit and their direction, a stuck data line, errors on one "
                           "address line, the first addresses with both values.\n"
                           "--can-program: whether a chip that reads READBACK can take IMAGE "
                           "without erasing (no bit may go from 0 to 1), and the first addresses "
                           "that stop it.\n") +
                   kExitCodes,
               kVerifyHelp,
               "FILE",
               "IMAGE, then READBACK (never written)",
               {},
               "morvane-cli verify --can-program image.bin readback.bin",
               false}) {}

    void addOptions(CLI::App& sub, CommonTexts&, FlagNames& flags) override {
        // Programming without an erase can only clear bits. A READBACK byte of FF can become 0F,
        // but 0F cannot become FF, as its upper four bits would have to go from 0 to 1.
        flags.add(sub, "--can-program", texts_.canProgram,
                  "Tell whether a chip holding READBACK takes IMAGE without erasing");
    }

    std::variant<JobSpec, std::string> build(const CommonTexts& common) const override {
        // `writes` is a plain false here, so -o and -n are refused with or without --can-program.
        if (auto problem = outputProblem(common, false, "verify")) {
            return *problem;
        }
        VerifyTexts texts = texts_;
        texts.part = common.range;
        // IMAGE and READBACK are told apart by their order alone, so swapping them passes this
        // check and turns the direction of every difference round.
        return verifyJob(texts, common.files.size());
    }

  private:
    VerifyTexts texts_;
};

} // namespace

// Hands over both commands through unique_ptr, so the list's owner also owns the texts the parser
// fills.
JobCommands compareCommands() {
    JobCommands commands;
    commands.push_back(std::make_unique<CompareCommand>());
    commands.push_back(std::make_unique<VerifyCommand>());
    return commands;
}

} // namespace morvane::cli
