#include "cli/options.h"

#include "cli/suggest.h"
#include "job/chip_parts.h"
#include "job/hex.h"
#include "job/job_code.h"
#include "morvane_version.h"
#include "ops/job_table.h"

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
        {"bit15",
         ops::kBit15,
         {"--set", "--clear"},
         "--invert",
         "Set, clear or toggle bit 15 of each word"},
        {"swap",
         ops::kSwap,
         {"--word", "--long"},
         nullptr,
         "Swap the bytes of each word, or reverse each long"},
        {"negate",
         ops::kNegate,
         {"--byte", "--word", "--long"},
         nullptr,
         "Negate each byte, word or long (two's complement)"},
        {"reverse",
         ops::kReverse,
         {"--byte", "--word", "--long"},
         nullptr,
         "Turn the block back to front by bytes, words or longs"},
        {"logic",
         ops::kLogic,
         {"--or", "--xor", "--and"},
         nullptr,
         "OR, XOR or AND each word with --data"},
        {"shift",
         ops::kShift,
         {"--left", "--right"},
         "--cyclic",
         "Shift or rotate each word left or right by --bits"},
        {"replace",
         ops::kReplace,
         {"--word", "--long"},
         nullptr,
         "Replace --old by --new in words or aligned longs"},
    };
    return kPages;
}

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
    std::string fill;
    bool mirror = false;
    bool crop = false;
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

