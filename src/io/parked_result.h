#pragma once

// A result written before its directory is known: the window runs the job first and asks for the
// target afterwards. The bytes wait in an unnamed temporary (where the system has none, a hidden
// one, removed when discarded) under the safe writer's rules: never visible half-written, never
// readable by more users than the result, gone after a cancel, an error or a kill.

#include "io/byte_sink.h"
#include "io/platform.h"
#include "io/result_file.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace morvane {

class ParkedResult final : public ByteSink {
  public:
    // Creates the temporary in `directory`; throws JobError when it cannot.
    explicit ParkedResult(const std::string& directory);

    void write(std::span<const std::uint8_t> bytes) override;
    bool restart() override;
    // Writes out and flushes what was written, so that publishing on the same file system has
    // only names left to do.
    void finish();
    std::uint64_t bytesWritten() const;

    // (done, total) bytes of a copy to another file system.
    using CopyProgress = std::function<void(std::uint64_t, std::uint64_t)>;
    // Publishes the bytes as `path`, with the checks and the mode rules of ResultFile (`source`
    // for its same-file check) and the owner, group and ACL a new file there gets: moved into the
    // result's directory when that lies on the same file system (an unnamed file linked straight
    // to its name), else copied there inside the system; flushed, named over the result, the
    // directory flushed. Throws JobError; nothing of the temporary is left behind either way.
    void publish(const std::string& path, std::optional<FileIdentity> source,
                 const CopyProgress& progress = {});

  private:
    std::unique_ptr<ResultFile> file_;
};

} // namespace morvane
