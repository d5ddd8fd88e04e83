#pragma once

// The help's layout and its shared texts: the synopsis with the FILEs a job takes, the list of
// jobs with the codes of their results, each job's options (those it takes) and example, the
// notes, wrapped to the width of the terminal (80 columns when the help does not go to one).

#include "cli/commands.h"

#include <CLI/CLI.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace morvane::cli {

inline constexpr std::string_view kProgram = "morvane-cli";
// The help's width when it does not go to a terminal, and the narrowest it is wrapped to.
inline constexpr std::size_t kHelpColumns = 80;
inline constexpr std::size_t kNarrowestHelp = 40;

class HelpFormatter final : public CLI::Formatter {
  public:
    // `jobList`: the lines of the top-level help's list of jobs; `columns`: the width to wrap
    // at.
    HelpFormatter(std::string jobList, std::size_t columns)
        : jobList_(std::move(jobList)), columns_(columns) {}

    std::string make_help(const CLI::App* app, std::string name,
                          CLI::AppFormatMode mode) const override;

  private:
    std::string optionLines(const CLI::App* app) const;

    std::string jobList_;
    std::size_t columns_;
};

// The list of jobs: the word jobs with their codes, then the others under their groups'
// headings; wrapped at `columns`.
std::string jobList(const JobCommands& commands, std::size_t columns);

// `text` wrapped at `columns`: each line of it a paragraph, broken at spaces, its next lines
// indented by `indent`. A line that starts with a space is laid out as written; too long, it is
// broken only after its commas (a list such as the part table).
std::string wrapped(std::string_view text, std::size_t columns, std::size_t indent = 0);

// The top-level help's description and footer.
const char* programDescription();
std::string programFooter();
// The word jobs' notes on numbers, standard input and exit codes.
const char* numbersNote();
// The part numbers and their sizes, as one list.
std::string partTable();

} // namespace morvane::cli