// The options every job takes, accepted before the job name (on the main app) and after it (on
// each job's subcommand); both bind the same texts.
void addCommonOptions(CLI::App& app, Typed& typed, FlagNames& flags) {
    app.add_option("--begin", typed.begin, "First byte offset of the block, hex (default 0)")
        ->check(hexNumber(kOffsetDigits))
        ->type_name("HEX");
    app.add_option("--end", typed.end,
                   "Byte offset past the block, hex (default: the end of the file, any size)")
        ->check(hexNumber(kOffsetDigits))
        ->type_name("HEX");
    app.add_option("--length", typed.length,
                   "Bytes in the block from --begin, hex (not with --end)")
        ->check(hexNumber(kOffsetDigits))
        ->type_name("HEX");
    app.add_option("-o,--output", typed.output,
                   "Result of the one FILE: PATH, or - for standard output (not with --out)")
        ->check(nonEmptyPath())
        ->type_name("PATH");
    app.add_option("--out", typed.outDir,
                   "Directory for the results OUT/NAME.XYZ, created when missing (default: each "
                   "FILE's own directory)")
        ->check(nonEmptyPath())
        ->type_name("DIR");
    flags.add(app, "-n,--no-clobber", typed.noClobber,
              "Leave an existing result as it is and report the FILE as skipped");
    flags.add(app, "--dry-run", typed.dryRun,
              "Do everything but write; print how many words would change");
    flags.add(app, "--json", typed.json,
              "Print one JSON object per FILE (JSON Lines) instead of the result paths");
    flags.add(
        app, "--quiet", typed.quiet,
        "Print neither result paths, dry-run counts, skips nor progress (--json still prints)");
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
// The chip-set jobs, as lines of the top-level help (after the word jobs).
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

// The chip-set jobs: subcommands of their own, with the common options that apply to them.
struct ChipCommand {
    const char* name;
    ChipJob job;
    const char* description;
    const char* footer;
};

constexpr int kMinWays = 2;
// Each chip is an open result until the set is published; a bound keeps that within the
// system's limit of open files.
constexpr int kMaxWays = 256;
constexpr int kFillDigits = 2;

constexpr ChipCommand kChipCommands[] = {
    {"split", ChipJob::Split,
     "Split an image into the chips of a bus: chip k gets the groups k, k+N, k+2N, ...",
     "Results: NAME.even and NAME.odd for --ways 2 --width 1: the even bytes (byte 0 of each\n"
     "16-bit word) and the odd bytes. Byte 0 is D15-D8 on a big-endian bus (68000) and D7-D0 on\n"
     "a little-endian one (x86, many MCUs); srec_cat's -split 2 0 and objcopy's -b 0 take byte\n"
     "0 too. Else NAME.0, NAME.1, ... in bus order.\n"
     "The chips of a FILE are published together, or none of them.\n"
     "Numbers: --begin, --end and --length are hex byte offsets (0x optional), taken exactly;\n"
     "--ways and --width are decimal.\n"
     "Exit codes: 0 every FILE done or skipped, 1 some FILE failed, 2 bad command line."},
    {"interleave", ChipJob::Interleave,
     "Interleave chips into one image (the inverse of split): -o OUT CHIP0 CHIP1 ...",
     "The chips are taken in the order given (CHIP0 holds the first group); they must be of one\n"
     "size. One CHIP may be - (standard input); -o - writes the image to standard output.\n"
     "Exit codes: 0 done or skipped, 1 failed, 2 bad command line."},
    {"fit", ChipJob::Fit,
     "Fit an image to a chip's size: the rest filled (FF) or the image repeated",
     "Results: NAME.fit (or -o PATH).\n"
     "SIZE: hex bytes (0x optional), or a part number (maker prefix and speed suffix allowed:\n"
     "AM27C256-15); a hex size that looks like one (two digits, letters, digits) needs its 0x.\n"
     "Numbers: --begin, --end, --length and --fill are hex (0x optional); offsets are exact "
     "bytes.\n"
     "Exit codes: 0 every FILE done or skipped, 1 some FILE failed, 2 bad command line.\n"
     "Part numbers and their sizes:"},
};

std::string chipJobLines() {
    std::string out = "\nChip sets (their results are named per chip or NAME.fit):\n";
    for (const ChipCommand& command : kChipCommands) {
        // The description up to its colon: what the job does, without how.
        const std::string_view description = command.description;
        out += "  " + padded(command.name, kJobNameWidth + kJobCodesWidth) +
               std::string(description.substr(0, description.find(':'))) + "\n";
    }
    return out;
}

// The footer of a chip-set job; fit's ends with the part table, a few parts to a line.
std::string chipFooter(const ChipCommand& command) {
    std::string footer = command.footer;
    if (command.job != ChipJob::Fit) {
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

// A decimal count from `min` to `max`: plain digits only, as for --bits.
CLI::Validator decimalIn(int min, int max) {
    return CLI::Validator(
        [min, max](std::string& text) -> std::string {
            const bool plain =
                !text.empty() && text.size() <= 4 && text[0] >= '0' && text[0] <= '9' &&
                (text[0] != '0' || text.size() == 1) &&
                std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
            const int value = plain ? std::stoi(text) : -1;
            return value >= min && value <= max
                       ? std::string()
                       : "must be a decimal number from " + std::to_string(min) + " to " +
                             std::to_string(max) + ", not '" + text + "'";
        },
        "");
}

CLI::Validator chipWidth() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            return text == "1" || text == "2" || text == "4"
                       ? std::string()
                       : "must be 1, 2 or 4 (bytes per chip and bus word), not '" + text + "'";
        },
        "");
}

