#pragma once

// convert's run: a part of the image copied as it is; the result's format is its encoder's
// business (run/records/forms.h), so the run itself only takes the part.

#include "io/byte_sink.h"
#include "io/source_file.h"
#include "job/job_value.h"
#include "run/records/forms.h"
#include "run/run_types.h"

namespace morvane::run {

// The job's part of the image written to `result` (nullptr: a dry run). Without a decoder,
// `source` is the flat image, read through fit with the part's own size; with one, `source` is
// a record text whose decoder writes the whole image in order, and the part is taken straight
// from it. Throws EmptyBlockError for an empty part.
RunReport runConvert(const ConvertJob& job, SourceFile& source, const SourceDecoder* decoder,
                     ByteSink* result, const RunCallbacks& callbacks = {});

} // namespace morvane::run
