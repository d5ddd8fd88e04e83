#pragma once

// Runs the built morvane-cli with its output captured, on either platform: through the shell on
// POSIX (so that a POSIX test can add a limit or a redirection), through CreateProcessW on
// Windows.

#include "test_support.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include "windows_test_support.h"
#else
#include <sys/wait.h>
#endif

namespace morvane::testing_support {

struct CliResult {
    int exitCode;
    std::string out;
    std::string err;
};

inline std::string slurp(const std::string& path) {
    const Bytes bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

#ifdef _WIN32

inline CliResult runCli(const std::vector<std::string>& args,
                        const std::optional<std::string>& stdinPath = std::nullopt) {
    const TempDir scratch;
    const windows_testing::RunResult r = windows_testing::run(
        MORVANE_CLI_PATH, args, std::filesystem::current_path().string(), scratch.str(), stdinPath);
    // Standard error is text, which Windows writes with CRLF line ends: compared with "\n" as
    // on Linux.
    std::string err;
    for (std::size_t i = 0; i < r.err.size(); ++i) {
        if (!(r.err[i] == '\r' && i + 1 < r.err.size() && r.err[i + 1] == '\n')) {
            err += r.err[i];
        }
    }
    return {static_cast<int>(r.exitCode), r.out, err};
}

#else

// A word for the shell, taken literally.
inline std::string shellQuoted(const std::string& word) {
    std::string quoted = "'";
    for (const char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// `shellPrefix` runs first in the same shell ("ulimit -f 16; "); `stdoutTarget` replaces the
// captured standard output (e.g. "/dev/full").
inline CliResult runCliShell(const std::vector<std::string>& args,
                             const std::optional<std::string>& stdinPath,
                             const std::string& shellPrefix,
                             const std::optional<std::string>& stdoutTarget = std::nullopt) {
    const TempDir scratch;
    std::string command = shellPrefix + shellQuoted(MORVANE_CLI_PATH);
    for (const std::string& arg : args) {
        command.append(" ").append(shellQuoted(arg));
    }
    command.append(" <").append(shellQuoted(stdinPath.value_or("/dev/null")));
    command.append(" >").append(shellQuoted(stdoutTarget.value_or(scratch / "stdout")));
    command.append(" 2>").append(shellQuoted(scratch / "stderr"));
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(scratch / "stdout"),
            slurp(scratch / "stderr")};
}

inline CliResult runCli(const std::vector<std::string>& args,
                        const std::optional<std::string>& stdinPath = std::nullopt) {
    return runCliShell(args, stdinPath, "");
}

#endif

} // namespace morvane::testing_support