void addChipCommand(CLI::App& sub, ChipJob job, Typed& typed, FlagNames& flags) {
    const bool split = job == ChipJob::Split;
    const bool fit = job == ChipJob::Fit;
    if (split) {
        sub.add_option("--ways", typed.ways, "Chips on the bus, decimal 2 to 256 (default 2)")
            ->check(decimalIn(kMinWays, kMaxWays))
            ->type_name("N");
    }
    if (!fit) {
        sub.add_option("--width", typed.width,
                       "Bytes each chip holds per bus word: 1, 2 or 4 (default 1)")
            ->check(chipWidth())
            ->type_name("W");
    }
    if (fit) {
        sub.add_option("--size", typed.size,
                       "Bytes of the result: hex, or a part number such as 27C256 (required)")
            ->type_name("SIZE");
        CLI::Option* fill =
            sub.add_option("--fill", typed.fill, "Byte after the image, hex (default FF)")
                ->check(hexNumber(kFillDigits))
                ->type_name("HEX");
        flags
            .add(sub, "--mirror", typed.mirror,
                 "Repeat the image instead (SIZE a multiple of the image's size)")
            ->excludes(fill);
        flags.add(sub, "--crop", typed.crop, "Cut an image larger than SIZE to SIZE");
    }
    if (split || fit) {
        sub.add_option("--begin", typed.begin, "First byte of the image in FILE, hex (default 0)")
            ->check(hexNumber(kOffsetDigits))
            ->type_name("HEX");
        sub.add_option("--end", typed.end, "Byte offset past the image, hex (default: FILE's end)")
            ->check(hexNumber(kOffsetDigits))
            ->type_name("HEX");
        sub.add_option("--length", typed.length, "Bytes of the image from --begin, hex")
            ->check(hexNumber(kOffsetDigits))
            ->type_name("HEX");
        sub.add_option("--out", typed.outDir,
                       "Directory for the results, created when missing (default: each FILE's "
                       "own directory)")
            ->type_name("DIR");
    }
    if (!split) {
        sub.add_option("-o,--output", typed.output,
                       fit ? "Result of the one FILE: PATH, or - for standard output"
                           : "The image: PATH, or - for standard output (required)")
            ->type_name("PATH");
    }
    flags.add(sub, "-n,--no-clobber", typed.noClobber,
              "Leave existing results as they are and report them as skipped");
    flags.add(sub, "--dry-run", typed.dryRun, "Do everything but write; print what would be");
    flags.add(sub, "--json", typed.json,
              "Print one JSON object per result (JSON Lines), with its digests");
    flags.add(
        sub, "--quiet", typed.quiet,
        "Print neither result paths, dry-run lines, skips nor progress (--json still prints)");
    const char* files = split ? "Images to split (never written)"
                        : fit ? "Images to fit (never written); - for standard input"
                              : "The chips in bus order (never written); one may be - (standard "
                                "input)";
    sub.add_option(split || fit ? "FILE" : "CHIP", typed.files, files)
        ->type_name(split || fit ? "FILE" : "CHIP");
}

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

// Options of the word jobs that a chip-set job has no place for, given after its name.
std::optional<int> refuseMisplaced(const ChipCommand& command, const CLI::App& sub) {
    for (const std::string& word : sub.remaining()) {
        const std::string name = word.substr(0, word.find('='));
        const bool output = name == "-o" || name == "--output" ||
                            (name.size() > 2 && name.starts_with("-o") && name[1] != '-');
        const bool part =
            name == "--begin" || name == "--end" || name == "--length" || name == "--out";
        if (command.job == ChipJob::Split && output) {
            return usageError("split writes a file per chip, named after FILE; -o has no "
                              "place here (use --out DIR)",
                              command.name);
        }
        if (command.job == ChipJob::Interleave && part) {
            return usageError("interleave takes whole chips and writes -o PATH; --begin, --end, "
                              "--length and --out have no place here",
                              command.name);
        }
    }
    return std::nullopt;
}

// The options every job takes (block, result place, report), added to a job's own; a usage
// error where they cannot go together.
std::variant<CliOptions, int> withCommonOptions(CliOptions options, const Typed& typed,
                                                std::string_view job) {
    options.begin = hexOrNothing(typed.begin, kOffsetDigits).value_or(0);
    options.end = hexOrNothing(typed.end, kOffsetDigits);
    if (const auto length = hexOrNothing(typed.length, kOffsetDigits)) {
        // A block past the largest offset reaches the end of the file anyway.
        constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
        options.end = *length > kLargest - options.begin ? kLargest : options.begin + *length;
    }
    options.outDir = typed.outDir;
    if (!typed.output.empty()) {
        options.output = typed.output;
    }
    options.quiet = typed.quiet;
    options.json = typed.json;
    options.dryRun = typed.dryRun;
    options.noClobber = typed.noClobber;
    options.files = typed.files;
    if (options.json && !options.dryRun && options.resultToStandardOutput()) {
        return usageError("--json and a result on standard output cannot share it; name the "
                          "result with -o PATH",
                          job);
    }
    return options;
}

