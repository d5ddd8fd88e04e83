#include "cli/options.h"

#include "cli/checksum_text.h"
#include "cli/job_flags.h"
#include "cli/line_text.h"
#include "cli/record_options.h"
#include "cli/suggest.h"
#include "io/paths.h"
#include "io/platform.h"
#include "job/chip_parts.h"
#include "job/fields.h"
#include "job/hex_text.h"
#include "job/job_code.h"
#include "morvane_version.h"
#include "ops/words/job_table.h"
#include "run/results.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <limits>
#include <memory>
#include <set>

namespace morvane::cli {
namespace {

// Byte offsets are 64-bit: up to 16 hex digits.
constexpr int kOffsetDigits = 16;
constexpr std::string_view kProgram = "morvane-cli";
constexpr std::string_view kEndOfOptions = "--";

// The texts as typed; checked by the options' validators, converted after parsing.
struct Typed {
    std::string begin;
    std::string end;
    std::string length;
    std::string data;
    std::string oldValue;
    std::string newValue;
    std::string bits;
    std::string outDir;
    std::string output;
    bool quiet = false;
    bool json = false;
    bool dryRun = false;
    bool noClobber = false;
    std::vector<std::string> files;
    // The chip-set jobs
    std::string ways;
    std::string width;
    std::string size;
    bool mirror = false;
    bool crop = false;
    // Record files, for every job
    RecordTyped records;
    // lines
    std::string dataBits;
    std::string addressBits;
    std::vector<std::string> swaps;
    std::vector<std::string> wirings;
    std::string xorKey;
    bool toChip = false;
    bool words = false;
    bool verify = false;
    // The checksum jobs
    std::string algo;
    std::string at;
    bool append = false;
    bool bigEndian = false;
    bool littleEndian = false;
    bool balance = false;
    std::string target;
    std::string system;
    bool check = false;
    std::string name; // --name: what standard input's results are named after
    // guess
    bool apply = false;
};

CLI::Validator hexNumber(int maxDigits) {
    return CLI::Validator(
        [maxDigits](std::string& text) -> std::string {
            return parseHexArgument(text, maxDigits)
                       ? std::string()
                       : "must be 1 to " + std::to_string(maxDigits) +
                             " hex digits, 0x optional (there is no decimal form), not '" + text +
                             "'";
        },
        "");
}

// A path that is given must name something: an empty one would silently mean "not given".
CLI::Validator nonEmptyPath() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            return text.empty() ? "must name a path, not be empty" : std::string();
        },
        "");
}

// Plain decimal only: "010" could be meant as octal and "0x3" as hex, so neither is taken.
CLI::Validator shiftCount() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            const bool plain =
                !text.empty() && text.size() <= 2 && text[0] >= '1' && text[0] <= '9' &&
                std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
            const int value = plain ? std::stoi(text) : 0;
            return value >= ops::kMinShift && value <= ops::kMaxShift
                       ? std::string()
                       : "must be a decimal number from " + std::to_string(ops::kMinShift) +
                             " to " + std::to_string(ops::kMaxShift) + ", not '" + text + "'";
        },
        "");
}

std::string label(std::string_view text) {
    std::string trimmed(text);
    trimmed.erase(trimmed.find_last_not_of(' ') + 1);
    return trimmed;
}

// Names of the options that take no value; "--name=value" for these is refused, since CLI11
// would read "--clear=false" as the flag given.
class FlagNames {
  public:
    CLI::Option* add(CLI::App& app, const std::string& name, const std::string& help) {
        names_.insert(name);
        return app.add_flag(name, help)->disable_flag_override();
    }
    CLI::Option* add(CLI::App& app, const std::string& names, bool& value,
                     const std::string& help) {
        for (const std::string& name : CLI::detail::split(names, ',')) {
            names_.insert(name);
        }
        return app.add_flag(names, value, help)->disable_flag_override();
    }
    bool contains(const std::string& name) const { return names_.count(name) != 0; }

  private:
    std::set<std::string> names_;
};

// The help texts of the options every job takes, as a job words them; nullptr: the job takes
// no such option (it has no block, or no one result to name).
struct CommonHelp {
    const char* begin;
    const char* end;
    const char* length;
    const char* output;
    const char* outDir;
    const char* noClobber;
    const char* dryRun;
    const char* json;
    const char* quiet;
    bool outDirFirst = false; // --out listed before -o
};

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

// The options every job takes, declared once: on the main app (accepted before the job name)
// and on each job's subcommand, all binding the same texts. Every path must name something.
void addCommonOptions(CLI::App& app, Typed& typed, FlagNames& flags, const CommonHelp& help) {
    if (help.begin != nullptr) {
        app.add_option("--begin", typed.begin, help.begin)
            ->check(hexNumber(kOffsetDigits))
            ->type_name("HEX");
        app.add_option("--end", typed.end, help.end)
            ->check(hexNumber(kOffsetDigits))
            ->type_name("HEX");
        app.add_option("--length", typed.length, help.length)
            ->check(hexNumber(kOffsetDigits))
            ->type_name("HEX");
    }
    const auto outDir = [&] {
        if (help.outDir != nullptr) {
            app.add_option("--out", typed.outDir, help.outDir)
                ->check(nonEmptyPath())
                ->type_name("DIR");
        }
    };
    if (help.outDirFirst) {
        outDir();
    }
    if (help.output != nullptr) {
        app.add_option("-o,--output", typed.output, help.output)
            ->check(nonEmptyPath())
            ->type_name("PATH");
    }
    if (!help.outDirFirst) {
        outDir();
    }
    flags.add(app, "-n,--no-clobber", typed.noClobber, help.noClobber);
    flags.add(app, "--dry-run", typed.dryRun, help.dryRun);
    flags.add(app, "--json", typed.json, help.json);
    flags.add(app, "--quiet", typed.quiet, help.quiet);
    addRecordOptions(
        app, typed.records,
        [&flags](CLI::App& on, const std::string& name, bool& value, const std::string& text) {
            return flags.add(on, name, value, text);
        });
}

constexpr const char* kNumbersNote =
    "Numbers: --begin, --end, --length, --data, --old and --new are hexadecimal, with or\n"
    "without 0x; there is no decimal form. --bits is decimal. Options common to all jobs\n"
    "may also stand before the job name.\n"
    "FILE - reads standard input; its result goes to standard output unless -o names one.\n"
    "Exit codes: 0 every FILE done or skipped, 1 some FILE failed, 2 bad command line (or a\n"
    "result for standard output while that is a terminal).";

constexpr const char* kExample =
    "Example:\n"
    "  morvane-cli swap --long --out converted rom.bin    writes converted/rom.bin.101\n";

// Width of the job names and of their codes in the list of jobs.
constexpr std::size_t kJobNameWidth = 10;
constexpr std::size_t kJobCodesWidth = 10;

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

std::string padded(std::string text, std::size_t width) {
    text.resize(std::max(width, text.size() + 1), ' ');
    return text;
}

