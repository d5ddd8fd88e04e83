// The identify job on the command line.

#include "cli/commands.h"
#include "cli/commands/identify_terms.h"
#include "io/dat_files.h"

namespace morvane::cli {
namespace {

// The first three places, the range options, are nullptr because identify looks at whole dumps:
// IdentifyTexts has no range, and build() never reads common.range. The nullptrs must stay, since
// the texts are matched to the fields by position.
const CommonHelp kIdentifyHelp = {
    nullptr,
    nullptr,
    nullptr,
    "With --apply: result of the one FILE, PATH, or - for standard output (not with --out)",
    "With --apply: directory for the results OUT/NAME.idf, created when missing (default: each "
    "FILE's own directory)",
    "Leave an existing result as it is and report the FILE as skipped",
    "Identify, but write nothing; print what --apply would write",
    "Print one JSON object per FILE (JSON Lines): every view tried with its hashes, every match",
    "Print neither reports, result paths nor progress (--json still prints)",
};

// Collects the DATs and the flags in texts_ and leaves the rules between them to identifyJob();
// only what involves CommonTexts is checked in the class itself.
class IdentifyCommand final : public JobCommand {
  public:
    // The environment variable's name comes from kDatPathVariable, the constant that the error
    // text of identifyJob() uses too, so help and error name the same variable.
    IdentifyCommand()
        : JobCommand(
              {"Identify (reports; --apply writes NAME.idf)",
               "identify",
               "Tell which entry of DAT files each dump is, and which transform makes it match",
               "Prints FILE: the entry, its DAT and the view that matched (as it is, a header "
               "stripped, swap16 and the other byte orders, inverted, a half, padded to a power "
               "of two, byte or 16-bit chip lanes in banks), with the command that makes that "
               "view; with no match, what was tried and how many entries have its size.\n"
               "Views are matched by size and CRC-32, and confirmed by SHA-1 (MD5 when the DAT "
               "has no SHA-1). Two or four chip files of one size are also matched together as "
               "one merged image.\n"
               "DATs: Logiqx XML (No-Intro, Redump, TOSEC), clrmamepro text DATs, mame -listxml "
               "output, MAME software lists and clrmamepro header skippers; a file, a folder of "
               "them or a zip of them. Without --dat, the folders listed in " +
                   std::string(kDatPathVariable) + " (separated by " + (kPathListSeparatorText) +
                   ").\n"
                   "--apply writes NAME.idf (or -o PATH, or with --name-from-dat the entry's own "
                   "file name), the view that matched; with no match it writes nothing and fails "
                   "the FILE.\n"
                   "Exit codes: 0 every FILE identified, 1 some FILE not identified or failed, 2 "
                   "bad command line or no DAT read.",
               kIdentifyHelp,
               "FILE",
               "Dumps to identify (never written); - for standard input",
               {},
               "morvane-cli identify --dat nointro.zip dump.n64",
               false}) {}

    void addOptions(CLI::App& sub, CommonTexts&, FlagNames& flags) override {
        // The option fills a vector, which would normally let it take several values in a row.
        // With extra arguments off, "--dat a.zip dump.bin" takes a.zip alone and leaves dump.bin
        // as the FILE; a second DAT needs a second --dat.
        sub.add_option("--dat", texts_.dats,
                       "A DAT, a folder of DATs or a zip of DATs (repeatable)")
            ->type_name("PATH")
            ->allow_extra_args(false);
        flags.add(sub, "--apply", texts_.apply,
                  "Write the view that matched (NAME.idf), only when one did");
        // Accepted by the parser on its own; the rule that it needs --apply is kept in
        // identifyJob().
        flags.add(sub, "--name-from-dat", texts_.nameFromDat,
                  "With --apply: name the view as the DAT names its entry");
        flags.add(sub, "--all", texts_.all,
                  "List every entry a view matches (clones, the same chip in other sets)");
        // Takes one SET name. Left out, nearSet stays empty and goes into the job that way.
        sub.add_option("--near", texts_.nearSet,
                       "With no match: list the entries of SET of the dump's size")
            ->type_name("SET");
    }

    // Returns the job or the text of the first problem: the FILE list, then -o and --out without
    // --apply, then what identifyJob() finds.
    std::variant<JobSpec, std::string> build(const CommonTexts& common) const override {
        if (auto problem = filesProblem(common.files, !common.output.empty())) {
            return *problem;
        }
        // Either option alone is enough to refuse the run, because both only say where a result
        // goes and without --apply there is none.
        if (!texts_.apply && (!common.output.empty() || !common.outDir.empty())) {
            return std::string("identify writes only with --apply; -o and --out have no place "
                               "without it");
        }
        // No copy is needed as in the jobs with a range, since nothing from CommonTexts has to be
        // added.
        return identifyJob(texts_);
    }

  private:
    // The list separator as the help shows it, quotes included. Windows paths hold a colon after
    // the drive letter, as in C:\dats, so the colon cannot part them there.
    static constexpr const char* kPathListSeparatorText =
#ifdef _WIN32
        "';'";
#else
        "':'";
#endif
    IdentifyTexts texts_;
};

} // namespace

// Passes on the one command and its ownership.
JobCommands identifyCommands() {
    JobCommands commands;
    commands.push_back(std::make_unique<IdentifyCommand>());
    return commands;
}

} // namespace morvane::cli