// The options of a chip-set job, checked; or the exit code of a usage error.
std::variant<CliOptions, int> chipJobOptions(const ChipCommand& command, const Typed& typed) {
    const std::string_view name = command.name;
    const bool hasStandardInput =
        std::find(typed.files.begin(), typed.files.end(), kStandardStream) != typed.files.end();
    switch (command.job) {
    case ChipJob::Split:
        if (!typed.output.empty()) {
            return usageError("split writes a file per chip, named after FILE; -o has no "
                              "place here (use --out DIR)",
                              name);
        }
        if (hasStandardInput) {
            return usageError("split needs FILEs by name, since the chips are named after "
                              "them; - (standard input) is not taken",
                              name);
        }
        break;
    case ChipJob::Interleave:
        if (!typed.begin.empty() || !typed.end.empty() || !typed.length.empty() ||
            !typed.outDir.empty()) {
            return usageError("interleave takes whole chips and writes -o PATH; --begin, --end, "
                              "--length and --out have no place here",
                              name);
        }
        if (typed.files.size() < static_cast<std::size_t>(kMinWays)) {
            return usageError("interleave needs two CHIPs or more, in bus order", name);
        }
        if (std::count(typed.files.begin(), typed.files.end(), kStandardStream) > 1) {
            return usageError("- (standard input) can be only one CHIP", name);
        }
        if (static_cast<int>(typed.files.size()) > kMaxWays) {
            return usageError("interleave takes at most " + std::to_string(kMaxWays) + " CHIPs",
                              name);
        }
        if (typed.output.empty() && !typed.dryRun) {
            return usageError("interleave writes the image to -o PATH (or -o - for standard "
                              "output); none given",
                              name);
        }
        break;
    case ChipJob::Fit:
    case ChipJob::None:
        if (typed.size.empty()) {
            return usageError("fit needs --size SIZE (hex bytes or a part number such as "
                              "27C256)",
                              name);
        }
        if (typed.files.size() > 1 && hasStandardInput) {
            return usageError("- (standard input) must be the only FILE", name);
        }
        if (!typed.output.empty() && typed.files.size() > 1) {
            return usageError("-o names the result of one FILE; for several, use --out DIR", name);
        }
        break;
    }
    if (!typed.end.empty() && !typed.length.empty()) {
        return usageError("--end and --length exclude each other", name);
    }
    if (!typed.output.empty() && !typed.outDir.empty()) {
        return usageError("-o and --out exclude each other", name);
    }
    if (typed.files.empty()) {
        return usageError("no FILE given", name);
    }

    CliOptions options;
    options.chip.job = command.job;
    if (!typed.ways.empty()) {
        options.chip.ways = static_cast<std::size_t>(std::stoi(typed.ways));
    }
    if (!typed.width.empty()) {
        options.chip.width = static_cast<std::size_t>(std::stoi(typed.width));
    }
    if (command.job == ChipJob::Fit) {
        const auto size = chipSize(typed.size);
        if (const std::string* error = std::get_if<std::string>(&size)) {
            return usageError(*error, name);
        }
        options.chip.size = std::get<std::uint64_t>(size);
    }
    options.chip.fill =
        static_cast<std::uint8_t>(hexOrNothing(typed.fill, kFillDigits).value_or(0xFF));
    options.chip.mirror = typed.mirror;
    options.chip.crop = typed.crop;
    return withCommonOptions(std::move(options), typed, name);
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

} // namespace

bool CliOptions::resultToStandardOutput() const {
    return output ? *output == kStandardStream
                  : files.size() == 1 && files.front() == kStandardStream;
}

