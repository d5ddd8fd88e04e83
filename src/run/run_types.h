#pragma once

// What every run shares: the callbacks a face gives a run, the report a run gives back, and the
// one consumer of a run's output chunks. Each family's run takes its job value (job/job_value.h)
// and these, and returns a RunReport; run/execute.h dispatches to them.

#include "io/byte_sink.h"

#include <any>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace morvane::run {

struct RunReport {
    // The part of the source the job worked on, in bytes: a word job's block as applied
    // (word-aligned, end clamped to the source), a chip set's image (interleave: 0 and the bytes
    // of each chip).
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::uint64_t resultBytes = 0;             // bytes of each result
    std::optional<std::uint64_t> wordsChanged; // word jobs, with RunCallbacks::countChanges
    // NEWJOB: what a job finds besides its results (a checksum, candidates), in the job's own
    // type; its face reads it back with std::any_cast.
    std::any details;
};

struct RunCallbacks {
    // Every output chunk of result `index`, in order (also in a dry run, without sinks).
    std::function<void(std::size_t index, std::span<const std::uint8_t>)> onOutput;
    std::function<void(std::uint64_t bytesDone, std::optional<std::uint64_t> total)> onProgress;
    bool countChanges = false;  // fill RunReport::wordsChanged (dry run, --json)
    std::size_t chunkBytes = 0; // 0: the default; tests choose small chunks
};

// The one consumer of a run's output: result `index`'s bytes go to its sink (nullptr: a dry run,
// nothing written) and to onOutput; progress goes to onProgress. It refers to the sinks and the
// callbacks it was given, which outlive it.
class Emitter {
  public:
    Emitter(std::span<ByteSink* const> results, const RunCallbacks& callbacks)
        : results_(results), callbacks_(callbacks) {}
    // A run with one result (or none: nullptr).
    Emitter(ByteSink* result, const RunCallbacks& callbacks)
        : one_(result), results_(&one_, 1), callbacks_(callbacks) {}
    Emitter(const Emitter&) = delete;
    Emitter& operator=(const Emitter&) = delete;

    // (Not "emit": Qt defines that word away in every file that includes its headers.)
    void put(std::size_t index, std::span<const std::uint8_t> bytes) const {
        if (bytes.empty()) {
            return;
        }
        if (index < results_.size() && results_[index] != nullptr) {
            results_[index]->write(bytes);
        }
        if (callbacks_.onOutput) {
            callbacks_.onOutput(index, bytes);
        }
    }
    void put(std::span<const std::uint8_t> bytes) const { put(0, bytes); }
    // Result k begun again (ByteSink::restart); never where a callback has seen its bytes.
    bool restart(std::size_t index) const {
        if (callbacks_.onOutput) {
            return false;
        }
        return index >= results_.size() || results_[index] == nullptr || results_[index]->restart();
    }

    // Every result is written; the run still works on before it returns (ByteSink::complete).
    void complete() const noexcept {
        for (ByteSink* result : results_) {
            if (result != nullptr) {
                result->complete();
            }
        }
    }
    void progress(std::uint64_t done, std::optional<std::uint64_t> total) const {
        if (callbacks_.onProgress) {
            callbacks_.onProgress(done, total);
        }
    }
    const RunCallbacks& callbacks() const { return callbacks_; }

  private:
    ByteSink* one_ = nullptr;
    std::span<ByteSink* const> results_;
    const RunCallbacks& callbacks_;
};

} // namespace morvane::run
