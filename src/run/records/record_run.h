#pragma once

// The record-file side of a run, for every face: the sources read as the job reads them (a
// binary as it is, a record file laid out flat, or checked and decoded straight into a job that
// reads its image once in order), the job with its offsets taken as addresses of the image, the
// format of the results, and the encoder that writes them in it.
//
// How a host uses it, per run:
//   RecordRun records(choices, readsStraight(job));
//   for (SourceFile& source : sources) records.addSource(source); // HexError, SpoolError
//   records.setJob(job);
//   ... name the results after records.job() ...
//   RunReport report = execute(records.job(), records.sources(), sinks, callbacks,
//                              records.forms(resultPaths));           // InvalidHexChoice

#include "io/source_file.h"
#include "job/image_format.h"
#include "job/job_value.h"
#include "run/records/forms.h"
#include "run/records/image_source.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace morvane::run {

// Whether a run of `job` takes its one source's records straight from their text, when they
// come in order (a job that reads its image once in order, one source a run).
bool readsStraight(const JobSpec& job);

// What a job's offsets are: addresses of the records (the command line's --begin/--end), or
// offsets of the flat image (the window, whose End is the image's size).
enum class JobOffsets { Addresses, Image };

class RecordRun {
  public:
    // `choices`: how sources are read and results written (nothing chosen: from the content, and
    // as resultFormat says); `straight`: readsStraight of the job.
    explicit RecordRun(const RecordChoices& choices, bool straight = false);
    RecordRun(const RecordRun&) = delete;
    RecordRun& operator=(const RecordRun&) = delete;

    // Reads the run's next source. Throws ops::HexError for a bad record file, SpoolError when
    // its flat image cannot be made, JobError for a read that fails.
    void addSource(SourceFile& source);
    // The job, once every source is read.
    void setJob(const JobSpec& job, JobOffsets offsets = JobOffsets::Addresses);

    // What the job reads, one per source added.
    std::span<SourceFile* const> sources() const { return files_; }
    // The job as it runs: its offsets those of the first source's image (an address below its
    // base: the image's start), and convert's last address that of its part.
    const JobSpec& job() const { return job_; }
    // The bytes of the sources' images together.
    std::uint64_t imageBytes() const { return imageBytes_; }
    // The first source's format, its image's base address and what its records held.
    ImageFormat sourceFormat() const { return images_.front()->format(); }
    std::uint64_t base() const { return images_.front()->base(); }
    const std::optional<ops::FlatImage>& records() const { return images_.front()->records(); }
    // Names the results, before forms(): a name whose extension promises a format (out.bin,
    // fw.s19) gives the results that format, when they all promise the same one.
    void nameResults(std::span<const std::string> resultPaths);
    // The results' format: the one chosen, else the one their names promise, else the job's
    // rule for the first source's.
    ImageFormat resultFormat() const;
    // Whether a record format is read or written.
    bool usesRecords() const;

    // The forms execute() takes: the decoder of a record text read straight, and an encoder for
    // results in a record format, result k's header defaulting to the file name of
    // resultPaths[k] ("-" for standard output or none named). Throws ops::InvalidHexChoice for
    // write choices the results cannot meet.
    Forms forms(std::span<const std::string> resultPaths) const;

  private:
    RecordChoices choices_;
    bool straight_;
    JobSpec job_;
    std::vector<std::unique_ptr<ImageSource>> images_;
    std::vector<SourceFile*> files_;
    std::uint64_t imageBytes_ = 0;
    std::optional<ImageFormat> named_; // what the results' names promise
};

} // namespace morvane::run
