// morvane-cli: runs one Morvane job on each file given and writes OUT/NAME.XYZ.

#include "cli/console.h"
#include "cli/options.h"
#include "cli/run_files.h"
#include "io/platform.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <variant>

int main(int argc, char** argv) {
#ifdef SIGXFSZ
    // A file-size limit must end a write with "Disk full", not end the process.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    namespace cli = morvane::cli;
    namespace platform = morvane::platform;
    // A closed pipe (a reader such as head that has read enough) ends the program quietly, as it
    // ends any filter, by SIGPIPE on POSIX also when the caller ignored it: the write that meets
    // it fails instead, and the program ends after removing its hidden temporaries (a spool of
    // standard input, say).
    platform::holdClosedPipeSignal();
    // Ctrl-C, SIGTERM, SIGHUP: no hidden temporary stays behind.
    platform::removeTemporariesOnTermination();
    const bool escapes = platform::prepareConsole();
    std::vector<std::string> args = platform::utf8Arguments(argc, argv);
    if (!args.empty()) {
        args.erase(args.begin()); // the program's own name
    }
    try {
        const std::variant<cli::CliOptions, int> parsed = cli::parseCommandLine(args);
        if (const int* exitCode = std::get_if<int>(&parsed)) {
            return *exitCode;
        }
        const cli::CliOptions& options = std::get<cli::CliOptions>(parsed);
        const std::string refusal =
            cli::terminalRefusal(options, platform::isTerminal(platform::StdStream::Output));
        if (!refusal.empty()) {
            std::fprintf(stderr, "morvane-cli: %s\n", refusal.c_str());
            return cli::kExitUsage;
        }
        cli::Console console(!options.quiet && platform::isTerminal(platform::StdStream::Error),
                             escapes);
        return cli::runFiles(options, console);
    } catch (const std::exception& e) {
        // Caught, so that results not yet committed are discarded on the way out.
        std::fprintf(stderr, "morvane-cli: %s\n", e.what());
        return cli::kExitFileFailed;
    }
}
