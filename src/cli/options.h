#pragma once

#include "ops/ops.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace morvane::cli {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFileFailed = 1;
inline constexpr int kExitUsage = 2;

// The name that standard input and standard output go by on the command line.
inline constexpr std::string_view kStandardStream = "-";

// The chip-set jobs; None for the word jobs, which jobCode names.
enum class ChipJob { None, Split, Interleave, Fit };

// What a chip-set job asks for besides the common options.
struct ChipOptions {
    ChipJob job = ChipJob::None;
    std::size_t ways = 2;     // split: chips on the bus
    std::size_t width = 1;    // split, interleave: bytes per chip and bus word
    std::uint64_t size = 0;   // fit: bytes of the result
    std::uint8_t fill = 0xFF; // fit: the bytes after the image
    bool mirror = false;      // fit: repeat the image instead
    bool crop = false;        // fit: cut an image larger than the size
};

// What one invocation asks for, checked and converted.
struct CliOptions {
    std::uint16_t jobCode = 0;
    ops::Operands operands;
    std::uint64_t begin = 0;
    std::optional<std::uint64_t> end;  // from --end or --begin + --length; nothing: the file's end
    std::string outDir;                // empty: each source's own directory
    std::optional<std::string> output; // -o PATH, "-" for standard output
    bool quiet = false;
    bool json = false;
    bool dryRun = false;
    bool noClobber = false;
    std::vector<std::string> files; // interleave: the chips, in bus order
    ChipOptions chip;

    // True when the (only) result goes to standard output: -o -, or FILE - without -o.
    bool resultToStandardOutput() const;
};

// Why a run must not start when standard output is a terminal: binary data there would be
// garbled with the progress line and could upset the terminal. Empty when it may start.
std::string terminalRefusal(const CliOptions& options, bool outputIsTerminal);

// Reads the command line (arguments without the program name). Returns the options, or the exit
// code when there is nothing to run: kExitDone after --help or --version (printed on stdout),
// kExitUsage after a bad command line (explained on stderr).
std::variant<CliOptions, int> parseCommandLine(const std::vector<std::string>& args);

} // namespace morvane::cli