// The help's layout: the synopsis first, with the FILEs it takes; the jobs listed with the
// codes of their results.
// The jobs of kJobCommands, as lines of the top-level help (after the word jobs), under their
// groups' headings.
std::string chipJobLines();

class HelpFormatter final : public CLI::Formatter {
  public:
    std::string make_help(const CLI::App* app, std::string name,
                          CLI::AppFormatMode mode) const override {
        if (mode == CLI::AppFormatMode::Sub) {
            return make_expanded(app);
        }
        std::string out = make_usage(app, name) + "\n" + make_description(app);
        out += make_subcommands(app, mode) + make_positionals(app) + make_groups(app, mode);
        return out + "\n" + make_footer(app);
    }

    std::string make_usage(const CLI::App* app, std::string) const override {
        const std::string job = app->get_parent() == nullptr ? "JOB" : app->get_name();
        return "Usage: " + std::string(kProgram) + " " + job + " [options] FILE...\n";
    }

    std::string make_subcommands(const CLI::App* app, CLI::AppFormatMode mode) const override {
        if (app->get_parent() != nullptr || mode == CLI::AppFormatMode::All) {
            return Formatter::make_subcommands(app, mode);
        }
        std::string out = "\nJobs and their codes XYZ (" + std::string(kProgram) +
                          " JOB --help lists a job's options):\n";
        for (const PageFlags& page : pages()) {
            out += "  " + padded(page.name, kJobNameWidth) +
                   padded(codesOf(page.page), kJobCodesWidth) + page.description + "\n";
        }
        return out + chipJobLines();
    }
};

[[nodiscard]] int usageError(const std::string& text, std::string_view job = {}) {
    std::cerr << kProgram << ": " << text << "\n"
              << "Try '" << kProgram << (job.empty() ? "" : " ") << job << " --help'.\n";
    return kExitUsage;
}

// Every name an app's options go by ("--long", "-o"), for suggestions.
void collectNames(const CLI::App& app, std::vector<std::string>& names) {
    for (const CLI::Option* option : app.get_options()) {
        for (const std::string& name : option->get_lnames()) {
            names.push_back("--" + name);
        }
        for (const std::string& name : option->get_snames()) {
            names.push_back("-" + name);
        }
    }
}

bool looksLikeOption(const std::string& word) {
    return word.size() > 1 && word[0] == '-' && word != kEndOfOptions;
}

std::string didYouMean(const std::optional<std::string>& match) {
    return match ? "; did you mean " + *match + "?" : std::string();
}

std::optional<std::uint64_t> hexOrNothing(const std::string& text, int digits) {
    return text.empty() ? std::nullopt : parseHexArgument(text, digits);
}

// The operands of the pages that take them (Logic's --data, Shift's --bits, Replace's --old and
// --new): each page's options declared once, and how their texts become the job's operands.
// The other pages take none.
struct PageOperands {
    ops::Page page;
    void (*declare)(CLI::App& sub, Typed& typed);
    void (*read)(const Typed& typed, Operands& operands);
};

constexpr PageOperands kPageOperands[] = {
    {ops::kLogic,
     [](CLI::App& sub, Typed& typed) {
         sub.add_option("--data", typed.data, "Immediate value, 1 to 4 hex digits (default 0)")
             ->check(hexNumber(field::kOperandTypedLength))
             ->type_name("HEX");
     },
     [](const Typed& typed, Operands& operands) {
         operands.data = static_cast<std::uint16_t>(
             hexOrNothing(typed.data, field::kOperandTypedLength).value_or(0));
     }},
    {ops::kShift,
     [](CLI::App& sub, Typed& typed) {
         sub.add_option("--bits", typed.bits, "Bits to shift, decimal 1 to 15 (default 1)")
             ->check(shiftCount())
             ->type_name("N");
     },
     [](const Typed& typed, Operands& operands) {
         if (!typed.bits.empty()) {
             operands.shift = static_cast<unsigned>(std::stoi(typed.bits));
         }
     }},
    {ops::kReplace,
     [](CLI::App& sub, Typed& typed) {
         sub.add_option("--old", typed.oldValue, "Value searched for, hex (default 0)")
             ->check(hexNumber(field::kValueTypedLength))
             ->type_name("HEX");
         sub.add_option("--new", typed.newValue, "Value written, hex (default 0)")
             ->check(hexNumber(field::kValueTypedLength))
             ->type_name("HEX");
     },
     [](const Typed& typed, Operands& operands) {
         operands.oldValue = static_cast<std::uint32_t>(
             hexOrNothing(typed.oldValue, field::kValueTypedLength).value_or(0));
         operands.newValue = static_cast<std::uint32_t>(
             hexOrNothing(typed.newValue, field::kValueTypedLength).value_or(0));
     }},
};

const PageOperands* operandsOf(ops::Page page) {
    for (const PageOperands& operands : kPageOperands) {
        if (operands.page == page) {
            return &operands;
        }
    }
    return nullptr;
}

// The block (or image) from --begin and --end or --length.
ByteRange rangeOf(const Typed& typed) {
    ByteRange range;
    range.begin = hexOrNothing(typed.begin, kOffsetDigits).value_or(0);
    range.end = hexOrNothing(typed.end, kOffsetDigits);
    if (const auto length = hexOrNothing(typed.length, kOffsetDigits)) {
        // A block past the largest offset reaches the end of the file anyway.
        constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
        range.end = *length > kLargest - range.begin ? kLargest : range.begin + *length;
    }
    return range;
}

// The checks between options that every job makes, after its own: the usage error's text
// where they cannot go together.
std::optional<std::string> commonProblem(const Typed& typed) {
    if (!typed.end.empty() && !typed.length.empty()) {
        return "--end and --length exclude each other";
    }
    if (!typed.output.empty() && !typed.outDir.empty()) {
        return "-o and --out exclude each other";
    }
    if (typed.files.empty()) {
        return "no FILE given";
    }
    return std::nullopt;
}

std::optional<int> checkCommon(const Typed& typed, std::string_view job) {
    if (const std::optional<std::string> problem = commonProblem(typed)) {
        return usageError(*problem, job);
    }
    return std::nullopt;
}

// The options every job takes (result place, report), with the job; a usage error where they
// cannot go together.
std::variant<CliOptions, int> withCommonOptions(JobSpec job, const Typed& typed,
                                                std::string_view name) {
    CliOptions options;
    options.job = std::move(job);
    options.outDir = typed.outDir;
    if (!typed.output.empty()) {
        options.output = typed.output;
    }
    options.quiet = typed.quiet;
    options.json = typed.json;
    options.dryRun = typed.dryRun;
    options.noClobber = typed.noClobber;
    options.files = typed.files;
    auto records = recordChoices(typed.records);
    if (const std::string* problem = std::get_if<std::string>(&records)) {
        return usageError(*problem, name);
    }
    options.records = std::get<run::RecordChoices>(std::move(records));
    options.standardInputName = typed.name;
    if (options.json && !options.dryRun &&
        (options.resultToStandardOutput() || options.resultNamesStandardOutput())) {
        return usageError("--json and a result on standard output cannot share it; name the "
                          "result with -o PATH",
                          name);
    }
    return options;
}

