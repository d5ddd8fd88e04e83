#pragma once

// How the patch operations see bytes: the patch, the source and anything read at positions as a
// ByteReader (the run puts files behind it, tests put memory); the result as a sequential
// stream whose recent bytes stay readable (BPS's TargetCopy, VCDIFF's target segments), the
// older ones through a reader the run gives, so that memory does not grow with the image.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace morvane::ops::patch {

class ByteReader {
  public:
    virtual ~ByteReader() = default;
    virtual std::uint64_t size() const = 0;
    // Fills `into` from `offset`; offset + into.size() <= size().
    virtual void readAt(std::uint64_t offset, std::span<std::uint8_t> into) const = 0;
};

class MemoryReader final : public ByteReader {
  public:
    explicit MemoryReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    void readAt(std::uint64_t offset, std::span<std::uint8_t> into) const override;

  private:
    std::span<const std::uint8_t> bytes_;
};

// Reads a ByteReader through one block, for small reads at nearby positions.
class BlockCache {
  public:
    static constexpr std::size_t kBlockBytes = std::size_t{256} << 10;
    explicit BlockCache(const ByteReader& reader) : reader_(reader) {}
    std::uint64_t size() const { return reader_.size(); }
    std::uint8_t at(std::uint64_t offset) {
        if (offset - begin_ >= filled_ || offset < begin_) {
            load(offset);
        }
        return block_[offset - begin_];
    }
    // Copies [offset, offset + into.size()), which lies inside the reader.
    void read(std::uint64_t offset, std::span<std::uint8_t> into);

  private:
    void load(std::uint64_t offset);
    const ByteReader& reader_;
    std::vector<std::uint8_t> block_;
    std::uint64_t begin_ = 0;
    std::uint64_t filled_ = 0;
};

// Reads a patch front to back, knowing where it is; a read past `end` (the patch's size, or
// where its footer starts) throws PatchError::Truncated naming `what` was being read.
class PatchCursor {
  public:
    PatchCursor(const ByteReader& patch, std::uint64_t begin, std::uint64_t end);
    std::uint64_t offset() const { return offset_; }
    std::uint64_t end() const { return end_; }
    std::uint64_t left() const { return end_ - offset_; }
    bool atEnd() const { return offset_ >= end_; }
    std::uint8_t byte(const char* what);
    void bytes(std::span<std::uint8_t> into, const char* what);
    std::uint64_t bigEndian(std::size_t count, const char* what);
    std::uint64_t littleEndian(std::size_t count, const char* what);
    void skip(std::uint64_t count, const char* what);
    // Hands `count` bytes to `take` in pieces, without holding them all.
    void stream(std::uint64_t count, const char* what,
                const std::function<void(std::span<const std::uint8_t>)>& take);
    // A BPS/UPS number (7 bits a byte, low group first, the high bit ends it).
    std::uint64_t number(const char* what);
    // A VCDIFF integer (7 bits a byte, high group first, the high bit continues it).
    std::uint64_t vcdiffInteger(const char* what);
    [[noreturn]] void truncated(std::uint64_t at, const char* what) const;

  private:
    void fill();
    const ByteReader& patch_;
    std::uint64_t offset_;
    std::uint64_t end_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t bufferBegin_ = 0;
    std::size_t bufferFill_ = 0;
};

// Where a result's bytes go, in order.
class ByteOut {
  public:
    virtual ~ByteOut() = default;
    virtual void write(std::span<const std::uint8_t> bytes) = 0;
};

class VectorOut final : public ByteOut {
  public:
    void write(std::span<const std::uint8_t> bytes) override {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    }
    std::vector<std::uint8_t>& bytes() { return bytes_; }

  private:
    std::vector<std::uint8_t> bytes_;
};

// Bytes at a page-aligned address, so that a result writer that writes past the system's cache
// can take whole aligned pieces as they are, without copying them first.
class PageBuffer {
  public:
    static constexpr std::size_t kAlignment = 4096;
    explicit PageBuffer(std::size_t size);
    std::uint8_t* data() { return bytes_.get(); }
    const std::uint8_t* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }
    std::uint8_t* begin() { return data(); }
    std::uint8_t* end() { return data() + size_; }

  private:
    struct Free {
        void operator()(std::uint8_t* bytes) const noexcept;
    };
    std::unique_ptr<std::uint8_t[], Free> bytes_;
    std::size_t size_;
};

// A byte range [begin, end) of an image.
struct Span64 {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    friend bool operator==(const Span64&, const Span64&) = default;
};

// Reads back result bytes older than the stream's history (the run reads its result file).
using FarReader = std::function<void(std::uint64_t offset, std::span<std::uint8_t> into)>;

// The result being written: bytes go out in chunks to `sink` (none: counted and checked only),
// the CRC-32 is kept on the way, the last `historyBytes` stay readable, and with `compare` the
// ranges where the result differs from that reader at the same offset are collected. With
// kNoHistory nothing is read back: large pieces go straight to the sink, small ones are
// gathered first.
class OutStream {
  public:
    static constexpr std::size_t kDefaultHistoryBytes = std::size_t{16} << 20;
    static constexpr std::size_t kNoHistory = 0;
    OutStream(ByteOut* sink, std::size_t historyBytes = kDefaultHistoryBytes, FarReader far = {},
              const ByteReader* compare = nullptr);

    void put(std::span<const std::uint8_t> bytes);
    void fill(std::uint8_t value, std::uint64_t count);
    // Copies `length` bytes that start at `from` (< written()) of the result itself; a copy that
    // overlaps its own output repeats the bytes between `from` and the end, as byte by byte.
    void copyBack(std::uint64_t from, std::uint64_t length);
    // Reads `into.size()` bytes of the result from `from`; the range ends at or before written().
    void readBack(std::uint64_t from, std::span<std::uint8_t> into);
    void finish(); // sends what is left
    std::uint64_t written() const { return written_; }
    std::uint32_t crc32() const { return crc_; }
    std::vector<Span64>& changes() { return changes_; }

  private:
    void flushTo(std::uint64_t end);
    void passOn(std::span<const std::uint8_t> bytes);
    void noteChanges(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    ByteOut* sink_;
    bool history_;
    PageBuffer ring_; // the last ring_.size() bytes, at offset % size
    FarReader far_;
    const ByteReader* compare_;
    std::vector<std::uint8_t> compareBuffer_;
    std::uint64_t written_ = 0;
    std::uint64_t flushed_ = 0;
    std::uint32_t crc_ = 0;
    std::vector<Span64> changes_;
};

// A range set kept sorted and merged.
void addRange(std::vector<Span64>& ranges, Span64 range);

std::uint32_t crc32Of(const ByteReader& reader, std::uint64_t begin, std::uint64_t end);

} // namespace morvane::ops::patch
