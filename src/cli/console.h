#pragma once

#include "cli/stream_names.h"
#include "io/byte_sink.h"
#include "io/platform.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvane::cli {

// Prints `text` (the help, the version, a listing) on standard output; false when it could not
// be written, which is said on standard error.
bool printAnswer(std::string_view text);

// The program's two streams: reports (result paths, JSON lines) and results written with -o -
// go to standard output; messages and the progress line to standard error.
class Console final : public ByteSink {
  public:
    // `showProgress`: draw the progress line (standard error is a terminal and not --quiet).
    // `escapes`: standard error takes terminal escapes; without them the line is blanked with
    // spaces.
    explicit Console(bool showProgress, bool escapes = true)
        : showProgress_(showProgress), escapes_(escapes) {}

    // A line on standard output. A failed write (a full disk, a closed pipe) is reported once on
    // standard error and remembered, so that the exit code says the report was lost.
    void printLine(std::string_view line);
    bool outputFailed() const { return outputFailed_; }

    // Result bytes on standard output (-o -); throws JobError when they cannot be written.
    void write(std::span<const std::uint8_t> bytes) override;

    // "morvane-cli: TEXT" on standard error.
    void message(std::string_view text);

    // The progress line of one file in bytes done, rewritten in place and at most a few times a
    // second.
    void progress(std::string_view label, std::uint64_t bytesDone,
                  std::optional<std::uint64_t> total);
    void clearProgress();

  private:
    const platform::File& standardOutput();
    // What takes the cursor back to the start of a blank progress line.
    std::string eraseLine() const;

    bool showProgress_;
    bool escapes_;
    std::size_t shownWidth_ = 0;
    bool outputFailed_ = false;
    bool progressShown_ = false;
    std::chrono::steady_clock::time_point lastDrawn_;
    std::optional<platform::File> stdout_;
};

} // namespace morvane::cli