// A job of its own besides the word jobs: one row each, with its options, its checks and the
// job value it builds. NEWJOB: a row in kJobCommands.
struct JobCommand {
    const char* group; // the heading it is listed under in the top-level help
    const char* name;
    const char* description; // the help line; the top-level list shows it up to its colon
    const char* footer;
    CommonHelp common;
    const char* fileName; // what its FILEs are called: "FILE", or "CHIP" for interleave's
    const char* files;    // the help of its FILEs
    // Declares the job's own options on its subcommand.
    void (*addOptions)(CLI::App& sub, Typed& typed, FlagNames& flags);
    // The job from the typed texts, or the text of a usage error.
    std::variant<JobSpec, std::string> (*build)(const Typed& typed);
    // Words after the job name that it has no place for (its usage error), or nothing.
    std::optional<std::string> (*misplaced)(const std::string& option);
    // A text printed instead of a run (sum --algo list), or nothing; nullptr: the job has none.
    std::optional<std::string> (*listing)(const Typed& typed) = nullptr;
};

constexpr int kFillDigits = 2;
// --ways and the CHIPs of interleave: decimal, up to the core's limit.
constexpr std::size_t kWaysDigits = 4;

// A decimal count from `min` to `max`: plain digits only, as for --bits.
CLI::Validator decimalIn(std::size_t min, std::size_t max) {
    return CLI::Validator(
        [min, max](std::string& text) -> std::string {
            const bool plain =
                !text.empty() && text.size() <= kWaysDigits && text[0] >= '0' && text[0] <= '9' &&
                (text[0] != '0' || text.size() == 1) &&
                std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
            const long value = plain ? std::stol(text) : -1;
            return value >= static_cast<long>(min) && value <= static_cast<long>(max)
                       ? std::string()
                       : "must be a decimal number from " + std::to_string(min) + " to " +
                             std::to_string(max) + ", not '" + text + "'";
        },
        "");
}

// The widths of the core's table: "1, 2 or 4".
std::string chipWidthsText() {
    std::string text;
    const std::size_t count = std::size(kChipWidths);
    for (std::size_t i = 0; i < count; ++i) {
        text += (i == 0 ? "" : i + 1 == count ? " or " : ", ") + std::to_string(kChipWidths[i]);
    }
    return text;
}

CLI::Validator chipWidth() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            for (const std::size_t width : kChipWidths) {
                if (text == std::to_string(width)) {
                    return {};
                }
            }
            return "must be " + chipWidthsText() + " (bytes per chip and bus word), not '" + text +
                   "'";
        },
        "");
}

void addWidth(CLI::App& sub, Typed& typed) {
    sub.add_option("--width", typed.width,
                   "Bytes each chip holds per bus word: " + chipWidthsText() + " (default 1)")
        ->check(chipWidth())
        ->type_name("W");
}

std::size_t widthOf(const Typed& typed) {
    return typed.width.empty() ? 1 : static_cast<std::size_t>(std::stoi(typed.width));
}

bool hasStandardInput(const Typed& typed) {
    return std::find(typed.files.begin(), typed.files.end(), run::kStandardStream) !=
           typed.files.end();
}

bool isOutputOption(const std::string& name) {
    return name == "-o" || name == "--output" ||
           (name.size() > 2 && name.starts_with("-o") && name[1] != '-');
}

constexpr const char* kSplitHasNoOutput =
    "split writes a file per chip, named after FILE; -o has no place here (use --out DIR)";
constexpr const char* kInterleaveHasNoPart =
    "interleave takes whole chips and writes -o PATH; --begin, --end, --length and --out have no "
    "place here";

// --size: a part number of the table, or hex bytes.
std::variant<std::uint64_t, std::string> chipSize(const std::string& text) {
    if (const ChipPart* part = findChipPart(text)) {
        return part->bytes;
    }
    if (looksLikePartNumber(text)) {
        std::vector<std::string> names;
        for (const ChipPart& part : chipParts()) {
            names.emplace_back(part.name);
        }
        std::string error = "--size: unknown part number '" + text + "'" +
                            didYouMean(closestMatch(partNumberKey(text), names));
        if (parseHexArgument(text, kOffsetDigits)) {
            error += " (a hex size of this form needs its 0x: 0x" + text + ")";
        }
        return error;
    }
    const std::optional<std::uint64_t> bytes = parseHexArgument(text, kOffsetDigits);
    if (!bytes) {
        return "--size must be hex bytes (0x optional) or a part number such as 27C256, not '" +
               text + "'";
    }
    if (*bytes == 0) {
        return std::string("--size must be at least 1 byte");
    }
    return *bytes;
}

// --xor: as many hex digits as the data lines take.
constexpr int kByteKeyDigits = 2;
constexpr int kWordKeyDigits = 4;

// The lines job from its options, or the text of a usage error.
std::variant<JobSpec, std::string> linesJob(const Typed& typed) {
    if (typed.dataBits.empty() && typed.addressBits.empty() && typed.swaps.empty() &&
        typed.wirings.empty() && typed.xorKey.empty()) {
        return std::string("lines needs the lines: --data-bits, --address-bits, --swap or "
                           "--wire (or a key with --xor)");
    }
    if (typed.files.size() > 1 && hasStandardInput(typed)) {
        return std::string("- (standard input) must be the only FILE");
    }
    if (!typed.output.empty() && typed.files.size() > 1) {
        return std::string("-o names the result of one FILE; for several, use --out DIR");
    }
    LineRequest request;
    request.dataLines = typed.words ? kWordDataLines : kByteDataLines;
    if (!typed.dataBits.empty()) {
        request.dataList = typed.dataBits;
    }
    if (!typed.addressBits.empty()) {
        request.addressList = typed.addressBits;
    }
    request.swaps = typed.swaps;
    request.wirings = typed.wirings;
    LinesJob job;
    try {
        job.map = readLineMap(request);
    } catch (const LineError& e) {
        return lineFaultText(e);
    }
    if (!typed.xorKey.empty()) {
        const int digits = typed.words ? kWordKeyDigits : kByteKeyDigits;
        const auto key = parseHexArgument(typed.xorKey, digits);
        if (!key) {
            return "--xor: '" + typed.xorKey + "' is more than the " +
                   std::to_string(request.dataLines) + " data lines take (" +
                   std::to_string(digits) + " hex digits" +
                   (typed.words ? std::string(")") : std::string("; --word takes 4)"));
        }
        job.key = static_cast<std::uint16_t>(*key);
    }
    job.direction = typed.toChip ? LineDirection::ToChip : LineDirection::FromChip;
    job.verify = typed.verify;
    job.block = rangeOf(typed);
    return job;
}

