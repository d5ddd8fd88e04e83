#pragma once

// The DATs of an identify command once read, shared by its runs (IdentifyJob::loaded), and the
// dumps of a collection identified ahead on the machine's cores while the runs go one by one.

#include "io/source_file.h"
#include "job/job_value.h"
#include "run/identify/dat_load.h"
#include "run/identify/identify_run.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morvane::run {

class DatCollection final : public LoadedDatsHandle {
  public:
    explicit DatCollection(LoadedDats dats);
    ~DatCollection() override;
    DatCollection(const DatCollection&) = delete;
    DatCollection& operator=(const DatCollection&) = delete;

    // Reads the DATs under `paths` (loadDats; DatReadCancelled once `cancelled` is set).
    static std::shared_ptr<DatCollection> load(const std::vector<std::string>& paths,
                                               const std::atomic<bool>* cancelled = nullptr);

    const LoadedDats& dats() const { return dats_; }
    const ops::identify::DatIndex& index() const { return dats_.index; }

    // Starts identifying `files` in their order on `threads` threads (0: one per core), a
    // bounded number ahead of the runs that take them. Standard input ("-") and files that are
    // not regular are left to their runs.
    void identifyAhead(std::vector<std::string> files, unsigned threads = 0);
    // The identity of `source` found ahead, when its path is one of the files' next ones and the
    // file is still the one that was read (waiting for it if it is being read); files passed
    // over are dropped. Nothing otherwise: the run identifies the source itself.
    std::optional<DumpIdentity> takeAhead(const SourceFile& source) const;
    // The same without taking it, for naming a result before its run; nothing when none is
    // found ahead for `path`.
    std::optional<DumpIdentity> peekAhead(const std::string& path) const;

  private:
    struct Ahead;
    LoadedDats dats_;
    std::unique_ptr<Ahead> ahead_;
};

// The collection an identify job runs against: its own, or the DATs read now.
std::shared_ptr<const DatCollection> collectionOf(const IdentifyJob& job);

} // namespace morvane::run
