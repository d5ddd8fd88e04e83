#pragma once

// Reads a record file's text on several threads: the text is cut into chunks at line ends, each
// chunk's records are decoded on a worker (digits, checksums, lengths: the costly part), and the
// calling thread applies them in file order to one decoder, which keeps what depends on the lines
// before (addresses, counts, line numbers, the end). A chunk that does not read on its own (a
// fault, a lone CR, a line longer than the search for its end) is fed to that decoder as text, so
// every fault is found and worded as a read from start to end would, the first in the file first.

#include "io/source_file.h"
#include "ops/records/decoder.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace morvane::run {

struct TextSplit {
    static constexpr std::size_t kDefaultChunkBytes = std::size_t{1} << 20;
    static constexpr unsigned kMostWorkers = 8;

    std::size_t chunkBytes = kDefaultChunkBytes;
    unsigned workers = 0; // 0: one a processor, at most kMostWorkers
};

// What the text is read from, at positions, by several threads at once.
class TextSource {
  public:
    // Fills `into` from `offset` unless the text ends first; returns the bytes read.
    virtual std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> into) = 0;

  protected:
    ~TextSource() = default;
};

// Feeds the whole text to `decoder` (fresh), as feed() of all of it would; the caller calls
// finish(). Memory: a few chunks for each worker, whatever the file's size. A text that has
// become shorter than `size` is read as far as it now goes.
void readRecordText(TextSource& text, std::uint64_t size, ops::HexDecoder& decoder,
                    ops::HexRecordSink& sink, const TextSplit& split);
// The same for a file, at its measured size.
void readRecordText(SourceFile& text, ops::HexDecoder& decoder, ops::HexRecordSink& sink,
                    const TextSplit& split);

} // namespace morvane::run
