#pragma once

// Where DATs come from: a file, a folder of them (walked recursively, in name order), or a zip
// of them (as No-Intro ships its DATs), and the folders the environment lists for everyday use.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace morvane {

// The variable listing DAT paths for runs that name none; ':'-separated (';' on Windows).
inline constexpr const char* kDatPathVariable = "MORVANE_DAT_PATH";

// The bytes of one DAT document, read in order.
class DatStream {
  public:
    virtual ~DatStream() = default;
    // Fills `into` unless the end comes first; 0 at the end. Throws JobError (FileError, or a
    // zip member that cannot be inflated).
    virtual std::size_t read(std::span<std::uint8_t> into) = 0;
};

// One DAT document found under a path: `source` names it (the file's path, or "ZIP/member"),
// `directory` is where a skipper file it names would lie (empty inside a zip).
struct DatDocument {
    std::string source;
    std::string directory;
    DatStream& stream;
};

// A zip member or file that could not be read, found while walking.
struct DatSkipped {
    std::string source;
    std::string reason;
};

// Calls `each` for every DAT document under `path`: the file itself (a zip by its content),
// every file of a folder whose name ends in .dat, .xml or .zip (hidden names skipped), every
// member of a zip whose name ends in .dat or .xml (folders of members too; __MACOSX/ and hidden
// names skipped). A path that cannot be opened throws FileError; a member or a file of a folder
// that cannot be read is passed to `skipped` and the walk goes on.
void forEachDat(const std::string& path, const std::function<void(DatDocument&)>& each,
                const std::function<void(const DatSkipped&)>& skipped);

// Whether this build reads zips (Debian has no minizip for mingw).
bool readsZips();

// The paths of kDatPathVariable, in order; none when it is unset or empty.
std::vector<std::string> datPathsFromEnvironment();
// The paths of such a list.
std::vector<std::string> splitPathList(const std::string& list);

} // namespace morvane
