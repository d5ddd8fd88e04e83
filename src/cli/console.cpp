/*
 * Sends the program's words and result bytes to two streams, with standard output for results and
 * report lines and standard error for messages and the progress line. Console remembers whether a
 * progress line is on screen and how wide it is, so that printLine and message can erase it before
 * they add text of their own. After one failed report line the later ones are dropped, while write
 * passes its failure on to the caller.
 */
#include "cli/console.h"

#include "job/errors.h"

#include <cstdio>

namespace morvane::cli {
namespace {

constexpr std::string_view kProgram = "morvane-cli: ";
// Often enough to look alive, rarely enough to cost nothing.
constexpr std::chrono::milliseconds kRedrawInterval{100};
constexpr std::uint64_t kPercent = 100;
// Carriage return, then erase to the end of the line, where the terminal takes escapes.
constexpr std::string_view kEraseLine = "\r\033[K";

void toStandardError(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// A reader that has gone (head, less quit early) ends the program quietly, as it ends any
// filter; any other failure is the caller's.
void writeStandardOutput(const platform::File& out, std::span<const std::uint8_t> bytes) {
    try {
        platform::writeAll(out, bytes, std::string(kStandardOutputName));
    } catch (const FileError& e) {
        if (platform::meansClosedPipe(e.code)) {
            platform::endForClosedPipe();
        }
        throw;
    }
}

} // namespace

bool printAnswer(std::string_view text) {
    try {
        writeStandardOutput(platform::standardOutput(),
                            {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    } catch (const JobError& e) {
        toStandardError(std::string(kProgram) + std::string(kStandardOutputName) + ": " + e.what() +
                        "\n");
        return false;
    }
    return true;
}

const platform::File& Console::standardOutput() {
    if (!stdout_) {
        // Fetched at the first write and kept, so a Console that writes nothing never asks for the
        // stream.
        stdout_ = platform::standardOutput();
    }
    return *stdout_;
}

void Console::write(std::span<const std::uint8_t> bytes) {
    writeStandardOutput(standardOutput(), bytes);
}

void Console::printLine(std::string_view line) {
    if (outputFailed_) {
        return;
    }
    clearProgress();
    std::string text(line);
    text.push_back('\n');
    try {
        write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    } catch (const JobError& e) {
        // From here on printLine returns at once, so a full disk gives one message and not one per
        // result.
        outputFailed_ = true;
        message(std::string(kStandardOutputName) + ": " + e.what() +
                " (the report of the results is incomplete)");
    }
}

void Console::message(std::string_view text) {
    clearProgress();
    std::string line(kProgram);
    line.append(text);
    line.push_back('\n');
    toStandardError(line);
}

void Console::progress(std::string_view label, std::uint64_t bytesDone,
                       std::optional<std::uint64_t> total) {
    if (!showProgress_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // An update 40 ms after the last draw is dropped, one after 100 ms is drawn. The first draw
    // after clearProgress does not wait, because progressShown_ is false then.
    if (progressShown_ && now - lastDrawn_ < kRedrawInterval) {
        return;
    }
    lastDrawn_ = now;
    progressShown_ = true;
    std::string line(label);
    line.append(": " + std::to_string(bytesDone));
    // A total of 0 is worded like an unknown one, which keeps zero out of the division. The
    // percentage rounds down: 1000 of 3000 bytes gives 100000 / 3000 = 33.
    if (total && *total > 0) {
        line.append(" of " + std::to_string(*total) + " bytes (" +
                    std::to_string(bytesDone * kPercent / *total) + "%)");
    } else {
        line.append(" bytes");
    }
    // Built before shownWidth_ changes, since the blanks must cover the line now on screen. With
    // the new width, a shorter line would leave the tail of the old one behind.
    const std::string erase = eraseLine();
    shownWidth_ = line.size();
    toStandardError(erase + line);
}

std::string Console::eraseLine() const {
    if (escapes_) {
        return std::string(kEraseLine);
    }
    // Built in place: "\r" + std::string(...) + "\r" draws a false -Wrestrict from GCC 12.
    std::string blank(shownWidth_ + 2, ' ');
    // For a shown width of 5 the string is a carriage return, five spaces and a carriage return:
    // back to the start, over the old text, and back again.
    blank.front() = '\r';
    blank.back() = '\r';
    return blank;
}

void Console::clearProgress() {
    if (progressShown_) {
        toStandardError(eraseLine());
        shownWidth_ = 0;
        progressShown_ = false;
    }
}

} // namespace morvane::cli
