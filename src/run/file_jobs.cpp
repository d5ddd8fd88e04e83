/*
 * Takes a file job from its request to published results. plan opens the sources, reads them
 * through a RecordRun, settles the job at their addresses and names the results. fileJobResults
 * stops there, while runFileJob goes on to open a ResultSet, execute the job into its sinks and
 * commit the set. Results take their names only at the commit, so an exception before it publishes
 * nothing. A batch can call prepareFileJobs first, so that its runs share one loaded DAT
 * collection.
 */
#include "run/file_jobs.h"

#include "io/digest.h"
#include "io/paths.h"
#include "io/result_file.h"
#include "io/source_file.h"
#include "run/execute.h"
#include "run/identify/dat_collection.h"
#include "run/records/record_run.h"
#include "run/result_names.h"

#include <memory>

namespace morvane::run {
namespace {

// Standard output, which these runs never name.
class NoOutput final : public ByteSink {
  public:
    void write(std::span<const std::uint8_t>) override {}
};

// Passes a result's bytes on (nowhere in a dry run) and digests them.
class DigestingSink final : public ByteSink {
  public:
    // `next` is not owned and must outlive this sink; nullptr means digest only.
    explicit DigestingSink(ByteSink* next) : next_(next) {}
    void write(std::span<const std::uint8_t> bytes) override {
        digest.update(bytes);
        if (next_ != nullptr) {
            next_->write(bytes);
        }
    }
    ResultDigest digest;