std::string terminalRefusal(const CliOptions& options, bool outputIsTerminal) {
    if (!outputIsTerminal || options.dryRun || !options.resultToStandardOutput()) {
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
    addCommonOptions(app, typed, flags);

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
        if (page.page == ops::kLogic) {
            sub->add_option("--data", typed.data, "Immediate value, 1 to 4 hex digits (default 0)")
                ->check(hexNumber(field::kOperandTypedLength))
                ->type_name("HEX");
        }
        if (page.page == ops::kShift) {
            sub->add_option("--bits", typed.bits, "Bits to shift, decimal 1 to 15 (default 1)")
                ->check(shiftCount())
                ->type_name("N");
        }
        if (page.page == ops::kReplace) {
            sub->add_option("--old", typed.oldValue, "Value searched for, hex (default 0)")
                ->check(hexNumber(field::kValueTypedLength))
                ->type_name("HEX");
            sub->add_option("--new", typed.newValue, "Value written, hex (default 0)")
                ->check(hexNumber(field::kValueTypedLength))
                ->type_name("HEX");
        }
        addCommonOptions(*sub, typed, flags);
        sub->add_option("FILE", typed.files, "Source files, - for standard input (never written)")
            ->type_name("FILE");
        jobs.emplace_back(sub, optionFlags);
    }
    std::vector<CLI::App*> chipJobs;
    for (const ChipCommand& command : kChipCommands) {
        CLI::App* sub = app.add_subcommand(command.name, command.description);
        sub->allow_extras();
        sub->footer(chipFooter(command));
        addChipCommand(*sub, command.job, typed, flags);
        chipJobs.push_back(sub);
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
                              " takes no value, not '" + arg + "'");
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
        return usageError(e.what());
    }

    std::vector<std::string> jobNames;
    for (const PageFlags& page : pages()) {
        jobNames.emplace_back(page.name);
    }
    for (std::size_t i = 0; i < chipJobs.size(); ++i) {
        jobNames.emplace_back(kChipCommands[i].name);
        if (chipJobs[i]->parsed()) {
            if (const std::optional<int> refused =
                    refuseMisplaced(kChipCommands[i], *chipJobs[i])) {
                return *refused;
            }
            if (const std::optional<int> refused =
                    refuseExtras(app, *chipJobs[i], kChipCommands[i].name)) {
                return *refused;
            }
            return chipJobOptions(kChipCommands[i], typed);
        }
    }
    const auto chosen =
        std::find_if(jobs.begin(), jobs.end(), [](const auto& job) { return job.first->parsed(); });
    if (chosen == jobs.end()) {
        for (const std::string& word : app.remaining()) {
            if (!looksLikeOption(word)) {
                return usageError(
                    "unknown job '" + word + "'" + didYouMean(closestMatch(word, jobNames)) +
                    " (one of bit15, swap, negate, reverse, logic, shift, replace, split, "
                    "interleave, fit)");
            }
        }
        return usageError("no job given (one of bit15, swap, negate, reverse, logic, shift, "
                          "replace, split, interleave, fit)");
    }
    CLI::App& sub = *chosen->first;
    const PageFlags& page = pages()[static_cast<std::size_t>(chosen - jobs.begin())];

    if (const std::optional<int> refused = refuseExtras(app, sub, page.name)) {
        return *refused;
    }
    if (!typed.end.empty() && !typed.length.empty()) {
        return usageError("--end and --length exclude each other", page.name);
    }
    if (!typed.output.empty() && !typed.outDir.empty()) {
        return usageError("-o and --out exclude each other", page.name);
    }
    if (typed.files.empty()) {
        return usageError("no FILE given", page.name);
    }
    if (!typed.output.empty() && typed.files.size() > 1) {
        return usageError("-o names the result of one FILE; for several, use --out DIR", page.name);
    }
    if (typed.files.size() > 1 &&
        std::find(typed.files.begin(), typed.files.end(), kStandardStream) != typed.files.end()) {
        return usageError("- (standard input) must be the only FILE", page.name);
    }

    CliOptions options;
    int optionIndex = 0;
    for (std::size_t i = 0; i < page.options.size(); ++i) {
        if (chosen->second[i]->count() > 0) {
            optionIndex = static_cast<int>(i);
        }
    }
    const int modeIndex = page.modeFlag != nullptr && chosen->second.back()->count() > 0 ? 1 : 0;
    options.jobCode = jobCode(page.page, ops::optionCode(page.page, optionIndex, modeIndex));
    options.operands.data = static_cast<std::uint16_t>(
        hexOrNothing(typed.data, field::kOperandTypedLength).value_or(0));
    options.operands.oldValue = static_cast<std::uint32_t>(
        hexOrNothing(typed.oldValue, field::kValueTypedLength).value_or(0));
    options.operands.newValue = static_cast<std::uint32_t>(
        hexOrNothing(typed.newValue, field::kValueTypedLength).value_or(0));
    if (!typed.bits.empty()) {
        options.operands.shift = static_cast<unsigned>(std::stoi(typed.bits));
    }
    return withCommonOptions(std::move(options), typed, page.name);
}

} // namespace morvane::cli