constexpr const char* kChecksums =
    "Checksums (sum reports; stamp writes NAME.stm, fixsum NAME.fix)";
constexpr int kTargetDigits = 8;

bool partGiven(const Typed& typed) {
    return !typed.begin.empty() || !typed.end.empty() || !typed.length.empty();
}

std::optional<std::string> noneMisplaced(const std::string&) {
    return std::nullopt;
}

// One FILE for -o, and - alone.
std::optional<std::string> filesProblem(const Typed& typed) {
    if (typed.files.size() > 1 && hasStandardInput(typed)) {
        return "- (standard input) must be the only FILE";
    }
    if (!typed.output.empty() && typed.files.size() > 1) {
        return "-o names the result of one FILE; for several, use --out DIR";
    }
    return std::nullopt;
}

// --name NAME, for the chip sets that take standard input into --out DIR.
void addName(CLI::App& sub, Typed& typed) {
    sub.add_option("--name", typed.name,
                   "With FILE - (standard input) and --out DIR: the NAME its results are named "
                   "after (required then)")
        ->type_name("NAME");
}

// Why --name does not go with the rest of the line, or nothing. `job` names the job. Standard
// input's results go to --out DIR, named after --name; `needsOut` says they must (split, whose
// chips never go to standard output), else only when either is given (fit).
std::optional<std::string> nameProblem(const Typed& typed, const std::string& job, bool needsOut) {
    const bool standardInput = hasStandardInput(typed);
    if (!typed.name.empty() && !standardInput) {
        return std::string("--name names the results of - (standard input); FILEs give their own");
    }
    if (!standardInput || (!needsOut && typed.outDir.empty() && typed.name.empty())) {
        return std::nullopt;
    }
    if (typed.outDir.empty() || typed.name.empty()) {
        return job + " of - (standard input) writes into --out DIR and names its results after " +
               "--name NAME; " + (typed.outDir.empty() ? "--out DIR" : "--name NAME") +
               " not given";
    }
    const std::string_view name = typed.name;
    if (name == "." || name == ".." ||
        name.find_first_of(kPathSeparators) != std::string_view::npos) {
        return "--name must be a file name without a directory, not '" + typed.name + "'";
    }
    return std::nullopt;
}

const CommonHelp kReportOnlyHelp = {
    "First byte summed, hex (default 0)",
    "Byte offset past the bytes summed, hex (default: FILE's end)",
    "Bytes summed from --begin, hex (not with --end)",
    nullptr,
    nullptr,
    "Accepted for every job; sum writes nothing",
    "Accepted for every job; sum writes nothing",
    "Print one JSON object per FILE (JSON Lines) with the values and CRC parameters",
    "Print nothing but --json",
};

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

const CommonHelp kGuessHelp = {
    nullptr,
    nullptr,
    nullptr,
    "With --apply: result of the one FILE, PATH, or - for standard output (not with --out)",
    "With --apply: directory for the results OUT/NAME.gss, created when missing (default: each "
    "FILE's own directory)",
    "Leave an existing result as it is and report the FILE as skipped",
    "Judge, but write nothing; print what --apply would write",
    "Print one JSON object per FILE (JSON Lines): verdict, transform, reason, candidates",
    "Print neither reports, result paths nor progress (--json still prints)",
};

constexpr const char* kByteOrder = "Byte order (guess reports; --apply writes NAME.gss)";

