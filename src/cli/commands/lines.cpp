// The lines job on the command line.

#include "cli/commands.h"
#include "cli/commands/lines_terms.h"

namespace morvane::cli {
namespace {

// Gathers every way to describe the lines (lists, swaps, wirings, a key) as typed text; linesJob()
// turns them together into one map.
class LinesCommand final : public JobCommand {
  public:
    // The common help texts are written in place here, in the same fixed order of fields as the
    // other jobs' constants. None is nullptr, as lines takes the range and both ways to name a
    // result.
    LinesCommand()
        : JobCommand(
              {"Address and data lines (result NAME.lin)",
               "lines",
               "Undo swapped address and data lines of a dump, or make the image to burn for "
               "such a board",
               "Results: NAME.lin (or -o PATH).\n"
               "LIST (MAME's bitswap order): the source of each line, the top one first; ranges "
               "such as "
               "15-8 run as written. --data-bits 0,1,2,3,4,5,6,7 reverses D7..D0; --address-bits "
               "2,0,1 "
               "exchanges A0 and A1 in every 8-byte block. Address lines count bytes, also with "
               "--word.\n"
               "--wire: BOARD=CHIP pairs, the line the CPU drives or reads = the chip pin it "
               "reaches "
               "(A14=A15,A15=A14); lines not named are straight. --swap and --wire may be "
               "repeated.\n"
               "From the chip the bytes move, then the data lines, then --xor; --to-chip undoes "
               "them.\n"
               "Numbers: --begin, --end, --length and --xor are hex (0x optional); offsets are "
               "exact "
               "bytes (with --word an odd --begin falls back to its word).\n"
               "Exit codes: 0 every FILE done or skipped, 1 some FILE failed, 2 bad command line.",
               {"First byte offset of the block, hex (default 0)",
                "Byte offset past the block, hex (default: the end of the file)",
                "Bytes in the block from --begin, hex (not with --end)",
                "Result of the one FILE: PATH, or - for standard output (not with --out)",
                "Directory for the results OUT/NAME.lin, created when missing (default: each "
                "FILE's own directory)",
                "Leave an existing result as it is and report the FILE as skipped",
                "Do everything but write; print what would be",
                "Print one JSON object per FILE (JSON Lines), with the permutation and its "
                "inverse",
                "Print neither result paths, dry-run lines, skips nor progress (--json still "
                "prints)"},
               "FILE",
               "Source files, - for standard input (never written)",
               {},
               "morvane-cli lines --swap A14,A15 game.bin    writes game.bin.lin"}) {}

    // Each option is stored as text and judged later in linesJob(), because the meaning of several
    // depends on --word, which may come after them on the command line.
    void addOptions(CLI::App& sub, CommonTexts&, FlagNames& flags) override {
        sub.add_option("--data-bits", texts_.dataBits,
                       "Data lines: the source bit of each result bit, top one first (8, or "
                       "16 with --word)")
            ->type_name("LIST");
        // The number of entries sets the block size. "0,1" has two, so blocks are 4 bytes long and
        // the lowest two address lines change places: bytes 0 1 2 3 come out as 0 2 1 3.
        sub.add_option("--address-bits", texts_.addressBits,
                       "Address lines the same way, n of them (1 to 32), in every aligned "
                       "2^n-byte block")
            ->type_name("LIST");
        // One value per --swap, so a FILE that follows is not taken for another pair. The comma
        // stays inside the value: "--swap A14,A15 --swap D0,D1" gives two entries. Their order is
        // kept and matters when swaps share a line.
        sub.add_option("--swap", texts_.swaps,
                       "Exchange two lines, A14,A15 or D0,D1 (repeatable, in order)")
            ->allow_extra_args(false)
            ->type_name("X,Y");
        // Limited to one value each time for the same reason as --swap; the pairs inside it are
        // parted later, when the line map is read.
        sub.add_option("--wire", texts_.wirings,
                       "Wiring pairs BOARD=CHIP (A1=A13,A13=A1,D0=D7,...); lines not named are "
                       "straight")
            ->allow_extra_args(false)
            ->type_name("PAIRS");
        // Bound to no variable, since it only spells out the default that toChip = false already
        // means. The pointer is kept so that --to-chip can exclude it.
        CLI::Option* fromChip = flags.add(sub, "--from-chip",
                                          "A dump from the chip becomes what the CPU sees "
                                          "(default)");
        flags
            .add(sub, "--to-chip", texts_.toChip,
                 "The image the CPU sees becomes the bytes to burn")
            ->excludes(fromChip);
        // Like --from-chip, this stores nothing; it lets the user state the default, and makes
        // "--byte --word" an error instead of a silent choice.
        CLI::Option* bytes = flags.add(sub, "--byte", "8 data lines (default)");
        flags.add(sub, "--word", texts_.words, "16 data lines, big-endian words")->excludes(bytes);
        // The check allows the 4 digits of a word key in either mode, as --word may not have been
        // parsed yet. linesJob() applies the limit of 2 digits for bytes.
        sub.add_option("--xor", texts_.xorKey,
                       "Key XORed after the data lines from the chip, hex (2 digits, 4 with "
                       "--word)")
            ->check(hexNumber(kWordKeyDigits))
            ->type_name("HEX");
        flags.add(sub, "--verify", texts_.verify,
                  "Run the inverse on the result and compare its CRC-32 and SHA-256 with the "
                  "source's");
    }

    // Works on a copy of the texts with the common range added, and returns either the job or one
    // error text.
    std::variant<JobSpec, std::string> build(const CommonTexts& common) const override {
        LinesTexts texts = texts_;
        texts.block = common.range;
        auto job = linesJob(texts);
        // The lines are judged before the FILEs, so a command line with faults in both reports the
        // one in the lines. The variant already holds the text and is returned as it is.
        if (std::holds_alternative<std::string>(job)) {
            return job;
        }
        // Run even though the job is complete: a good line map does not excuse a bad FILE list, or
        // an -o that has to serve several FILEs.
        if (auto problem = filesProblem(common.files, !common.output.empty())) {
            return *problem;
        }
        return job;
    }

  private:
    LinesTexts texts_;
};

} // namespace

// The caller takes over the single command, together with the texts that parsing writes into it.
JobCommands lineCommands() {
    JobCommands commands;
    commands.push_back(std::make_unique<LinesCommand>());
    return commands;
}

} // namespace morvane::cli
