// The patch jobs on the command line: patch apply and patch create.

#include "cli/commands.h"
#include "cli/commands/patch_terms.h"

#include <fstream>
#include <iterator>

namespace morvane::cli {
namespace {

// Used by both build() and misplaced(), so a range option gets the same answer whichever of the
// two meets it.
constexpr const char* kWholeFiles =
    "patch works on whole files; --begin, --end and --length have no place here";

// The three nullptrs at the front are the places of --begin, --end and --length, which patch
// refuses. They hold the later texts at the right fields, so they cannot be dropped.
const CommonHelp kPatchHelp = {
    nullptr,
    nullptr,
    nullptr,
    "The result: PATH, or - for standard output (default: PATCH's name with ROM's extension "
    "beside ROM; create: MODIFIED's name with .bps beside it)",
    "Directory for the result, created when missing (default: ROM's or MODIFIED's directory)",
    "Leave an existing result as it is and report it as skipped",
    "Check and apply everything but write nothing; print what would be written",
    "Print one JSON object per result (JSON Lines): formats, checks, the layout, overlaps",
    "Print neither result paths, dry-run lines, skips nor progress (--json still prints)",
};

// Serves both apply and create. The word that chooses between them is not a subcommand for the
// parser but arrives with the FILEs, so the options of both are accepted together and it is left
// to patchJob() to sort them out.
class PatchCommand final : public JobCommand {
  public:
    PatchCommand()
        : JobCommand(
              {"Patches (apply writes PATCH.EXT of the ROM; create writes a patch)",
               "patch",
               "Apply IPS, UPS, BPS, PPF and VCDIFF patches to a ROM in any layout; create IPS, "
               "UPS and BPS patches",
               "patch apply PATCH... ROM: the patches in order (the format from each one's "
               "content). Every checksum a patch carries is checked. When the ROM is not the one "
               "the first patch wants (its CRC-32, --expect-crc, or a CRC-32 in the patch's "
               "name), its layouts are tried: a copier header stripped or added, the N64 byte "
               "orders and the other byte orders, the first half of an overdump, padding or "
               "trimming; the first that matches is patched and named. The result is in the "
               "patch's layout, or with --keep-layout in the ROM's.\n"
               "Bytes written by two patches with different values refuse the run; --overlap "
               "last lets the later patch win. --chips CHIP0 CHIP1... (after the patches) patches "
               "the chips' interleaved image and writes PATCH.even and PATCH.odd (or PATCH.0, "
               "PATCH.1, ...).\n"
               "patch create ORIGINAL MODIFIED: a BPS patch (copies found anywhere; --linear: in "
               "place only, streamed; --best: smaller, slower), or IPS or UPS by -o's extension "
               "or --format. A patch made is applied before it is kept.\n"
               "Exit codes: 0 done or skipped, 1 failed (nothing written), 2 bad command line.",
               kPatchHelp,
               "apply|create FILE",
               "apply: PATCH... ROM (never written); create: ORIGINAL MODIFIED",
               {},
               "morvane-cli patch apply hack.bps game.sfc   (writes hack.sfc)",
               false}) {}

