// A record text read on several threads, in chunks cut at line ends, reads as the decoder reads
// it from start to end: the same data at the same addresses and lines, the same facts, and the
// same first fault with its line. Each text is read at every chunk size, so that every line end,
// CR LF and address record falls on a chunk boundary (and just before and after one).

#include "io/source_file.h"
#include "ops/records/decoder.h"
#include "ops/records/digits.h"
#include "run/records/image_source.h"
#include "run/records/record_text.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace morvane::run {
namespace {

using testing_support::Bytes;
using testing_support::TempDir;
using testing_support::writeFile;

struct Delivered {
    std::uint64_t address;
    Bytes bytes;
    std::uint64_t line;
    bool operator==(const Delivered&) const = default;
};

class Recorder final : public ops::HexRecordSink {
  public:
    void data(std::uint64_t address, std::span<const std::uint8_t> bytes,
              std::uint64_t line) override {
        seen.push_back({address, Bytes(bytes.begin(), bytes.end()), line});
    }
    std::vector<Delivered> seen;
};

// What one read gave: the data and facts, or the fault.
struct Outcome {
    std::vector<Delivered> seen;
    ops::HexReadFacts facts;
    std::optional<ops::HexFacts> fault;
};

void expectSame(const Outcome& got, const Outcome& want) {
    ASSERT_EQ(got.fault.has_value(), want.fault.has_value())
        << (want.fault ? ops::hexFaultText(*want.fault) : ops::hexFaultText(*got.fault));
    if (want.fault) {
        EXPECT_EQ(ops::hexFaultText(*got.fault), ops::hexFaultText(*want.fault));
        EXPECT_EQ(got.fault->line, want.fault->line);
        return;
    }
    EXPECT_EQ(got.seen, want.seen);
    EXPECT_EQ(got.facts.records, want.facts.records);
    EXPECT_EQ(got.facts.dataRecords, want.facts.dataRecords);
    EXPECT_EQ(got.facts.dataBytes, want.facts.dataBytes);
    EXPECT_EQ(got.facts.start, want.facts.start);
    EXPECT_EQ(got.facts.segmentWraps, want.facts.segmentWraps);
    EXPECT_EQ(got.facts.firstWrapLine, want.facts.firstWrapLine);
    EXPECT_EQ(got.facts.ended, want.facts.ended);
    EXPECT_EQ(got.facts.ordered, want.facts.ordered);
}

template <typename Read>
Outcome outcome(ImageFormat format, const ops::HexReadOptions& options, Read read) {
    Outcome out;
    ops::HexDecoder decoder(format, options);
    Recorder sink;
    try {
        read(decoder, sink);
        decoder.finish(sink);
        out.facts = decoder.facts();
    } catch (const ops::HexError& e) {
        out.fault = e.facts();
    }
    out.seen = std::move(sink.seen);
    return out;
}

// The decoder fed the whole text at once.
Outcome whole(ImageFormat format, const std::string& text, const ops::HexReadOptions& options) {
    return outcome(format, options, [&](ops::HexDecoder& decoder, Recorder& sink) {
        decoder.feed({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, sink);
    });
}

Outcome split(SourceFile& file, ImageFormat format, const ops::HexReadOptions& options,
              const TextSplit& how) {
    return outcome(format, options, [&](ops::HexDecoder& decoder, Recorder& sink) {
        readRecordText(file, decoder, sink, how);
    });
}

struct SplitCase {
    const char* name;
    ImageFormat format;
    std::string text;
    ops::HexReadOptions options{};
};

const std::string kEof = ":00000001FF\n";

std::vector<SplitCase> splitCases() {
    const auto ihex = ImageFormat::IntelHex;
    const auto srec = ImageFormat::SRecord;
    const auto ti = ImageFormat::TiTxt;
    // Data at 0, then linear and segment address records between data lines.
    const std::string addressed = ":0400000001020304F2\n"
                                  ":020000040001F9\n"
                                  ":04800000AABBCCDD6E\n"
                                  ":04800400AABBCCDD6A\n"
                                  ":020000021000EC\n"
                                  ":04FFFE001122334455\n"
                                  ":0400100001020304E2\n"
                                  ":04000005000000FFF8\n";
    return {
        {"AddressRecords", ihex, addressed + kEof},
        {"AddressRecordsCrLf", ihex,
         ":0400000001020304F2\r\n:020000040001F9\r\n:04800000AABBCCDD6E\r\n"
         ":04800400AABBCCDD6A\r\n:00000001FF\r\n"},
        {"BlankLinesAndBlanks", ihex,
         "\n\n  :0400000001020304F2\t\n\n:020000040001F9  \n\n\n:04800000AABBCCDD6E\n" + kEof},
        {"ByteOrderMark", ihex, "\xEF\xBB\xBF:0400000001020304F2\n:04000400AABBCCDD76\n" + kEof},
        {"LoneCr", ihex, ":0400000001020304F2\r:04000400AABBCCDD76\r\r:00000001FF\r"},
        {"NoFinalLineEnd", ihex, ":0400000001020304F2\n:04000400AABBCCDD76\n:00000001FF"},
        {"Descending", ihex, ":020010000102EB\n:020000000304F7\n:020020000506D1\n" + kEof},
        {"SRecordsWithCount", srec,
         "S00600004844521B\nS107100001020304DE\nS107100405060708CA\nS5030002FA\n"
         "S107100801020304D6\nS9031000EC\n"},
        {"TiTxt", ti, "@1000\n01 02 03\n04 05\n@1010\n04\n\n05 06 07 08\nq\n"},
        // Faults: each read must name the first in the file.
        {"TwoFaultsEarlierWins", ihex,
         ":0400000001020304F2\n:04000400AABBCCDD76\n:04000800AABBCCDD71\n"
         ":04000C00AABBCCDD6E\n:04001000AAXBCCDD6A\n" +
             kEof},
        {"StateFaultBeforeDigitFault", ihex,
         ":0400000001020304F2\n:02000004FFFFFC\n:04FFFE0001020304F5\n:04000400AABBCCDD76\n"
         ":0400080001020G04F2\n" +
             kEof},
        {"ChecksumLate", ihex, addressed + ":04001400AABBCCDD66\n:04001800AABBCCDD63\n" + kEof},
        {"DataAfterEndBadLine", ihex, ":0400000001020304F2\n:00000001FF\n\n\n:01000800G9EE\n"},
        {"DataAfterEndGoodLine", ihex, ":0400000001020304F2\n:00000001FF\n\n\n:0100080009EE\n"},
        {"CountMismatchLate", srec,
         "S107100001020304DE\nS107100405060708CA\nS107100801020304D6\nS5030002FA\n"},
        {"TiNoAddressBadPair", ti, "\n\n01 0X\n@10\n01\nq\n"},
        {"TiAfterEndBadLine", ti, "@10\n01 02\nq\n\n01 0X\n"},
        {"LineTooLong", ihex,
         ":0400000001020304F2\n:" + std::string(4200, '0') + "\n:04000400AABBCCDD76\n" + kEof},
        // A run of records whose last one passes the top of the address space.
        {"RunOverflows", srec,
         "S30DFFFFFFEC010101010101010101\nS30DFFFFFFF40202020202020202F1\n"
         "S30DFFFFFFFC0303030303030303E1\n"},
        {"Truncated", ihex, ":0400000001020304F2\n:04000400AABBCC"},
    };
}

void PrintTo(const SplitCase& c, std::ostream* out) {
    *out << c.name;
}

class RecordText : public testing::TestWithParam<SplitCase> {};

TEST_P(RecordText, ReadsAsTheWholeTextAtEveryChunkSize) {
    const SplitCase& c = GetParam();
    const Outcome want = whole(c.format, c.text, c.options);
    const TempDir dir;
    const std::string path = dir / "records.txt";
    writeFile(path, Bytes(c.text.begin(), c.text.end()));
    SourceFile file = SourceFile::open(path);
    for (const unsigned workers : {1U, 3U}) {
        // Every size up to a few lines, then a sample of the larger ones.
        constexpr std::size_t kEverySizeUpTo = 256;
        constexpr std::size_t kLargerStep = 61;
        for (std::size_t chunk = 1; chunk <= c.text.size() + 1;
             chunk += chunk < kEverySizeUpTo ? 1 : kLargerStep) {
            SCOPED_TRACE("workers " + std::to_string(workers) + ", chunk " + std::to_string(chunk));
            expectSame(split(file, c.format, c.options, {.chunkBytes = chunk, .workers = workers}),
                       want);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RecordText, testing::ValuesIn(splitCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// One Intel record line.
std::string intelLine(std::uint8_t type, std::uint16_t offset, const Bytes& data) {
    Bytes bytes{static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(offset >> 8),
                static_cast<std::uint8_t>(offset), type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    bytes.push_back(static_cast<std::uint8_t>(-ops::byteSum(bytes)));
    std::string line(2 * bytes.size() + 2, '\n');
    line[0] = ':';
    ops::encodeHexDigits(bytes, line.data() + 1);
    return line;
}

// Text for `count` records of 16 bytes, an extended linear address record before each 64 KiB.
std::string manyRecords(std::uint64_t count) {
    std::string text;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t address = i * 16;
        if (address % 0x10000 == 0) {
            text += intelLine(4, 0,
                              {static_cast<std::uint8_t>(address >> 24),
                               static_cast<std::uint8_t>(address >> 16)});
        }
        Bytes data(16);
        for (std::size_t b = 0; b < data.size(); ++b) {
            data[b] = static_cast<std::uint8_t>(i * 7 + b);
        }
        text += intelLine(0, static_cast<std::uint16_t>(address), data);
    }
    return text + kEof;
}

// A text of many chunks, with workers waiting on the one applying, reads alike; so does a fault
// far in, by its line.
TEST(RecordText, ManyChunksReadAlike) {
    const std::string good = manyRecords(40000);
    std::string bad = good;
    const std::size_t at = bad.find('\n', bad.size() / 2) + 5; // a digit of a data record
    bad[at] = 'Z';
    const TempDir dir;
    for (const std::string* text : {&good, static_cast<const std::string*>(&bad)}) {
        const std::string path = dir / "many.hex";
        writeFile(path, Bytes(text->begin(), text->end()));
        SourceFile file = SourceFile::open(path);
        const Outcome want = whole(ImageFormat::IntelHex, *text, {});
        for (const std::size_t chunk : {std::size_t{4096}, std::size_t{65536}}) {
            for (const unsigned workers : {1U, 2U, 0U}) {
                expectSame(split(file, ImageFormat::IntelHex, {},
                                 {.chunkBytes = chunk, .workers = workers}),
                           want);
            }
        }
    }
}

// A text that becomes shorter between a chunk's read and its second read (after a fault in it)
// reads as it now is: nothing past its new end is taken for text, nor cited in a fault.
TEST(RecordText, ATextCutShortWhileReadReadsAsItNowIs) {
    constexpr std::size_t kChunk = 4096;
    std::string text = manyRecords(300);
    const std::size_t cut = text.find('\n', 2 * kChunk + 300) + 1; // a line end in chunk 2
    const std::size_t fault = text.find('\n', 2 * kChunk + 1500) + 5;
    ASSERT_LT(fault, 3 * kChunk);
    text[fault] = 'Z'; // so that chunk 2 does not read on its own and is read again

    // Cut when a read starts anywhere but at a chunk's first read (0, or a chunk's start less
    // one): the second read of a chunk.
    class ShrinkingText final : public TextSource {
      public:
        ShrinkingText(std::string text, std::size_t cut) : text_(std::move(text)), cut_(cut) {}
        std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
            std::lock_guard lock(mutex_);
            if (offset != 0 && (offset + 1) % kChunk != 0 && text_.size() > cut_) {
                text_.resize(cut_);
            }
            const std::size_t n =
                offset < text_.size() ? std::min(into.size(), text_.size() - offset) : 0;
            std::copy_n(text_.begin() + static_cast<std::ptrdiff_t>(offset), n, into.begin());
            return n;
        }
        bool cut() {
            std::lock_guard lock(mutex_);
            return text_.size() == cut_;
        }

      private:
        std::mutex mutex_;
        std::string text_;
        std::size_t cut_;
    };
    // One worker, so that the chunks after it are read after the cut (several could read one
    // before it, and take its text as it was then).
    ShrinkingText shrinking(text, cut);
    const Outcome got =
        outcome(ImageFormat::IntelHex, {}, [&](ops::HexDecoder& decoder, Recorder& sink) {
            readRecordText(shrinking, text.size(), decoder, sink,
                           {.chunkBytes = kChunk, .workers = 1});
        });
    EXPECT_TRUE(shrinking.cut());
    expectSame(got, whole(ImageFormat::IntelHex, text.substr(0, cut), {}));
}

// Through the image source (the convert pass and the laid-out image), as a file read whole.
TEST(RecordText, ImageSourceReadsChunksAsTheWhole) {
    const std::string text = manyRecords(20000);
    const TempDir dir;
    const std::string path = dir / "many.hex";
    writeFile(path, Bytes(text.begin(), text.end()));
    const auto image = [&](bool once, std::size_t chunk) {
        SourceFile file = SourceFile::open(path);
        RecordChoices choices{.from = ImageFormat::IntelHex};
        choices.split.chunkBytes = chunk;
        ImageSource source(file, choices, once);
        Bytes bytes;
        struct Collect final : ByteSink {
            Bytes& into;
            explicit Collect(Bytes& b) : into(b) {}
            void write(std::span<const std::uint8_t> b) override {
                into.insert(into.end(), b.begin(), b.end());
            }
        } sink(bytes);
        if (source.decoder()) {
            source.decoder()->decode(source.file(), sink);
        } else {
            bytes.resize(*source.file().size());
            source.file().readAt(0, bytes);
        }
        return bytes;
    };
    const Bytes want = image(false, text.size());
    ASSERT_EQ(want.size(), 20000U * 16);
    for (const bool once : {false, true}) {
        EXPECT_EQ(image(once, 5000), want);
    }
}

} // namespace
} // namespace morvane::run
