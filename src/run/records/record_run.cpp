/*
 * Gathers what a run needs before it executes: the sources as the job reads them, the job's
 * offsets moved onto the image, and the forms its results are written in. addSource() comes first,
 * since setJob() works from the first source's base and the sum of the image sizes. forms() comes
 * last, because the place and format of the results follow from the stored job and the names
 * given.
 */
#include "run/records/record_run.h"

#include "io/paths.h"
#include "ops/records/style.h"
#include "run/records/record_sink.h"
#include "run/results.h"

#include <algorithm>
#include <variant>

namespace morvane::run {

bool readsStraight(const JobSpec& job) {
    return readsOnceInOrder(job) && !takesAllSources(job);
}

RecordRun::RecordRun(const RecordChoices& choices, bool straight)
    : choices_(choices), straight_(straight) {}

void RecordRun::addSource(SourceFile& source) {
    images_.push_back(std::make_unique<ImageSource>(source, choices_, straight_));
    // This may point into the ImageSource itself, which the unique_ptr keeps in place while
    // images_ grows.
    files_.push_back(&images_.back()->file());
    imageBytes_ += images_.back()->imageBytes().value_or(0);
}

void RecordRun::setJob(const JobSpec& job, JobOffsets offsets) {
    job_ = offsets == JobOffsets::Addresses ? atOrigin(job, base()) : job;
    if (auto* convert = std::get_if<ConvertJob>(&job_)) {
        // Its extension names the width of the highest address, known only now.
        const std::uint64_t part = std::min(convert->image.end.value_or(imageBytes_), imageBytes_) -
                                   std::min(convert->image.begin, imageBytes_);
        // An empty part counts as one byte, so its last address is its first; base 0x8000, begin
        // 0x10 and 0x20 bytes give 0x802F.
        convert->lastAddress = base() + convert->image.begin + std::max<std::uint64_t>(part, 1) - 1;
    }
}

void RecordRun::nameResults(std::span<const std::string> resultPaths) {
    named_.reset();
    for (std::size_t k = 0; k < resultPaths.size(); ++k) {
        const std::optional<ImageFormat> promised = formatOfFileName(resultPaths[k]);
        // One name without a promise, or two that differ, drop the names' say altogether: out.bin
        // beside fw.s19 leaves named_ empty.
        if (!promised || (k > 0 && promised != named_)) {
            named_.reset();
            return;
        }
        named_ = promised;
    }
}

ImageFormat RecordRun::resultFormat() const {
    return choices_.to.value_or(named_.value_or(morvane::resultFormat(job_, sourceFormat())));
}

bool RecordRun::usesRecords() const {
    return records().has_value() || isRecordFormat(resultFormat());
}

Forms RecordRun::forms(std::span<const std::string> resultPaths) const {
    Forms forms;
    forms.from = images_.front()->decoder();
    const ImageFormat to = resultFormat();
    if (!isRecordFormat(to)) {
        return forms;
    }
    const ResultPlace place = resultPlace(job_, base(), imageBytes_);
    std::shared_ptr<const std::vector<ops::AddressRange>> keep;
    if (choices_.keepHoles && records()) {
        keep = std::make_shared<const std::vector<ops::AddressRange>>(records()->ranges);
    }
    std::vector<RecordEncoder::Result> plans;
    for (const std::string& path : resultPaths) {
        ops::HexPlanInput input;
        // Counting at least one byte keeps an empty result at origin 0 from wrapping round to the
        // largest address.
        input.highestAddress = place.origin + std::max<std::uint64_t>(place.bytes, 1) - 1;
        if (records()) {
            input.start = records()->facts.start;
        }
        input.defaultHeader = path.empty() || path == kStandardStream
                                  ? std::string(kStandardStream)
                                  : std::string(fileNamePart(path));
        plans.push_back({ops::planHexRecords(to, choices_.write, input), place.origin, keep});
    }
    forms.to = std::make_shared<RecordEncoder>(std::move(plans));
    return forms;
}

} // namespace morvane::run
