#include "cli/cli_host.h"

#include "job/paths.h"

#include <filesystem>
#include <iostream>

namespace morvane::cli {
namespace {

// The largest End a hex text can give: the block then runs to the end of the words loaded
// (within the first 4 GiB, the reach of a 32-bit offset).
constexpr const char* kWholeFileEnd = "FFFFFFFF";
constexpr int kFullPercent = 100;

} // namespace

TerminalProgress::~TerminalProgress() {
    clear();
}

void TerminalProgress::clear() {
    if (shown_) {
        std::cerr << "\r\033[K" << std::flush;
        shown_ = false;
    }
}

void TerminalProgress::setMaximum(std::int64_t maximum) {
    maximum_ = maximum;
    shownPercent_ = -1;
}

void TerminalProgress::setPosition(std::int64_t position) {
    if (!enabled_) {
        return;
    }
    const int percent = maximum_ <= 0 ? kFullPercent
                                      : static_cast<int>(std::min<std::int64_t>(
                                            position * kFullPercent / maximum_, kFullPercent));
    if (percent != shownPercent_) {
        shownPercent_ = percent;
        shown_ = true;
        std::cerr << '\r' << label_ << ": " << percent << '%' << std::flush;
    }
}

CliHost::CliHost(const CliJob& job, std::string file, bool showProgress)
    : job_(job), file_(std::move(file)), progress_(file_, showProgress && !job.quiet) {}

std::string CliHost::endText() {
    return job_.end.empty() ? kWholeFileEnd : job_.end;
}

std::optional<std::string> CliHost::chooseTargetDirectory() {
    const std::string dir = job_.outDir.empty() ? directoryPart(file_) : job_.outDir;
    // A directory that cannot be made shows as the write's own error.
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    return dir;
}

void CliHost::reportDone(const std::string& resultPath) {
    progress_.clear();
    if (!job_.quiet) {
        std::cout << resultPath << '\n' << std::flush;
    }
}

} // namespace morvane::cli
