#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The window's command line: `morvane [FILE]`, with --help, --version and Qt's own options.

// The window's options are read by one QCommandLineParser description: long options, and short
// ones alone or combined (-hv). Qt's own options (-platform xcb, --style=fusion, -reverse) are
// Qt's, taken out before the program's are read.

// True when the arguments ask only for text (help or version), which needs no display: the
// program then starts Qt without a window system, so that it answers from any terminal.
bool asksOnlyForText(int argc, const char* const* argv);

// Ends the program with the usage status when the command line is bad: an option neither the
// program nor Qt takes, a value given to an option that takes none, more than one FILE, or
// --compact with --workbench. Needs no QCoreApplication, so that a bad command line is refused
// before a display is looked for.
void refuseBadCommandLine(int argc, const char* const* argv);

// What the command line asks of the window.
struct WindowArguments {
    std::optional<QString> file;
    // --compact: the classic form alone; --workbench: the form with the tools around it. Either
    // is remembered for the next start; nothing: as remembered.
    std::optional<bool> compact;
};

// Reads the arguments as Qt left them, as sourceFileArgument does, with the window's layout.
WindowArguments windowArguments(const QStringList& arguments);

// Reads the arguments as Qt left them (its own options taken out). Answers --help (listing
// FILE and the options; --help-all adds Qt's own), --help-all and --version and ends the
// program there, as it does with a usage error; otherwise returns the FILE to open, if one is
// given.
std::optional<QString> sourceFileArgument(const QStringList& arguments);