  private:
    ByteSink* next_;
};

} // namespace

namespace {

// The sources open and read through the record layer, the job at their addresses and the
// results named.
struct Planned {
    // Declared before `records`, so that the files are destroyed after the object that was given
    // them.
    std::vector<SourceFile> files;
    std::unique_ptr<RecordRun> records;
    std::vector<std::string> results;
};

// The names the request gives its results: in its directory (none: beside the sources), after
// its output name where it has one.
ResultNaming namingOf(const FileJobRequest& request) {
    ResultNaming naming;
    naming.outDir = request.directory;
    if (!request.output.empty()) {
        // With directory "out" and output "a.bin" the name is "a.bin" inside "out"; without a
        // directory the output is taken as it stands. An empty output leaves `naming.output`
        // unset, and the job's own rules name the results.
        naming.output = request.directory.empty()
                            ? request.output
                            : request.directory + kPathSeparator + request.output;
    }
    return naming;
}

std::unique_ptr<Planned> plan(const FileJobRequest& request) {
    auto planned = std::make_unique<Planned>();
    planned->files.reserve(request.sources.size());
    for (const std::string& path : request.sources) {
        planned->files.push_back(SourceFile::open(path, SourcePolicy::FilesOnly));
    }
    planned->records = std::make_unique<RecordRun>(request.choices, readsStraight(request.job));
    // Handed over in a second loop, once the vector has stopped growing, so the files' addresses
    // hold from here on.
    for (SourceFile& file : planned->files) {
        planned->records->addSource(file);
    }
    // A copy, because the request is const while naming and DAT loading below change the job.
    JobSpec asked = request.job;
    const ResultNaming naming = namingOf(request);
    if (!naming.output) {
        foreseeResultNames(asked, request.sources);
    }
    // A result named after its DAT entry is known once the file is identified.
    if (auto* identify = std::get_if<IdentifyJob>(&asked);
        identify != nullptr && identify->nameFromDat && !identify->loaded) {
        // Does nothing for a batch prepared beforehand: `loaded` is set then and the DATs are not
        // read again.
        prepareFileJobs(asked, request.sources, request.cancelled);
    }
    planned->records->setJob(asked);
    // From here on the job is the one the record layer gives back, not `asked`, so names and run
    // agree on the addresses.
    const JobSpec& job = planned->records->job();
    for (std::size_t k = 0; k < resultCount(job); ++k) {
        planned->results.push_back(resultTarget(job, request.sources, k, naming));
        if (planned->results.back().empty()) {
            throw JobError("the result needs a name");
        }
    }
    // A name whose extension promises a format (out.hex) gives the results that format.
    planned->records->nameResults(planned->results);
    return planned;
}

} // namespace

// Leaves other jobs and an already loaded collection alone, so it may be called twice.
void prepareFileJobs(JobSpec& job, const std::vector<std::string>& files,
                     const std::atomic<bool>* cancelled) {
    auto* identify = std::get_if<IdentifyJob>(&job);
    if (identify == nullptr || identify->loaded) {
        return;
    }
    std::shared_ptr<DatCollection> dats = DatCollection::load(identify->dats, cancelled);
    // A collection with detectors but no ROM entries is still accepted; it fails only when both
    // are absent.
    if (dats->index().romCount() == 0 && dats->index().detectors().empty()) {
        throw JobError("no DAT could be read: there is nothing to identify against");
    }
    // A single file is left to its own run, unless its name depends on the answer.
    if (files.size() > 1 || identify->nameFromDat) {
        dats->identifyAhead(files);
    }
    // Set last, so a throw above leaves the job unprepared rather than half prepared.
    identify->loaded = std::move(dats);
}

std::vector<std::string> fileJobResults(const FileJobRequest& request) {
    // The names are copied out before the temporary plan closes its sources.
    return plan(request)->results;
}

// Works from the request alone and opens nothing. Unlike plan, it passes an empty name on instead
// of throwing.
std::vector<std::string> namedResults(const FileJobRequest& request) {
    const ResultNaming naming = namingOf(request);
    std::vector<std::string> names;
    for (std::size_t k = 0; k < resultCount(request.job); ++k) {
        names.push_back(resultTarget(request.job, request.sources, k, naming));
    }
    return names;
}

FileJobOutcome runFileJob(const FileJobRequest& request, const RunCallbacks& callbacks,
                          ResultRegistry& registry) {
    const bool dryRun = request.directory.empty();
    const std::unique_ptr<Planned> planned = plan(request);
    std::vector<SourceFile>& files = planned->files;
    const RecordRun& records = *planned->records;
    // The request must have at least one source.
    const std::string& first = request.sources.front();
    FileJobOutcome outcome;
    outcome.job = records.job();
    outcome.results = planned->results;
    const std::size_t count = outcome.results.size();
    const Forms forms = records.forms(outcome.results);
    outcome.usesRecords = records.usesRecords();
    outcome.from = records.sourceFormat();
    outcome.to = records.resultFormat();
    outcome.base = records.base();
    outcome.records = records.records();

    // In a dry run these stay nullptr and the job runs without writing.
    std::vector<ByteSink*> sinks(count, nullptr);
    std::unique_ptr<ResultSet> results;
    NoOutput none;
    if (!dryRun) {
        std::vector<const SourceFile*> sources;
        for (const SourceFile& file : files) {
            sources.push_back(&file);
        }
        results =
            std::make_unique<ResultSet>(outcome.results, sources, request.clobber, registry, none);
        // Checked before the job runs, so a skipped request costs no processing.
        if (!results->open()) {
            outcome.status = FileJobOutcome::Status::Skipped;
            for (std::size_t k = 0; k < count; ++k) {
                outcome.existed.push_back(results->taken(k));
            }
            return outcome;
        }
        const std::span<ByteSink* const> opened = results->sinks();
        // Copied, so that digesting sinks can replace the entries below while the ResultSet keeps
        // its own.
        sinks.assign(opened.begin(), opened.end());
    }
    std::vector<std::unique_ptr<DigestingSink>> digests;
    if (request.digests) {
        for (ByteSink*& sink : sinks) {
            // Wraps a nullptr sink as well, so a dry run also yields digests. They sit behind the
            // encoding, so they cover the result's final bytes. Each is held by pointer, as its
            // address must survive the vector's growth.
            digests.push_back(std::make_unique<DigestingSink>(sink));
            sink = digests.back().get();
        }
    }
    outcome.report = execute(outcome.job, records.sources(), sinks, callbacks, forms);
    for (const std::unique_ptr<DigestingSink>& digest : digests) {
        outcome.crc32.push_back(digest->digest.crc32Hex());
        outcome.sha256.push_back(digest->digest.sha256Hex());
    }
    if (dryRun) {
        return outcome;
    }
    // The last look at the flag: a cancel that comes later no longer stops the commit.
    if (request.cancelled != nullptr && *request.cancelled) {
        throw JobError("cancelled");
    }
    results->produced(first);
    const std::vector<ResultFile*> set = results->files();
    if (!set.empty()) {
        const SetErrors errors = commitSets(std::span(&set, 1));
        registry.clearWaiting();
        for (const std::optional<CommitProblem>& error : errors.front()) {
            // An unpublished result fails the run. A problem with a published one is only noted,
            // and the outcome stays Written.
            if (error && !error->published) {
                throw JobError(error->text);
            }
            if (error) {
                outcome.notDurable = error->text;
            }
        }
        if (set.front()->keptExisting()) {
            // Another program made a result's name while the run wrote it: skipped.
            outcome.status = FileJobOutcome::Status::Skipped;
            // The set is skipped as a whole, so each result is marked, where the early skip asks
            // for them one by one.
            outcome.existed.assign(count, true);
            return outcome;
        }
    }
    outcome.status = FileJobOutcome::Status::Written;
    return outcome;
}

} // namespace morvane::run