// NEWJOB: a row here, with the job's options, checks and value.
// The chip sets' words for the common options: `image` (--begin, --end, --length), `output`
// (-o: its help, or nullptr) and `outDir` (--out) where the job takes them.
constexpr CommonHelp chipSetHelp(bool image, const char* output, bool outDir) {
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

constexpr const char* kChipSets = "Chip sets (their results are named per chip or NAME.fit)";

const JobCommand kJobCommands[] = {
    {kChipSets, "split",
     "Split an image into the chips of a bus: chip k gets the groups k, k+N, k+2N, ...",
     "Results: NAME.even and NAME.odd for --ways 2 --width 1: the even bytes (byte 0 of each\n"
     "16-bit word) and the odd bytes. Byte 0 is D15-D8 on a big-endian bus (68000) and D7-D0 on\n"
     "a little-endian one (x86, many MCUs); srec_cat's -split 2 0 and objcopy's -b 0 take byte\n"
     "0 too. Else NAME.0, NAME.1, ... in bus order.\n"
     "The chips of a FILE are published together, or none of them.\n"
     "Numbers: --begin, --end and --length are hex byte offsets (0x optional), taken exactly;\n"
     "--ways and --width are decimal.\n"
     "Exit codes: 0 every FILE done or skipped, 1 some FILE failed, 2 bad command line.",
     chipSetHelp(true, nullptr, true), "FILE", "Images to split (never written)",
     [](CLI::App& sub, Typed& typed, FlagNames&) {
         sub.add_option("--ways", typed.ways,
                        "Chips on the bus, decimal " + std::to_string(kMinWays) + " to " +
                            std::to_string(kMaxWays) + " (default 2)")
             ->check(decimalIn(kMinWays, kMaxWays))
             ->type_name("N");
         addWidth(sub, typed);
         addName(sub, typed);
     },
     [](const Typed& typed) -> std::variant<JobSpec, std::string> {
         if (!typed.output.empty()) {
             return std::string(kSplitHasNoOutput);
         }
         if (typed.files.size() > 1 && hasStandardInput(typed)) {
             return std::string("- (standard input) must be the only FILE");
         }
         if (const std::optional<std::string> problem = nameProblem(typed, "split", true)) {
             return *problem;
         }
         SplitJob job;
         if (!typed.ways.empty()) {
             job.ways = static_cast<std::size_t>(std::stoi(typed.ways));
         }
         job.width = widthOf(typed);
         job.image = rangeOf(typed);
         return job;
     },
     [](const std::string& option) -> std::optional<std::string> {
         return isOutputOption(option) ? std::optional<std::string>(kSplitHasNoOutput)
                                       : std::nullopt;
     }},
    {kChipSets, "interleave",
     "Interleave chips into one image (the inverse of split): -o OUT CHIP0 CHIP1 ...",
     "The chips are taken in the order given (CHIP0 holds the first group); they must be of one\n"
     "size. One CHIP may be - (standard input); -o - writes the image to standard output.\n"
     "Exit codes: 0 done or skipped, 1 failed, 2 bad command line.",
     chipSetHelp(false, "The image: PATH, or - for standard output (required)", false), "CHIP",
     "The chips in bus order (never written); one may be - (standard input)",
     [](CLI::App& sub, Typed& typed, FlagNames&) { addWidth(sub, typed); },
     [](const Typed& typed) -> std::variant<JobSpec, std::string> {
         if (!typed.begin.empty() || !typed.end.empty() || !typed.length.empty() ||
             !typed.outDir.empty()) {
             return std::string(kInterleaveHasNoPart);
         }
         if (typed.files.size() < kMinWays) {
             return std::string("interleave needs two CHIPs or more, in bus order");
         }
         if (std::count(typed.files.begin(), typed.files.end(), run::kStandardStream) > 1) {
             return std::string("- (standard input) can be only one CHIP");
         }
         if (typed.files.size() > kMaxWays) {
             return "interleave takes at most " + std::to_string(kMaxWays) + " CHIPs";
         }
         if (typed.output.empty() && !typed.dryRun) {
             return std::string("interleave writes the image to -o PATH (or -o - for standard "
                                "output); none given");
         }
         return InterleaveJob{widthOf(typed)};
     },
     [](const std::string& option) -> std::optional<std::string> {
         const bool part =
             option == "--begin" || option == "--end" || option == "--length" || option == "--out";
         return part ? std::optional<std::string>(kInterleaveHasNoPart) : std::nullopt;
     }},
    {kChipSets, "fit", "Fit an image to a chip's size: the rest filled (FF) or the image repeated",
     "Results: NAME.fit (or -o PATH).\n"
     "SIZE: hex bytes (0x optional), or a part number (maker prefix and speed suffix allowed:\n"
     "AM27C256-15); a hex size that looks like one (two digits, letters, digits) needs its 0x.\n"
     "Numbers: --begin, --end, --length and --fill are hex (0x optional); offsets are exact "
     "bytes.\n"
     "Exit codes: 0 every FILE done or skipped, 1 some FILE failed, 2 bad command line.\n"
     "Part numbers and their sizes:",
     chipSetHelp(true, "Result of the one FILE: PATH, or - for standard output", true), "FILE",
     "Images to fit (never written); - for standard input",
     [](CLI::App& sub, Typed& typed, FlagNames& flags) {
         sub.add_option("--size", typed.size,
                        "Bytes of the result: hex, or a part number such as 27C256 (required)")
             ->type_name("SIZE");
         CLI::Option* fill =
             sub.add_option("--fill", typed.records.fill, "Byte after the image, hex (default FF)")
                 ->check(hexNumber(kFillDigits))
                 ->type_name("HEX");
         flags
             .add(sub, "--mirror", typed.mirror,
                  "Repeat the image instead (SIZE a multiple of the image's size)")
             ->excludes(fill);
         flags.add(sub, "--crop", typed.crop, "Cut an image larger than SIZE to SIZE");
         addName(sub, typed);
     },
     [](const Typed& typed) -> std::variant<JobSpec, std::string> {
         if (typed.size.empty()) {
             return std::string("fit needs --size SIZE (hex bytes or a part number such as "
                                "27C256)");
         }
         if (typed.files.size() > 1 && hasStandardInput(typed)) {
             return std::string("- (standard input) must be the only FILE");
         }
         if (!typed.output.empty() && typed.files.size() > 1) {
             return std::string("-o names the result of one FILE; for several, use --out DIR");
         }
         // The common checks come before the size's own.
         if (const std::optional<std::string> problem = commonProblem(typed)) {
             return *problem;
         }
         if (const std::optional<std::string> problem = nameProblem(typed, "fit", false)) {
             return *problem;
         }
         const auto size = chipSize(typed.size);
         if (const std::string* error = std::get_if<std::string>(&size)) {
             return *error;
         }
         FitJob job;
         job.size = std::get<std::uint64_t>(size);
         job.fill = static_cast<std::uint8_t>(
             hexOrNothing(typed.records.fill, kFillDigits).value_or(0xFF));
         job.mirror = typed.mirror;
         job.crop = typed.crop;
         job.image = rangeOf(typed);
         return job;
     },
     [](const std::string&) -> std::optional<std::string> { return std::nullopt; }},
    {"Formats",
     "convert",
     "Write each FILE in another format: Intel HEX, S-records, TI-TXT or a binary",
     "Results: NAME.hex, NAME.s19/.s28/.s37 (by the highest address), NAME.txt or NAME.bin\n"
     "(or -o PATH). A record FILE is read as a flat image from its lowest address (--base\n"
     "chooses another), holes filled with --fill; --begin, --end and --length name addresses\n"
     "of it. --base places a binary FILE at an address.\n"
     "Exit codes: 0 every FILE done or skipped, 1 some FILE failed, 2 bad command line.",
     {"First address of the part to write, hex (default: the image's first)",
      "Address past the part, hex (default: the image's end)",
      "Bytes of the part from --begin, hex (not with --end)",
      "Result of the one FILE: PATH, or - for standard output (not with --out)",
      "Directory for the results, created when missing (default: each FILE's own directory)",
      "Leave existing results as they are and report them as skipped",
      "Do everything but write; print what would be, with a record FILE's address ranges",
      "Print one JSON object per result (JSON Lines), with its digests",
      "Print neither result paths, dry-run lines, skips nor progress (--json still prints)"},
     "FILE",
     "Files to convert (never written); - for standard input",
     [](CLI::App&, Typed&, FlagNames&) {},
     [](const Typed& typed) -> std::variant<JobSpec, std::string> {
         if (typed.records.to.empty()) {
             return std::string("convert needs --to FMT (bin, ihex, srec or titxt)");
         }
         if (typed.files.size() > 1 && hasStandardInput(typed)) {
             return std::string("- (standard input) must be the only FILE");
         }
         if (!typed.output.empty() && typed.files.size() > 1) {
             return std::string("-o names the result of one FILE; for several, use --out DIR");
         }
         ConvertJob job;
         job.to = formatFromName(typed.records.to).value_or(ImageFormat::Binary);
         job.image = rangeOf(typed);
         return job;
     },
     [](const std::string&) -> std::optional<std::string> { return std::nullopt; }},
    {kChecksums, "sum",
     "Report checksums of each FILE: CRCs by their catalogue names, sums, Adler, Fletcher, "
     "MD5, SHA",
     "Prints FILE: NAME=VALUE ... (upper-case hex); writes nothing. --algo list prints every\n"
     "name with its aliases, parameters and check value. A bare crc16 is ambiguous and refused\n"
     "with its candidates.\n"
     "Numbers: --begin, --end and --length are hex byte offsets (0x optional), taken exactly.\n"
     "Exit codes: 0 every FILE done, 1 some FILE failed, 2 bad command line.",
     kReportOnlyHelp, "FILE", "Files to sum (never written); - for standard input",
     [](CLI::App& sub, Typed& typed, FlagNames&) {
         sub.add_option("--algo", typed.algo,
                        "Algorithms, a comma list (default crc32,sha1); list: all of them")
             ->type_name("LIST");
     },
     [](const Typed& typed) -> std::variant<JobSpec, std::string> {
         if (const auto problem = filesProblem(typed)) {
             return *problem;
         }
         const auto algorithms = checksumList(typed.algo.empty() ? "crc32,sha1" : typed.algo);
         if (const std::string* error = std::get_if<std::string>(&algorithms)) {
             return *error;
         }
         SumJob job;
         job.algorithms = std::get<std::vector<std::string>>(algorithms);
         job.part = rangeOf(typed);
         return job;
     },
     noneMisplaced,
     [](const Typed& typed) -> std::optional<std::string> {
         return typed.algo == "list" ? std::optional(checksumListing()) : std::nullopt;
     }},
    {kChecksums, "stamp",
     "Write a checksum into each image: at an offset or appended, the field left out of it",
     "Results: NAME.stm (or -o PATH).\n"
     "The value covers the image (or --begin/--end/--length, exact bytes) without the field;\n"
     "a CRC over a range given that holds its own field is refused. --balance --target HEX\n"
     "solves the field so that the sum (or Fletcher sum) of the range with it equals the\n"
     "target: the x86 option ROM rule is --algo sum8 --balance --at LAST --target 00.\n"
     "Numbers: --at, --target, --begin, --end and --length are hex (0x optional).\n"
     "Exit codes: 0 every FILE done or skipped, 1 some FILE failed, 2 bad command line.",
     kStampHelp, "FILE", "Images to stamp (never written); - for standard input",
     [](CLI::App& sub, Typed& typed, FlagNames& flags) {
         sub.add_option("--algo", typed.algo, "The algorithm (sum --algo list names them)")
             ->type_name("NAME");
         CLI::Option* at = sub.add_option("--at", typed.at, "Offset of the field in FILE, hex")
                               ->check(hexNumber(kOffsetDigits))
                               ->type_name("HEX");
         flags.add(sub, "--append", typed.append, "Append the field after the image")->excludes(at);
         CLI::Option* big =
             flags.add(sub, "--be", typed.bigEndian, "Write the value big-endian (default)");
         flags.add(sub, "--le", typed.littleEndian, "Write the value little-endian")->excludes(big);
         flags.add(sub, "--balance", typed.balance,
                   "Solve the field so the value equals --target (sums and Fletcher)");
         sub.add_option("--target", typed.target, "The value --balance reaches, hex")
             ->check(hexNumber(kTargetDigits))
             ->type_name("HEX");
     },
     [](const Typed& typed) -> std::variant<JobSpec, std::string> {
         if (const auto problem = filesProblem(typed)) {
             return *problem;
         }
         if (typed.algo.empty()) {
             return std::string("stamp needs --algo NAME (sum --algo list names them)");
         }
         if (typed.at.empty() && !typed.append) {
             return std::string("stamp needs --at HEX (the field's offset) or --append");
         }
         if (typed.balance != !typed.target.empty()) {
             return std::string("--balance and --target go together");
         }
         const auto algorithm = checksumList(typed.algo);
         if (const std::string* error = std::get_if<std::string>(&algorithm)) {
             return *error;
         }
         const auto& names = std::get<std::vector<std::string>>(algorithm);
         if (names.size() != 1) {
             return std::string("stamp writes one algorithm's value, not a list");
         }
         StampJob job;
         job.algorithm = names.front();
         job.at = hexOrNothing(typed.at, kOffsetDigits);
         job.littleEndian = typed.littleEndian;
         job.part = rangeOf(typed);
         job.partGiven = partGiven(typed);
         job.balanceTarget = hexOrNothing(typed.target, kTargetDigits);
         return job;
     },
     noneMisplaced},
    {kChecksums, "fixsum",
     "Fix (or check) the header checksum of a Genesis, SNES, Kickstart, option ROM or N64 "
     "image",
     "Results: NAME.fix (or -o PATH), with the old and new values printed.\n"
     "Systems: genesis, snes (snes-lorom, snes-hirom, snes-exhirom), kickstart, optrom, n64\n"
     "(n64-6101, n64-6102, n64-6103, n64-6105, n64-6106); without --system the content\n"
     "decides. A byte-swapped image is refused with the job that restores its order.\n"
     "--check writes nothing and fails the FILE (exit code 1) when its checksum is wrong.\n"
     "Exit codes: 0 every FILE done, checked or skipped, 1 some FILE failed (or was wrong),\n"
     "2 bad command line.",
     kFixsumHelp, "FILE", "Images to fix (never written); - for standard input",
     [](CLI::App& sub, Typed& typed, FlagNames& flags) {
         sub.add_option("--system", typed.system,
                        "The system (default: from the content): " + headerTargetsText())
             ->type_name("NAME");
         flags.add(sub, "--check", typed.check,
                   "Only check: write nothing, fail the FILE when the checksum is wrong");
     },
     [](const Typed& typed) -> std::variant<JobSpec, std::string> {
         if (const auto problem = filesProblem(typed)) {
             return *problem;
         }
         if (const auto problem = systemProblem(typed.system)) {
             return *problem;
         }
         if (typed.check && (!typed.output.empty() || !typed.outDir.empty())) {
             return std::string("--check writes nothing; -o and --out have no place with it");
         }
         return FixsumJob{typed.system, typed.check};
     },
     noneMisplaced},
    {kByteOrder, "guess",
     "Tell which transform makes each dump right: byte and word order, bits, halves, chips",
     "Prints FILE: the winner (or no answer and why), then the top candidates, each with its\n"
     "score in nats, its evidence and the command that applies it.\n"
     "Transforms: id, swap16, rev32, wswap32, bitrev, xorff, deint2 (the dump is the even chip\n"
     "then the odd chip), halfswap, and pairs joined by + in the order applied.\n"
     "Compressed or encrypted data, weak evidence or a close second give no answer.\n"
     "--apply writes NAME.gss (or -o PATH), the image after the winner, only on an answer;\n"
     "without one it writes nothing and fails the FILE (exit code 1).\n"
     "Exit codes: 0 every FILE judged (or written, or skipped), 1 some FILE failed,\n"
     "2 bad command line.",
     kGuessHelp, "FILE", "Dumps to judge (never written); - for standard input",
     [](CLI::App& sub, Typed& typed, FlagNames& flags) {
         flags.add(sub, "--apply", typed.apply,
                   "Write the image after the winning transform (only when there is one)");
     },
     [](const Typed& typed) -> std::variant<JobSpec, std::string> {
         if (const auto problem = filesProblem(typed)) {
             return *problem;
         }
         if (!typed.apply && (!typed.output.empty() || !typed.outDir.empty())) {
             return std::string("guess writes only with --apply; -o and --out have no place "
                                "without it");
         }
         return GuessJob{typed.apply};
     },
     noneMisplaced},
    {"Address and data lines (result NAME.lin)",
     "lines",
     "Undo swapped address and data lines of a dump, or make the image to burn for such a "
     "board",
     "Results: NAME.lin (or -o PATH).\n"
     "LIST (MAME's bitswap order): the source of each line, the top one first; ranges such as\n"
     "15-8 run as written. --data-bits 0,1,2,3,4,5,6,7 reverses D7..D0; --address-bits 2,0,1\n"
     "exchanges A0 and A1 in every 8-byte block. Address lines count bytes, also with --word.\n"
     "--wire: BOARD=CHIP pairs, the line the CPU drives or reads = the chip pin it reaches\n"
     "(A14=A15,A15=A14); lines not named are straight. --swap and --wire may be repeated.\n"
     "From the chip the bytes move, then the data lines, then --xor; --to-chip undoes them.\n"
     "Numbers: --begin, --end, --length and --xor are hex (0x optional); offsets are exact\n"
     "bytes (with --word an odd --begin falls back to its word).\n"
     "Exit codes: 0 every FILE done or skipped, 1 some FILE failed, 2 bad command line.",
     {"First byte offset of the block, hex (default 0)",
      "Byte offset past the block, hex (default: the end of the file)",
      "Bytes in the block from --begin, hex (not with --end)",
      "Result of the one FILE: PATH, or - for standard output (not with --out)",
      "Directory for the results OUT/NAME.lin, created when missing (default: each FILE's own "
      "directory)",
      "Leave an existing result as it is and report the FILE as skipped",
      "Do everything but write; print what would be",
      "Print one JSON object per FILE (JSON Lines), with the permutation and its inverse",
      "Print neither result paths, dry-run lines, skips nor progress (--json still prints)"},
     "FILE",
     "Source files, - for standard input (never written)",
     [](CLI::App& sub, Typed& typed, FlagNames& flags) {
         sub.add_option("--data-bits", typed.dataBits,
                        "Data lines: the source bit of each result bit, top one first (8, or "
                        "16 with --word)")
             ->type_name("LIST");
         sub.add_option("--address-bits", typed.addressBits,
                        "Address lines the same way, n of them (1 to 32), in every aligned "
                        "2^n-byte block")
             ->type_name("LIST");
         sub.add_option("--swap", typed.swaps,
                        "Exchange two lines, A14,A15 or D0,D1 (repeatable, in order)")
             ->allow_extra_args(false)
             ->type_name("X,Y");
         sub.add_option("--wire", typed.wirings,
                        "Wiring pairs BOARD=CHIP (A1=A13,A13=A1,D0=D7,...); lines not named are "
                        "straight")
             ->allow_extra_args(false)
             ->type_name("PAIRS");
         CLI::Option* fromChip = flags.add(sub, "--from-chip",
                                           "A dump from the chip becomes what the CPU sees "
                                           "(default)");
         flags
             .add(sub, "--to-chip", typed.toChip,
                  "The image the CPU sees becomes the bytes to burn")
             ->excludes(fromChip);
         CLI::Option* bytes = flags.add(sub, "--byte", "8 data lines (default)");
         flags.add(sub, "--word", typed.words, "16 data lines, big-endian words")->excludes(bytes);
         sub.add_option("--xor", typed.xorKey,
                        "Key XORed after the data lines from the chip, hex (2 digits, 4 with "
                        "--word)")
             ->check(hexNumber(kWordKeyDigits))
             ->type_name("HEX");
         flags.add(sub, "--verify", typed.verify,
                   "Run the inverse on the result and compare its CRC-32 and SHA-256 with the "
                   "source's");
     },
     linesJob,
     [](const std::string&) -> std::optional<std::string> { return std::nullopt; }},
};

std::string chipJobLines() {
    std::string out;
    std::string_view group;
    for (const JobCommand& command : kJobCommands) {
        if (command.group != group) {
            group = command.group;
            out += "\n" + std::string(group) + ":\n";
        }
        // The description up to its colon: what the job does, without how.
        const std::string_view description = command.description;
        out += "  " + padded(command.name, kJobNameWidth + kJobCodesWidth) +
               std::string(description.substr(0, description.find(':'))) + "\n";
    }
    return out;
}

// The footer of a job; fit's ends with the part table, a few parts to a line.
std::string jobFooter(const JobCommand& command) {
    std::string footer = command.footer;
    if (std::string_view(command.name) != "fit") {
        return footer;
    }
    constexpr std::size_t kLineWidth = 90;
    constexpr std::uint64_t kKiB = 1024;
    std::string line;
    for (const ChipPart& part : chipParts()) {
        const std::uint64_t kib = part.bytes / kKiB;
        const std::string size =
            kib % kKiB == 0 ? std::to_string(kib / kKiB) + " MiB" : std::to_string(kib) + " KiB";
        const std::string entry = std::string(part.name) + " " + size;
        if (!line.empty() && line.size() + 2 + entry.size() > kLineWidth) {
            footer += "\n" + line + ",";
            line.clear();
        }
        line += (line.empty() ? "  " : ", ") + entry;
    }
    return footer + "\n" + line;
}

// Options of the word jobs that a job has no place for, given after its name.
std::optional<int> refuseMisplaced(const JobCommand& command, const CLI::App& sub) {
    for (const std::string& word : sub.remaining()) {
        if (const auto refusal = command.misplaced(word.substr(0, word.find('=')))) {
            return usageError(*refusal, command.name);
        }
    }
    return std::nullopt;
}

// The options of a job of kJobCommands, checked; or the exit code of a usage error.
std::variant<CliOptions, int> jobCommandOptions(const JobCommand& command, const Typed& typed) {
    if (command.listing != nullptr) {
        if (const std::optional<std::string> text = command.listing(typed)) {
            std::cout << *text;
            return kExitDone;
        }
    }
    std::variant<JobSpec, std::string> built = command.build(typed);
    if (const std::string* error = std::get_if<std::string>(&built)) {
        return usageError(*error, command.name);
    }
    if (const std::optional<int> refused = checkCommon(typed, command.name)) {
        return *refused;
    }
    return withCommonOptions(std::move(std::get<JobSpec>(built)), typed, command.name);
}

// A word the chosen job did not take: an unknown option, or a FILE before the job name.
std::optional<int> refuseExtras(CLI::App& app, CLI::App& sub, std::string_view job) {
    std::vector<std::string> extras = app.remaining();
    const std::vector<std::string> subExtras = sub.remaining();
    extras.insert(extras.end(), subExtras.begin(), subExtras.end());
    for (const std::string& word : extras) {
        if (looksLikeOption(word)) {
            std::vector<std::string> names;
            collectNames(sub, names);
            const std::string name = word.substr(0, word.find('='));
            return usageError("unknown option " + name + didYouMean(closestMatch(name, names)),
                              job);
        }
    }
    for (const std::string& word : app.remaining()) {
        if (!looksLikeOption(word) && word != kEndOfOptions) {
            return usageError("'" + word + "' before the job name; FILEs come after it", job);
        }
    }
    return std::nullopt;
}

// The job the words name (the first word that is a job's name), so that a usage error found
// before the job is known still points to that job's help; empty where none is named.
std::string_view jobNamedIn(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == kEndOfOptions) {
            break;
        }
        for (const PageFlags& page : pages()) {
            if (arg == page.name) {
                return page.name;
            }
        }
        for (const JobCommand& command : kJobCommands) {
            if (arg == command.name) {
                return command.name;
            }
        }
    }
    return {};
}

} // namespace

