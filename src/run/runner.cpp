#include "run/runner.h"

#include "job/block.h"
#include "job/hex.h"
#include "job/job_code.h"
#include "job/loader.h"
#include "job/result_writer.h"
#include "job/source_file.h"
#include "ops/job_table.h"

namespace morvane {
namespace {

constexpr std::uint32_t kLowHalf = 0xFFFF;

class InputLock {
  public:
    explicit InputLock(RunHost& host) : host_(host) { host_.setInputLocked(true); }
    ~InputLock() { host_.setInputLocked(false); }
    InputLock(const InputLock&) = delete;
    InputLock& operator=(const InputLock&) = delete;

  private:
    RunHost& host_;
};

ops::Operands readOperands(RunHost& host, int page) {
    ops::Operands operands;
    switch (page) {
    case ops::kLogic:
        operands.data = static_cast<std::uint16_t>(hexTextValue(host.logicDataText()) & kLowHalf);
        break;
    case ops::kShift:
        operands.shift = static_cast<unsigned>(host.shiftCount());
        break;
    case ops::kReplace:
        host.normaliseReplaceData();
        operands.oldValue = static_cast<std::uint32_t>(hexTextValue(host.replaceOldText()));
        operands.newValue = static_cast<std::uint32_t>(hexTextValue(host.replaceNewText()));
        break;
    default:
        break;
    }
    return operands;
}

} // namespace

std::optional<std::string> runJob(RunHost& host) {
    const std::string source = host.sourcePath();
    ProgressSink& progress = host.progress();
    InputLock lock(host);

    // The window takes only files that end (no FIFO, no character device), and the source is
    // closed again before the job runs.
    std::optional<FileIdentity> sourceIdentity;
    WordImage image = [&] {
        SourceFile file = SourceFile::open(source, SourcePolicy::FilesOnly);
        sourceIdentity = file.identity();
        return loadImage(file, progress);
    }();

    const int page = host.pageIndex();
    const Block block = blockFromTexts(host.beginText(), host.endText(), image.wordCount());
    progress.setPosition(0);
    progress.setMaximum(static_cast<std::int64_t>(block.size()) - 1);

    // A page without a job (none the window offers) writes the image as loaded.
    int option = 0;
    if (page >= 0 && page < ops::kPageCount) {
        const ops::Operands operands = readOperands(host, page);
        option = ops::optionCode(page, host.optionIndex(page), host.modeIndex(page));
        if (const ops::JobEntry* job = ops::findJob(jobCode(page, option))) {
            job->run(image.bytes(), block, operands, progress);
        }
    }

    const std::optional<std::string> targetDir = host.chooseTargetDirectory();
    if (!targetDir) {
        return std::nullopt;
    }
    const std::string result = resultPath(source, *targetDir, jobCode(page, option));
    writeResult(result, image.bytes(), sourceIdentity);
    host.reportDone(result);
    return result;
}

} // namespace morvane
