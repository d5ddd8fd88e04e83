#pragma once

#include "run/runner.h"

#include <cstdio>
#include <string>

namespace morvane::cli {

// What the command line chose for every file of one invocation.
struct CliJob {
    int page = 0;
    int optionIndex = 0;
    int modeIndex = 0;
    std::string begin = "0";
    std::string end; // empty: the whole file
    std::string data = "0";
    std::string oldData = "0";
    std::string newData = "0";
    int shiftCount = 1;
    std::string outDir; // empty: each source's own directory
    bool quiet = false;
};

// A progress line on stderr, rewritten in place; silent when stderr is not a terminal.
class TerminalProgress final : public ProgressSink {
  public:
    TerminalProgress(std::string label, bool enabled)
        : label_(std::move(label)), enabled_(enabled) {}
    ~TerminalProgress() override;
    void setMaximum(std::int64_t maximum) override;
    void setPosition(std::int64_t position) override;
    // Removes the line, so that the next output starts on a clean line.
    void clear();

  private:
    std::string label_;
    bool enabled_;
    std::int64_t maximum_ = 0;
    int shownPercent_ = -1;
    bool shown_ = false;
};

// Runs one job on one file without a window: the options come from the command line, the
// directory from --out (created when missing), and the result path goes to stdout.
class CliHost final : public RunHost {
  public:
    CliHost(const CliJob& job, std::string file, bool showProgress);

    std::string sourcePath() override { return file_; }
    std::string beginText() override { return job_.begin; }
    std::string endText() override;
    int pageIndex() override { return job_.page; }
    int optionIndex(int) override { return job_.optionIndex; }
    int modeIndex(int) override { return job_.modeIndex; }
    std::string logicDataText() override { return job_.data; }
    int shiftCount() override { return job_.shiftCount; }
    void normaliseReplaceData() override {}
    std::string replaceOldText() override { return job_.oldData; }
    std::string replaceNewText() override { return job_.newData; }
    void setInputLocked(bool) override {}
    ProgressSink& progress() override { return progress_; }
    std::optional<std::string> chooseTargetDirectory() override;
    void reportDone(const std::string& resultPath) override;
    void clearProgress() { progress_.clear(); }

  private:
    const CliJob& job_;
    std::string file_;
    TerminalProgress progress_;
};

} // namespace morvane::cli
