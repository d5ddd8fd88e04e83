#pragma once

// Reading the DATs of a run into one index: each path walked (files, folders, zips), each
// document told apart by its first byte (XML or clrmamepro text) and read as a stream.

#include "job/errors.h"
#include "ops/identify/dat_index.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace morvane::run {

// A DAT, or a file among the DATs, that could not be read; the rest of the run's DATs are.
struct DatFailure {
    std::string source;
    std::uint64_t line = 0; // 0: no line (the file could not be opened, or is no DAT at all)
    std::string reason;
};

struct LoadedDats {
    ops::identify::DatIndex index;
    std::vector<DatFailure> failures;
};

// A read of the DATs given up because `cancelled` was set: no DAT's fault, and nothing is kept.
class DatReadCancelled : public JobError {
  public:
    DatReadCancelled() : JobError("cancelled") {}
};

// Every DAT under `paths`, indexed and finished. A DAT that fails part way keeps the entries
// read before the fault; a path that cannot be opened at all is a failure too. With `cancelled`
// set (looked at between chunks, so that a window's cancel of hundreds of MiB of listxml is
// heard at once), throws DatReadCancelled.
LoadedDats loadDats(const std::vector<std::string>& paths,
                    const std::atomic<bool>* cancelled = nullptr);

// One document's bytes into the index (the part of loadDats that needs no file), `source`
// naming it.
void readDatDocument(const std::string& source, std::span<const std::uint8_t> bytes,
                     ops::identify::DatIndex& index);

} // namespace morvane::run
