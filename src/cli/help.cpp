#include "cli/help.h"

#include "job/chip_parts.h"

#include <algorithm>

namespace morvane::cli {
namespace {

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
// The part table's lines are at most this wide.
constexpr std::size_t kPartLineWidth = 90;

std::string padded(std::string text, std::size_t width) {
    text.resize(std::max(width, text.size() + 1), ' ');
    return text;
}

} // namespace

std::string HelpFormatter::make_help(const CLI::App* app, std::string name,
                                     CLI::AppFormatMode mode) const {
    if (mode == CLI::AppFormatMode::Sub) {
        return make_expanded(app);
    }
    std::string out = make_usage(app, name) + "\n" + make_description(app);
    out += make_subcommands(app, mode) + make_positionals(app) + make_groups(app, mode);
    return out + "\n" + make_footer(app);
}

std::string HelpFormatter::make_usage(const CLI::App* app, std::string) const {
    const std::string job = app->get_parent() == nullptr ? "JOB" : app->get_name();
    return "Usage: " + std::string(kProgram) + " " + job + " [options] FILE...\n";
}

std::string HelpFormatter::make_subcommands(const CLI::App* app, CLI::AppFormatMode mode) const {
    if (app->get_parent() != nullptr || mode == CLI::AppFormatMode::All) {
        return Formatter::make_subcommands(app, mode);
    }
    return "\nJobs and their codes XYZ (" + std::string(kProgram) +
           " JOB --help lists a job's options):\n" + jobList_;
}

std::string jobList(const JobCommands& commands) {
    std::string out;
    std::string_view group;
    for (const auto& command : commands) {
        const JobInfo& info = command->info();
        if (info.group == nullptr) {
            out += "  " + padded(info.name, kJobNameWidth) + padded(info.codes, kJobCodesWidth) +
                   info.description + "\n";
            continue;
        }
        if (info.group != group) {
            group = info.group;
            out += "\n" + std::string(group) + ":\n";
        }
        // The description up to its colon: what the job does, without how.
        const std::string_view description = info.description;
        out += "  " + padded(info.name, kJobNameWidth + kJobCodesWidth) +
               std::string(description.substr(0, description.find(':'))) + "\n";
    }
    return out;
}

const char* programDescription() {
    return "Writes a changed copy of each FILE as NAME.XYZ (in OUT, or beside FILE): the\n"
           "file read as 16-bit big-endian words, JOB applied to a block of them, XYZ the\n"
           "code of the job and its options. FILE itself is never written.";
}

std::string programFooter() {
    return std::string(kExample) + "\n" + kNumbersNote;
}

const char* numbersNote() {
    return kNumbersNote;
}

std::string partTable() {
    constexpr std::uint64_t kKiB = 1024;
    std::string table;
    std::string line;
    for (const ChipPart& part : chipParts()) {
        const std::uint64_t kib = part.bytes / kKiB;
        const std::string size =
            kib % kKiB == 0 ? std::to_string(kib / kKiB) + " MiB" : std::to_string(kib) + " KiB";
        const std::string entry = std::string(part.name) + " " + size;
        if (!line.empty() && line.size() + 2 + entry.size() > kPartLineWidth) {
            table += "\n" + line + ",";
            line.clear();
        }
        line += (line.empty() ? "  " : ", ") + entry;
    }
    return table + "\n" + line;
}

} // namespace morvane::cli
