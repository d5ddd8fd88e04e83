/*
 * Lays out the help and wraps it to a width in columns. make_help builds one page in a fixed
 * order: usage, description, the jobs on the top-level page only, arguments, options and footer.
 * The lines of the jobs come from jobList, which runs beforehand, as the formatter only inserts
 * the text it was constructed with. wrappedLine does the breaking of a single line, and wrapped
 * splits a longer text at its line breaks and picks the rule for each line.
 */
#include "cli/help.h"

#include "job/chip_parts.h"

#include <algorithm>

namespace morvane::cli {
namespace {

constexpr const char* kNumbersNote =
    "Numbers: --begin, --end, --length, --data, --old and --new are hexadecimal, with or "
    "without 0x; there is no decimal form. --bits is decimal. Options common to all jobs "
    "may also stand before the job name.\n"
    "FILE - reads standard input; its result goes to standard output unless -o names one.\n"
    "Exit codes: 0 every FILE done or skipped, 1 some FILE failed, 2 bad command line (or a "
    "result for standard output while that is a terminal), 128+N ended by signal N (130: "
    "Ctrl-C).";

constexpr const char* kExample =
    "Example:\n"
    "  morvane-cli swap --long --out converted rom.bin   writes converted/rom.bin.101\n";

// Width of the job names and of their codes in the list of jobs.
constexpr std::size_t kJobNameWidth = 10;
constexpr std::size_t kJobCodesWidth = 10;
// An option's description starts in this column, or on a line of its own below a longer name.
constexpr std::size_t kOptionColumn = 24;
constexpr std::size_t kOptionIndent = 2;
// What parts an example's command from its note ("writes rom.bin.101").
constexpr std::string_view kNoteGap = "   ";

std::string padded(std::string text, std::size_t width) {
    // At least one space follows the text even when it fills the width: a name of 10 letters
    // padded to 10 takes 11 columns, so it cannot run into the next column.
    text.resize(std::max(width, text.size() + 1), ' ');
    return text;
}

// One line of text wrapped: at spaces, or (`atCommas`) only after commas. `used`: the columns
// its first line starts after.
std::string wrappedLine(std::string_view line, std::size_t columns, std::size_t indent,
                        bool atCommas, std::size_t used = 0) {
    std::string out;
    std::string_view rest = line;
    while (!rest.empty()) {
        // A prefix wider than the page leaves no room. Without the comparison the unsigned
        // subtraction would wrap round to a huge width and nothing would be broken.
        const std::size_t room = columns > used ? columns - used : 0;
        if (rest.size() <= room) {
            out += rest;
            break;
        }
        // The last break that fits; the first one past it when none does.
        const std::string_view breakAt = atCommas ? ", " : " ";
        // The window is one character longer than the room, since the space at a break is not
        // printed. With room for 10, a space at position 10 still leaves ten characters on the
        // line; in comma mode the comma may stand at position 9 at the latest, and it is kept as
        // the tenth.
        std::size_t cut = rest.substr(0, room + 1).rfind(breakAt);
        if (cut == std::string_view::npos || cut == 0) {
            // A break at position 0 would put out an empty line, so the search starts at 1. A word
            // longer than the room is therefore not split but runs over the edge.
            cut = rest.find(breakAt, 1);
        }
        if (cut == std::string_view::npos) {
            out += rest;
            break;
        }
        const std::size_t kept = atCommas ? cut + 1 : cut; // the comma stays on its line
        out += rest.substr(0, kept);
        out.push_back('\n');
        out.append(indent, ' ');
        // The prefix counts for the first line only; later lines start after the indent.
        used = indent;
        // The cut is at least 1 here, so the rest gets shorter in each round and the loop ends.
        rest = rest.substr(cut + breakAt.size());
        while (!atCommas && rest.starts_with(' ')) {
            rest.remove_prefix(1);
        }
    }
    return out;
}

// "-o, --output PATH"; the FILEs as "FILE...".
std::string optionNames(const CLI::Option* option) {
    if (option->get_positional()) {
        // A positional is shown by its type name, with the dots when it takes more than one item.
        return option->get_type_name() + (option->get_items_expected_max() > 1 ? "..." : "");
    }
    std::string names;
    for (const std::string& name : option->get_snames()) {
        names.append(names.empty() ? "-" : ", -").append(name);
    }
    for (const std::string& name : option->get_lnames()) {
        names.append(names.empty() ? "--" : ", --").append(name);
    }
    const std::string type = option->get_type_name();
    return type.empty() ? names : names + " " + type;
}

} // namespace

std::string wrapped(std::string_view text, std::size_t columns, std::size_t indent) {
    std::string out;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // On the last line end is npos, and substr then takes all that is left.
        const std::string_view line = text.substr(0, end);
        // An example too wide for its note: the note on a line of its own, below.
        const std::size_t gap = line.find(kNoteGap);
        // Holds for an indented line that is too wide, has a gap of three spaces and contains no
        // comma list. The command stays on its line and the note moves below it, five spaces in:
        // the gap's three and two more.
        if (line.starts_with(' ') && line.size() > columns && gap != std::string_view::npos &&
            line.find(", ") == std::string_view::npos) {
            out += std::string(line.substr(0, gap)) + "\n" + std::string(kNoteGap.size() + 2, ' ') +
                   std::string(line.substr(line.find_first_not_of(' ', gap)));
        } else {
            // An indented line breaks after commas and goes on at column 2, whatever indent the
            // caller asked for; other lines break at spaces and use the caller's indent.
            out += wrappedLine(line, columns, line.starts_with(' ') ? 2 : indent,
                               line.starts_with(' '));
        }
        if (end == std::string_view::npos) {
            break;
        }
        out += '\n';
        text.remove_prefix(end + 1);
    }
    return out;
}

