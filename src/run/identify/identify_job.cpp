// The identify job's run.
#include "run/identify/identify_job.h"

#include "io/paths.h"

#include <algorithm>
#include <string_view>

namespace morvane::run {
namespace {

using ops::identify::Identification;
using ops::identify::ViewKind;

// The text for Chips stands after the switch, so that the function returns a string on every path.
std::string applyText(IdentifyApplyError::Reason reason) {
    switch (reason) {
    case IdentifyApplyError::Reason::NoMatch:
        return "no entry of the DATs matches any view of it; nothing written";
    case IdentifyApplyError::Reason::Blank:
        return "every byte is the same (a blank chip): not an identification; nothing written";
    case IdentifyApplyError::Reason::Chips:
        break;
    }
    return "it is the merged image of several chips, each a file of its own: split writes them; "
           "nothing written";
}

// The view an apply writes: the answer, when it is one view of the whole dump or of one lane.
const ops::identify::ViewResult* answerView(const Identification& id) {
    // `answer` is a place in `views`. The pointer returned is into `id`, so it is good only as
    // long as `id` lives.
    if (!id.answer) {
        return nullptr;
    }
    const ops::identify::ViewResult& view = id.views[*id.answer];
    if (view.view.view.kind == ViewKind::Lane && !id.lanes.empty()) {
        return nullptr; // the chips of a set: a file each
    }
    return &view;
}

// Characters no file name may hold on one of the systems the results may be copied to.
constexpr std::string_view kUnsafeNameCharacters = "<>:\"/\\|?*";

} // namespace

// The base is built before the members, so its text is made from the parameter `reason_`, not from
// the field `reason`.
IdentifyApplyError::IdentifyApplyError(Reason reason_, IdentifyDetails details_)
    : JobError(applyText(reason_)), reason(reason_), details(std::move(details_)) {}

NoDatsError::NoDatsError()
    : JobError("no DAT could be read: there is nothing to identify against") {}

std::optional<std::string> entryFileName(const DumpIdentity& identity,
                                         const ops::identify::DatIndex& index) {
    const Identification& id = identity.identification;
    // A blank dump gets no name even if some view of it has an answer.
    const ops::identify::ViewResult* view = id.blank ? nullptr : answerView(id);
    if (view == nullptr) {
        return std::nullopt;
    }
    // A DAT may give a ROM's name with folders ("Disc 1/track.bin"): its last part names it.
    std::string name(index.rom(view->hits.front().rom).name);
    const std::size_t slash = name.find_last_of("/\\");
    // A name that ends in a separator, such as "Disc 1/", becomes empty here and is refused below.
    if (slash != std::string::npos) {
        name.erase(0, slash + 1);
    }
    for (char& c : name) {
        // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative, pass
        // the test below 0x20 and be replaced. "Who?: A.bin" becomes "Who__ A.bin".
        if (kUnsafeNameCharacters.find(c) != std::string_view::npos ||
            static_cast<unsigned char>(c) < 0x20) {
            c = '_';
        }
    }
    // "." and ".." pass the character test but name folders, so they are refused like an empty
    // name.
    if (name.empty() || name == "." || name == "..") {
        return std::nullopt;
    }
    return name;
}

RunReport runIdentify(const IdentifyJob& job, SourceFile& source, ByteSink* result,
                      const RunCallbacks& callbacks) {
    // The source must know its size; value() throws when it does not.
    const std::uint64_t size = source.size().value();
    if (size == 0) {
        throw EmptySourceError();
    }
    IdentifyDetails details;
    details.dats = collectionOf(job);
    // DATs that give no ROMs but do give header detectors are still enough to run on.
    if (details.dats->index().romCount() == 0 && details.dats->index().detectors().empty()) {
        throw NoDatsError();
    }
    // takeAhead may wait for a worker still reading this file. When it returns nothing, the source
    // is identified below, with 0 threads asked so that the pass may use several; an identity
    // found ahead makes no progress calls.
    std::optional<DumpIdentity> ahead = details.dats->takeAhead(source);
    details.identity = std::make_shared<const DumpIdentity>(
        ahead ? std::move(*ahead)
              : identifySource(source, details.dats->index(), callbacks.chunkBytes, 0,
                               [&](std::uint64_t done, std::uint64_t total) {
                                   if (callbacks.onProgress) {
                                       callbacks.onProgress(done, total);
                                   }
                               }));
    RunReport report;
    report.end = size;
    if (job.apply) {
        const Identification& id = details.identity->identification;
        const ops::identify::ViewResult* view = answerView(id);
        // Blank is tested apart from the view, since a blank dump may still have an answer and
        // must not be written.
        if (id.blank || view == nullptr) {
            // Blank comes first. Otherwise the view is null, either because nothing matched (no
            // lanes, no answer) or because the lanes are chips of a set, which is what remains.
            const auto reason = id.blank ? IdentifyApplyError::Reason::Blank
                                : id.lanes.empty() && !id.answer
                                    ? IdentifyApplyError::Reason::NoMatch
                                    : IdentifyApplyError::Reason::Chips;
            // The reason is worked out before `details` is moved. The details travel with the
            // error, so its catcher still has the identity and the index.
            throw IdentifyApplyError(reason, std::move(details));
        }
        // Progress is counted against the size of the view, which can differ from that of the
        // source, as with a padded dump.
        report.resultBytes = view->view.size;
        const Emitter out(result, callbacks);
        std::uint64_t done = 0;
        // The view is made by reading the source again, chunk by chunk, so the whole result is
        // never held in memory here.
        streamView(source, size, view->view.view, callbacks.chunkBytes,
                   [&](std::span<const std::uint8_t> bytes) {
                       out.put(bytes);
                       done += bytes.size();
                       out.progress(done, report.resultBytes);
                   });
    }
    report.details = std::move(details);
    return report;
}

} // namespace morvane::run
