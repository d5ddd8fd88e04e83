#pragma once

// Identifying one dump against an index: its header blocks found, every view hashed in one
// pass (SHA-1 and MD5 of the dump itself on a second thread), a view's SHA-1 read again only
// after its CRC hit, and any view written out.

#include "io/source_file.h"
#include "ops/identify/identification.h"
#include "run/identify/dat_load.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace morvane::run {

struct DumpIdentity {
    ops::identify::Identification identification;
    std::vector<ops::identify::SkipResult> headers; // the header blocks rules found
    ops::identify::ViewDigests digests;             // of the dump as it is
};

// The dump in a seekable source (a stream is spooled first by the caller). A large dump's pass
// runs on threads of its own unless `threads` is 1 (a caller that spreads many dumps over the
// cores). Throws EmptySourceError for an empty one, JobError on a read failure.
// `progress` hears of the bytes hashed as the pass goes.
using PassProgress = std::function<void(std::uint64_t bytesDone, std::uint64_t total)>;
DumpIdentity identifySource(SourceFile& source, const ops::identify::DatIndex& index,
                            std::size_t chunkBytes = 0, unsigned threads = 0,
                            const PassProgress& progress = {});

// The bytes of `view` of a seekable dump of `size` bytes, in order, in chunks.
void streamView(SourceFile& source, std::uint64_t size, const ops::identify::View& view,
                std::size_t chunkBytes,
                const std::function<void(std::span<const std::uint8_t>)>& emit);

// What the window's inspector shows for a file: its match among the DATs under `datPaths`
// (loaded for this call; a host that asks often keeps a LoadedDats and calls identifySource).
struct FileMatch {
    LoadedDats dats; // the index the identity's entry ids are of, and the DATs that failed
    DumpIdentity identity;
};
FileMatch identifyFile(const std::string& path, const std::vector<std::string>& datPaths);

} // namespace morvane::run
