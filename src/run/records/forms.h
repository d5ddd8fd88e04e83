#pragma once

// Sources and results in another form than a flat image (Intel HEX, S-records), chosen per run
// (morvane-cli --from, --to) and applied by the engine's one entry (execute.h) around any job:
// a source is decoded into a flat image (a spool) before the job reads it (convert, which reads
// it once in order, takes it straight from the decoder), and each result is encoded as it
// streams out. A job knows nothing of either.

#include "io/byte_sink.h"
#include "io/source_file.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace morvane::run {

// Decodes a source into the flat image a job reads.
class SourceDecoder {
  public:
    virtual ~SourceDecoder() = default;
    // Writes the flat image of `source`, in order, to `image` (a spool, or for convert the
    // result itself). Throws JobError for a source that is not in the form.
    virtual void decode(SourceFile& source, ByteSink& image) const = 0;
    // The bytes decode() writes.
    virtual std::uint64_t imageBytes() const = 0;
};

// A result's bytes on their way out in another form: written as they come, ended by finish()
// (an end record) once the job has written them all.
class EncodingSink : public ByteSink {
  public:
    virtual void finish() = 0;
};

// Encodes results.
class ResultEncoder {
  public:
    virtual ~ResultEncoder() = default;
    // A sink that encodes result `index` into `out`.
    virtual std::unique_ptr<EncodingSink> encode(ByteSink& out, std::size_t index) const = 0;
};

// The forms of a run; nothing: flat images in and out.
struct Forms {
    std::shared_ptr<const SourceDecoder> from;
    std::shared_ptr<const ResultEncoder> to;
};

} // namespace morvane::run