bool CliOptions::resultToStandardOutput() const {
    return output ? *output == run::kStandardStream
                  : files.size() == 1 && files.front() == run::kStandardStream &&
                        standardInputName.empty();
}

bool CliOptions::resultNamesStandardOutput() const {
    return output && *output != run::kStandardStream &&
           platform::ownDescriptorNamed(*output) == platform::kStandardOutputNumber;
}

std::string terminalRefusal(const CliOptions& options, bool outputIsTerminal) {
    if (!outputIsTerminal || options.dryRun ||
        (!options.resultToStandardOutput() && !options.resultNamesStandardOutput())) {
        return {};
    }
    return "the result would go to standard output, which is a terminal; redirect it "
           "(> FILE, or | PROGRAM) or name the result with -o PATH";
}

std::variant<CliOptions, int> parseCommandLine(const std::vector<std::string>& args) {
    CLI::App app{"Writes a changed copy of each FILE as NAME.XYZ (in OUT, or beside FILE): the\n"
                 "file read as 16-bit big-endian words, JOB applied to a block of them, XYZ the\n"
                 "code of the job and its options. FILE itself is never written.",
                 std::string(kProgram)};
    // Set before the jobs are added, which take it over.
    app.formatter(std::make_shared<HelpFormatter>());
    app.set_version_flag("--version", std::string(kProgram) + " " + std::string(kVersion));
    app.footer(std::string(kExample) + "\n" + kNumbersNote);
    // Unknown words are collected rather than refused, so that the message can suggest a name.
    app.allow_extras();
    // "/x" is a path, never an option, on Windows too.
    app.allow_windows_style_options(false);
    // One job; a later job name is a FILE of that name.
    app.require_subcommand(0, 1);

    Typed typed;
    FlagNames flags;
    addCommonOptions(app, typed, flags, kWordJobHelp);

    std::vector<std::pair<CLI::App*, std::vector<CLI::Option*>>> jobs;
    for (const PageFlags& page : pages()) {
        CLI::App* sub = app.add_subcommand(page.name, page.description);
        sub->allow_extras();
        sub->footer(kNumbersNote);
        const auto items = ops::optionItems(page.page);
        std::vector<CLI::Option*> optionFlags;
        for (std::size_t i = 0; i < page.options.size(); ++i) {
            CLI::Option* option =
                flags.add(*sub, page.options[i], label(items[i]) + (i == 0 ? " (default)" : ""));
            for (CLI::Option* other : optionFlags) {
                option->excludes(other);
            }
            optionFlags.push_back(option);
        }
        if (page.modeFlag != nullptr) {
            optionFlags.push_back(
                flags.add(*sub, page.modeFlag, label(ops::modeItems(page.page).at(1))));
        }
        if (const PageOperands* operands = operandsOf(page.page)) {
            operands->declare(*sub, typed);
        }
        addCommonOptions(*sub, typed, flags, kWordJobHelp);
        sub->add_option("FILE", typed.files, "Source files, - for standard input (never written)")
            ->type_name("FILE");
        jobs.emplace_back(sub, optionFlags);
    }
    std::vector<CLI::App*> commandJobs;
    for (const JobCommand& command : kJobCommands) {
        CLI::App* sub = app.add_subcommand(command.name, command.description);
        sub->allow_extras();
        sub->footer(jobFooter(command));
        command.addOptions(*sub, typed, flags);
        addCommonOptions(*sub, typed, flags, command.common);
        sub->add_option(command.fileName, typed.files, command.files)->type_name(command.fileName);
        commandJobs.push_back(sub);
    }

    // A flag given a value ("--clear=false", "-n1") is refused rather than read as the flag
    // (CLI11 would take "-n1" for -n and a FILE "-1").
    for (const std::string& arg : args) {
        if (arg == kEndOfOptions) {
            break;
        }
        const auto equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const bool shortWithValue = arg.size() > 2 && arg[0] == '-' && arg[1] != '-' &&
                                    std::isalpha(static_cast<unsigned char>(arg[2])) == 0 &&
                                    flags.contains(arg.substr(0, 2));
        if (looksLikeOption(arg) &&
            ((equals != std::string::npos && flags.contains(name)) || shortWithValue)) {
            return usageError((shortWithValue ? arg.substr(0, 2) : name) +
                                  " takes no value, not '" + arg + "'",
                              jobNamedIn(args));
        }
    }

    // CLI11 takes its arguments last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return usageError(e.what(), jobNamedIn(args));
    }

    std::vector<std::string> jobNames;
    for (const PageFlags& page : pages()) {
        jobNames.emplace_back(page.name);
    }
    for (std::size_t i = 0; i < commandJobs.size(); ++i) {
        jobNames.emplace_back(kJobCommands[i].name);
        if (commandJobs[i]->parsed()) {
            if (const std::optional<int> refused =
                    refuseMisplaced(kJobCommands[i], *commandJobs[i])) {
                return *refused;
            }
            if (const std::optional<int> refused =
                    refuseExtras(app, *commandJobs[i], kJobCommands[i].name)) {
                return *refused;
            }
            return jobCommandOptions(kJobCommands[i], typed);
        }
    }
    const auto chosen =
        std::find_if(jobs.begin(), jobs.end(), [](const auto& job) { return job.first->parsed(); });
    if (chosen == jobs.end()) {
        std::string names;
        for (const std::string& name : jobNames) {
            names += (names.empty() ? "" : ", ") + name;
        }
        for (const std::string& word : app.remaining()) {
            if (!looksLikeOption(word)) {
                return usageError("unknown job '" + word + "'" +
                                  didYouMean(closestMatch(word, jobNames)) + " (one of " + names +
                                  ")");
            }
        }
        return usageError("no job given (one of " + names + ")");
    }
    CLI::App& sub = *chosen->first;
    const PageFlags& page = pages()[static_cast<std::size_t>(chosen - jobs.begin())];

    if (const std::optional<int> refused = refuseExtras(app, sub, page.name)) {
        return *refused;
    }
    if (const std::optional<int> refused = checkCommon(typed, page.name)) {
        return *refused;
    }
    if (!typed.output.empty() && typed.files.size() > 1) {
        return usageError("-o names the result of one FILE; for several, use --out DIR", page.name);
    }
    if (typed.files.size() > 1 && hasStandardInput(typed)) {
        return usageError("- (standard input) must be the only FILE", page.name);
    }

    int optionIndex = 0;
    for (std::size_t i = 0; i < page.options.size(); ++i) {
        if (chosen->second[i]->count() > 0) {
            optionIndex = static_cast<int>(i);
        }
    }
    const int modeIndex = page.modeFlag != nullptr && chosen->second.back()->count() > 0 ? 1 : 0;
    WordJob job;
    job.code = jobCode(page.page, ops::optionCode(page.page, optionIndex, modeIndex));
    if (const PageOperands* operands = operandsOf(page.page)) {
        operands->read(typed, job.operands);
    }
    job.block = rangeOf(typed);
    return withCommonOptions(job, typed, page.name);
}

} // namespace morvane::cli
