#pragma once

// The identify job's run over one dump: its identity (found ahead, or found now), and with
// apply the answering view written.

#include "io/byte_sink.h"
#include "io/source_file.h"
#include "job/errors.h"
#include "job/job_value.h"
#include "run/identify/dat_collection.h"
#include "run/run_types.h"

#include <memory>

namespace morvane::run {

// What a run found: the identity and the index its entry ids are of (shared: a report is
// copied on its way to the face).
struct IdentifyDetails {
    std::shared_ptr<const DatCollection> dats;
    std::shared_ptr<const DumpIdentity> identity;
};

// A run asked to write the answering view that cannot: the dump matches nothing, is blank, or
// is the merged image of chips (which split writes, a file each).
class IdentifyApplyError : public JobError {
  public:
    enum class Reason { NoMatch, Blank, Chips };
    IdentifyApplyError(Reason reason, IdentifyDetails details);
    Reason reason;
    IdentifyDetails details;
};

// No DAT could be read (or none was named): there is nothing to identify against.
class NoDatsError : public JobError {
  public:
    NoDatsError();
};

RunReport runIdentify(const IdentifyJob& job, SourceFile& source, ByteSink* result,
                      const RunCallbacks& callbacks);

// The file name a DAT gives the dump's answering entry, for a result named after it; nothing
// without an answer, or for a name that is no plain file name.
std::optional<std::string> entryFileName(const DumpIdentity& identity,
                                         const ops::identify::DatIndex& index);

} // namespace morvane::run
