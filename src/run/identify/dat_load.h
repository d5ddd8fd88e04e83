#pragma once

// Reading the DATs of a run into one index: each path walked (files, folders, zips), each
// document told apart by its first byte (XML or clrmamepro text) and read as a stream.

#include "ops/identify/dat_index.h"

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

// Every DAT under `paths`, indexed and finished. A DAT that fails part way keeps the entries
// read before the fault; a path that cannot be opened at all is a failure too.
LoadedDats loadDats(const std::vector<std::string>& paths);

// One document's bytes into the index (the part of loadDats that needs no file), `source`
// naming it.
void readDatDocument(const std::string& source, std::span<const std::uint8_t> bytes,
                     ops::identify::DatIndex& index);

} // namespace morvane::run
