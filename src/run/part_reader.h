#pragma once

// The part of a source a job works on, [begin, end) in bytes, read in order or at positions.

#include "io/source_file.h"
#include "job/errors.h"
#include "run/chunk_io.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace morvane::run {

// Reads the part of a source that is the image: in order, or at positions (seekable sources).
// A stream's part starts after `beginByte` bytes read and dropped.
class PartReader {
  public:
    // Throws EmptyBlockError for an empty or inverted part, or one that begins at or past the
    // source's end; EmptySourceError for a source of 0 bytes.
    PartReader(SourceFile& source, std::uint64_t beginByte, std::optional<std::uint64_t> endByte,
               std::size_t chunkBytes)
        : source_(source), reader_(source, chunkBytes), begin_(beginByte),
          end_(endByte.value_or(kNoEnd)) {
        if (end_ <= begin_) {
            throw EmptyBlockError();
        }
        if (const std::optional<std::uint64_t> size = source.size()) {
            if (*size == 0) {
                throw EmptySourceError();
            }
            if (begin_ >= *size) {
                throw EmptyBlockError();
            }
            length_ = std::min(end_, *size) - begin_;
        }
    }

    // The part's length: known from the start for a seekable source, else once it has ended.
    std::optional<std::uint64_t> length() const { return length_; }
    std::uint64_t begin() const { return begin_; }

    // The next bytes of the part; fills `into` unless the part ends first.
    std::size_t read(std::span<std::uint8_t> into) {
        if (source_.seekable()) {
            const auto want =
                static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), *length_ - done_));
            readExactly(reader_, begin_ + done_, into.data(), want);
            done_ += want;
            return want;
        }
        skipToBegin();
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), end_ - begin_ - done_));
        const std::size_t got = want == 0 ? 0 : source_.read(into.first(want));
        done_ += got;
        sawBytes_ = sawBytes_ || got > 0;
        if (got < into.size() && !length_) {
            length_ = done_;
            throwIfEmpty();
        }
        return got;
    }

    // Exactly into.size() bytes at `offset` of the part (seekable sources).
    void readAt(std::uint64_t offset, std::span<std::uint8_t> into) {
        readExactly(reader_, begin_ + offset, into.data(), into.size());
    }

    // Whether the part goes on past the bytes read so far.
    bool goesOn() {
        if (length_) {
            return done_ < *length_;
        }
        std::uint8_t probe = 0;
        return read({&probe, 1}) == 1;
    }

  private:
    static constexpr std::uint64_t kNoEnd = std::numeric_limits<std::uint64_t>::max();
    static constexpr std::size_t kSkipBytes = SourceFile::kReadCallBytes;

    void skipToBegin() {
        std::vector<std::uint8_t> dropped;
        while (skipped_ < begin_) {
            dropped.resize(kSkipBytes);
            const auto want =
                static_cast<std::size_t>(std::min<std::uint64_t>(kSkipBytes, begin_ - skipped_));
            const std::size_t got = source_.read({dropped.data(), want});
            if (got == 0) {
                length_ = 0;
                throwIfEmpty();
            }
            skipped_ += got;
            sawBytes_ = true;
        }
    }

    void throwIfEmpty() const {
        if (done_ == 0 && !sawBytes_) {
            throw EmptySourceError();
        }
        if (done_ == 0) {
            throw EmptyBlockError();
        }
    }

    SourceFile& source_;
    RangeReader reader_;
    std::uint64_t begin_;
    std::uint64_t end_;
    std::optional<std::uint64_t> length_;
    std::uint64_t done_ = 0;
    std::uint64_t skipped_ = 0; // stream bytes dropped before the part
    bool sawBytes_ = false;     // the stream has given any bytes
};

} // namespace morvane::run