    // Nearly all options are bound to texts_. Two things are not: the path of --meta, kept apart
    // in metaPath_, and --overlap, which build() takes from the common record options.
    void addOptions(CLI::App& sub, CommonTexts&, FlagNames& flags) override {
        sub.add_option("--expect-crc", texts_.expectCrc,
                       "apply: the CRC-32 the ROM should have (hex), for a patch that carries "
                       "none (IPS, PPF) or in place of the patch's")
            ->type_name("HEX");
        flags.add(sub, "--keep-layout", texts_.keepLayout,
                  "apply: put the result back into the ROM's layout (its header, byte order, "
                  "size)");
        flags.add(sub, "--no-repair", texts_.noRepair,
                  "apply: try the ROM only as it is, no other layout");
        flags.add(sub, "--reverse", texts_.reverse,
                  "apply: a UPS patch backwards (the patched ROM back to the original)");
        flags.add(sub, "--undo", texts_.undo,
                  "apply: a PPF3 patch's undo data (the patched image back to the original)");
        // Takes several values in a row, from kMinWays to kMaxWays. That is why it belongs after
        // the patches: a patch named behind it would be taken for one more chip.
        sub.add_option("--chips", texts_.chips,
                       "apply: the chip set to patch as its interleaved image, in bus order "
                       "(after the patches)")
            ->expected(static_cast<int>(kMinWays), static_cast<int>(kMaxWays))
            ->type_name("CHIP...");
        sub.add_option("--width", texts_.width,
                       "apply --chips: bytes each chip holds per bus word: 1, 2 or 4 (default 1)")
            ->type_name("W");
        sub.add_option("--max-window", texts_.maxWindow,
                       "apply: the largest VCDIFF window taken, in MiB (default 64)")
            ->type_name("MIB");
        // May be left out, as build() passes the -o path along in the texts and its extension can
        // name the format: "-o hack.ips" makes an IPS patch.
        sub.add_option("--format", texts_.format,
                       "create: ips, ips32, ups or bps (default: -o's extension, else bps)")
            ->type_name("FORMAT");
        flags.add(sub, "--linear", texts_.linear,
                  "create: a BPS patch of in-place changes only (streamed, at a copy's speed)");
        flags.add(sub, "--best", texts_.best,
                  "create: a smaller BPS patch through a denser search (several times slower)");
        // Bound to a separate member because PatchTexts carries the metadata's content, not its
        // path; build() reads the file.
        sub.add_option("--meta", metaPath_, "create: BPS metadata, read from FILE")
            ->type_name("FILE");
    }

    // Puts the patch texts together from three places, the command's own options, CommonTexts and
    // the --meta file, and lets patchJob() judge them with the FILE list.
    std::variant<JobSpec, std::string> build(const CommonTexts& common) const override {
        // Comes before any file is opened, so a range is refused without touching the --meta file.
        if (common.range.given()) {
            return std::string(kWholeFiles);
        }
        PatchTexts texts = texts_;
        texts.overlap = common.records.overlap;
        texts.output = common.output;
        if (!metaPath_.empty()) {
            // Opened in binary mode so that the bytes go into the patch unchanged; text mode on
            // Windows would turn each CR LF into a single LF.
            std::ifstream in(metaPath_, std::ios::binary);
            // A file that cannot be opened ends the run as a usage error, before there is a job.
            if (!in) {
                return "--meta: cannot read " + metaPath_;
            }
            // Reads the file to its end into memory, zero bytes included, because the iterators
            // copy characters and do not stop at a terminator.
            texts.metadata.assign(std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>());
        }
        // The whole list goes along in the order typed, since the order gives each entry its role:
        // for apply the ROM comes last, for create ORIGINAL comes before MODIFIED.
        return patchJob(texts, common.files);
    }

    // The FILE list alone does not say what is read: it also holds the word apply or create, while
    // the --chips paths are in texts_. patchSources() therefore gets both.
    std::vector<std::string> sourcePaths(const CommonTexts& common) const override {
        return patchSources(texts_, common.files);
    }

    // Answers for the three range options, which have no help text here: "--begin" gives the
    // whole-files message, "--out" gives nullopt.
    std::optional<std::string> misplaced(const std::string& option) const override {
        const bool part = option == "--begin" || option == "--end" || option == "--length";
        return part ? std::optional<std::string>(kWholeFiles) : std::nullopt;
    }

  private:
    PatchTexts texts_;
    // Empty when --meta was not given, and then build() opens nothing and leaves the metadata as
    // it is in the texts.
    std::string metaPath_;
};

} // namespace

// One command object covers apply and create, so the list has a single entry, owned by whoever
// receives it.
JobCommands patchCommands() {
    JobCommands commands;
    commands.push_back(std::make_unique<PatchCommand>());
    return commands;
}

} // namespace morvane::cli
