// Loading the DATs of a run.
#include "run/identify/dat_load.h"

#include "io/dat_files.h"
#include "io/paths.h"
#include "io/source_file.h"
#include "ops/identify/cmpro_dat.h"
#include "ops/identify/xml_dat.h"

#include <algorithm>
#include <filesystem>

namespace morvane::run {
namespace {

using ops::identify::DatError;
using ops::identify::DatIndex;

// A chunk is also the step between two looks at the cancel flag, which readDocument checks before
// each read.
constexpr std::size_t kReadBytes = std::size_t{1} << 20;
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Whether the document is XML: its first byte past a BOM and blanks is '<'.
bool isXml(std::span<const std::uint8_t> start) {
    std::size_t at = 0;
    // The length is tested first so that a start shorter than the three BOM bytes is never
    // compared past its end.
    if (start.size() >= kBom.size() && std::equal(kBom.begin(), kBom.end(), start.begin())) {
        at = kBom.size();
    }
    // For EF BB BF 0D 0A 3C, `at` goes from 3 to 5 and stops on the '<'.
    while (at < start.size() &&
           (start[at] == ' ' || start[at] == '\t' || start[at] == '\r' || start[at] == '\n')) {
        ++at;
    }
    // An empty or all-blank start has no byte left to test, so it counts as text.
    return at < start.size() && start[at] == '<';
}

// A null flag means the read cannot be cancelled.
void checkCancelled(const std::atomic<bool>* cancelled) {
    if (cancelled != nullptr && *cancelled) {
        throw DatReadCancelled();
    }
}

// Reads one document: XML in chunks through expat, text whole.
void readDocument(DatDocument& document, DatIndex& index,
                  const std::atomic<bool>* cancelled = nullptr) {
    std::vector<std::uint8_t> buffer(kReadBytes);
    checkCancelled(cancelled);
    // The first chunk is read before beginDat, so a cancel or a read fault at this point has not
    // begun a DAT in the index.
    std::size_t have = document.stream.read(buffer);
    index.beginDat(document.source);
    // The first chunk alone decides the format for the whole document.
    if (isXml(std::span(buffer).first(have))) {
        ops::identify::XmlDatReader reader(index, document.source);
        while (have != 0) {
            reader.feed(std::span(buffer).first(have), false);
            checkCancelled(cancelled);
            have = document.stream.read(buffer);
        }
        // The empty last feed marks the end of the document, which is when expat can report an
        // element left open.
        reader.feed({}, true);
        return;
    }
    std::string text(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(have));
    // The read that returns 0 appends nothing and ends the loop; an empty document skips it and
    // reaches the text reader as an empty string.
    while (have != 0) {
        checkCancelled(cancelled);
        have = document.stream.read(buffer);
        text.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(have));
    }
    ops::identify::readCmproDat(text, index, document.source);
}

// The skipper a DAT names, read from beside it when it is there.
void readNamedSkipper(const std::string& directory, DatIndex& index, LoadedDats& loaded,
                      std::vector<std::string>& seen) {
    // The DAT just read must still be the last in the index. `name` refers into that index, so it
    // is copied into `path` before readDocument begins another DAT there.
    const std::string& name = index.dats().back().header.skipper;
    if (name.empty() || directory.empty() || name.find_first_of("/\\") != std::string::npos) {
        return;
    }
    const std::string path = directory + kPathSeparator + name;
    if (std::find(seen.begin(), seen.end(), path) != seen.end()) {
        return;
    }
    // The path is noted before the file is looked for, so a missing skipper named by twenty DATs
    // of one folder is also looked for once.
    seen.push_back(path);
    std::error_code error;
    if (!std::filesystem::is_regular_file(toFsPath(path), error)) {
        return; // the built-in rules cover the common headers
    }
    forEachDat(
        path,
        [&](DatDocument& document) {
            try {
                // The skipper is read into the same index, without the cancel flag. Only
                // readDocument is called, so a skipper named inside a skipper is not followed.
                readDocument(document, index);
            } catch (const DatError& fault) {
                loaded.failures.push_back({fault.source, fault.line, fault.reason});
            }
        },
        [&](const DatSkipped& skip) {
            loaded.failures.push_back({skip.source, 0, skip.reason});
        });
}

} // namespace

// Both formats are handled from memory in one go. Unlike loadDats, this catches no DatError and
// does not finish the index, so both are left to the caller.
void readDatDocument(const std::string& source, std::span<const std::uint8_t> bytes,
                     DatIndex& index) {
    index.beginDat(source);
    if (isXml(bytes)) {
        ops::identify::XmlDatReader reader(index, source);
        reader.feed(bytes, true);
    } else {
        ops::identify::readCmproDat(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), index,
            source);
    }
}

namespace {
void walkPath(const std::string& path, LoadedDats& loaded, std::vector<std::string>& skippersSeen,
              const std::atomic<bool>* cancelled);
} // namespace

LoadedDats loadDats(const std::vector<std::string>& paths, const std::atomic<bool>* cancelled) {
    LoadedDats loaded;
    std::vector<std::string> skippersSeen;
    for (const std::string& path : paths) {
        try {
            walkPath(path, loaded, skippersSeen, cancelled);
        } catch (const DatReadCancelled&) {
            // DatReadCancelled is itself a JobError, so it must be caught before the clause below,
            // which would record the cancel as a failure of this path and go on.
            throw;
        } catch (const JobError& fault) {
            loaded.failures.push_back({path, 0, fault.what()});
        }
    }
    // The last look catches a flag set after the final chunk, or while a skipper was read, before
    // the work of finishing the index.
    checkCancelled(cancelled);
    // The index is finished once, after the last path, even when no document could be read.
    loaded.index.finish();
    return loaded;
}

namespace {

void walkPath(const std::string& path, LoadedDats& loaded, std::vector<std::string>& skippersSeen,
              const std::atomic<bool>* cancelled) {
    forEachDat(
        path,
        [&](DatDocument& document) {
            try {
                readDocument(document, loaded.index, cancelled);
            } catch (const DatReadCancelled&) {
                throw;
            } catch (const DatError& fault) {
                loaded.failures.push_back({fault.source, fault.line, fault.reason});
                // Returning leaves only this document: its skipper is not looked for, and the walk
                // goes on to the next one with the entries read so far kept.
                return;
            } catch (const JobError& fault) {
                loaded.failures.push_back({document.source, 0, fault.what()});
                return;
            }
            // This must directly follow a successful read, while the index's last DAT is the
            // document's own.
            readNamedSkipper(document.directory, loaded.index, loaded, skippersSeen);
        },
        [&](const DatSkipped& skip) {
            loaded.failures.push_back({skip.source, 0, skip.reason});
        });
}

} // namespace

} // namespace morvane::run