std::string HelpFormatter::optionLines(const CLI::App* app) const {
    std::string out;
    for (const CLI::Option* option : app->get_options()) {
        if (option->get_group().empty() || option->get_positional()) {
            continue; // hidden: accepted, but of no use to this job
        }
        const std::string names = std::string(kOptionIndent, ' ') + optionNames(option);
        const std::string& description = option->get_description();
        // The names include their indent. At 23 columns one space is left before the description;
        // at 24 none is, so the description moves to the next line.
        if (names.size() + 1 > kOptionColumn) {
            out += names + "\n" + std::string(kOptionColumn, ' ');
        } else {
            out += padded(names, kOptionColumn);
        }
        // Both branches above leave the text at the description's column, so that many columns
        // count as used on the first line.
        out += wrappedLine(description, columns_, kOptionColumn, false, kOptionColumn) + "\n";
    }
    return out;
}

std::string HelpFormatter::make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const {
    // An app without a parent is the program itself; one with a parent is a job and is shown under
    // its own name.
    const bool top = app->get_parent() == nullptr;
    const std::string job = top ? "JOB" : app->get_name();
    std::string out = "Usage: " + std::string(kProgram) + " " + job + " [options] FILE...\n\n";
    out += wrapped(app->get_description(), columns_) + "\n";
    if (top) {
        out += "\nJobs and their codes XYZ (" + std::string(kProgram) +
               " help JOB lists a job's options):\n" + jobList_;
    }
    for (const CLI::Option* option : app->get_options()) {
        if (option->get_positional()) {
            const std::string names = std::string(kOptionIndent, ' ') + optionNames(option);
            out += "\nArguments:\n" + padded(names, kOptionColumn) +
                   wrappedLine(option->get_description(), columns_, kOptionColumn, false,
                               kOptionColumn) +
                   "\n";
        }
    }
    out += "\nOptions:\n" + optionLines(app);
    const std::string footer = app->get_footer();
    return footer.empty() ? out : out + "\n" + wrapped(footer, columns_) + "\n";
}

std::string jobList(const JobCommands& commands, std::size_t columns) {
    std::string out;
    std::string_view group;
    for (const auto& command : commands) {
        const JobInfo& info = command->info();
        // A job without a group shows its codes and gets no heading.
        if (info.group == nullptr) {
            const std::string line =
                "  " + padded(info.name, kJobNameWidth) + padded(info.codes, kJobCodesWidth);
            out += line + wrappedLine(info.description, columns, line.size(), false, line.size()) +
                   "\n";
            continue;
        }
        // Compares the text of the group with that of the last grouped job. Jobs of one group must
        // stand next to each other in the commands, or the heading is printed again.
        if (info.group != group) {
            group = info.group;
            out += "\n" + std::string(group) + ":\n";
        }
        // The description up to its colon: what the job does, without how.
        const std::string_view description = info.description;
        // The name takes the room of both columns, 10 + 10, so that after the indent of 2 these
        // descriptions start in column 22 like those of the jobs with codes. A description without
        // a colon is kept whole.
        const std::string line = "  " + padded(info.name, kJobNameWidth + kJobCodesWidth);
        out += line +
               wrappedLine(description.substr(0, description.find(':')), columns, line.size(),
                           false, line.size()) +
               "\n";
    }
    return out;
}

const char* programDescription() {
    return "Writes a changed copy of each FILE as NAME.XYZ (in OUT, or beside FILE): the file "
           "read as 16-bit big-endian words, JOB applied to a block of them, XYZ the code of "
           "the job and its options; or splits, fits, converts, sums or judges images as the "
           "jobs below say. FILE itself is never written.";
}

std::string programFooter() {
    return std::string(kExample) + "\n" + kNumbersNote;
}

const char* numbersNote() {
    return kNumbersNote;
}

std::string partTable() {
    constexpr std::uint64_t kKiB = 1024;
    std::string line;
    for (const ChipPart& part : chipParts()) {
        const std::uint64_t kib = part.bytes / kKiB;
        // Only whole mebibytes are given in MiB: 2048 KiB becomes 2 MiB, while 512 and 1536 stay
        // in KiB.
        const std::string size =
            kib % kKiB == 0 ? std::to_string(kib / kKiB) + " MiB" : std::to_string(kib) + " KiB";
        // The two leading spaces and the ", " are what wrapped looks for when it breaks a list
        // after its commas only.
        line += (line.empty() ? "  " : ", ") + std::string(part.name) + " " + size;
    }
    return line;
}

} // namespace morvane::cli
