#pragma once

#include "io/platform.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace morvane {

// Which sources a host accepts. The window takes only a regular file or a block device: anything
// else (FIFO, character device, socket) could block it for good or never end, and is refused
// with "File access denied" before anything is read and without waiting in the open. The command
// line takes anything readable, so that a FIFO or standard input with a writer works.
// A directory is refused under both.
enum class SourcePolicy { AnyReadable, FilesOnly };

// A source being read: opened for reading only, never locked against other programs.
class SourceFile {
  public:
    // Throws JobError with the file error texts.
    static SourceFile open(const std::string& path,
                           SourcePolicy policy = SourcePolicy::AnyReadable);
    // Standard input ("-" on the command line).
    static SourceFile standardInput();
    // A file the program has opened itself (a spool), read at its size of now.
    static SourceFile adopt(platform::File file, std::string path);

    const std::string& path() const { return path_; } // as given; "-" for standard input
    // The size measured at open; nothing for a stream of unknown size (also a file of /proc or
    // /sys, whose reported size is not what it holds).
    std::optional<std::uint64_t> size() const { return size_; }
    bool seekable() const { return size_.has_value(); }
    FileKind kind() const { return status_.kind; }
    FileIdentity identity() const { return status_.identity; }

    // Both reads go to the system in calls of at most kReadCallBytes: larger calls read a file
    // that is not in the cache several times slower (256 MiB: 0.45 s in 4 MiB calls, 0.13 s in
    // 64 KiB calls) and are no faster on a cached one.
    static constexpr std::size_t kReadCallBytes = std::size_t{64} << 10;

    // Reads on from where the last read ended. Fills `into` unless the end comes first; returns
    // the bytes read, 0 at the end. Throws JobError on failure.
    std::size_t read(std::span<std::uint8_t> into);
    // Reads at `offset` (seekable sources only), filling `into` unless the end comes first.
    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> into);
    // Starts reading [offset, offset + length) into the system's cache for a later readAt.
    void prefetch(std::uint64_t offset, std::uint64_t length) noexcept;
    // Whether most of [offset, offset + length) is not in the system's cache (false: unknown).
    bool mostlyUncached(std::uint64_t offset, std::uint64_t length) const noexcept;
    // Reads at `offset` past the cache in one aligned request (see platform::readUnbufferedAt);
    // nothing when refused.
    std::optional<std::size_t> readUnbufferedAt(std::uint64_t offset, std::span<std::uint8_t> into);

  private:
    SourceFile(platform::File file, std::string path, const FileStatus& status);

    platform::File file_;
    std::string path_;
    FileStatus status_;
    std::optional<std::uint64_t> size_;
};

} // namespace morvane
