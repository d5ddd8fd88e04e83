#include "run/records/image_source.h"

#include "io/platform.h"
#include "run/records/record_text.h"
#include "run/write_behind.h"

#include <algorithm>
#include <variant>
#include <vector>

namespace morvane::run {
namespace {

// Record text is read in pieces of this size.
constexpr std::size_t kTextChunkBytes = std::size_t{1} << 20;

// The flat image in its temporary file.
class FileStore final : public ops::ImageStore {
  public:
    FileStore(const platform::File& file, std::string path) : file_(file), path_(std::move(path)) {}
    void write(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        try {
            platform::writeAllAt(file_, offset, bytes, path_);
        } catch (const JobError& e) {
            throw SpoolError(path_, e.what());
        }
    }
    void read(std::uint64_t offset, std::span<std::uint8_t> bytes) override {
        while (!bytes.empty()) {
            const std::size_t got = platform::readAt(file_, offset, bytes, path_);
            if (got == 0) {
                throw readBeyondEnd();
            }
            bytes = bytes.subspan(got);
            offset += got;
        }
    }

  private:
    const platform::File& file_;
    std::string path_;
};

// The image's writes made on a thread of their own while the decoder goes on; a read (of bytes
// given twice) waits for them first.
class WrittenBehind final : public ops::ImageStore {
  public:
    explicit WrittenBehind(ops::ImageStore& store)
        : store_(store), writer_([&store](std::uint64_t offset, std::span<const std::uint8_t> b) {
              store.write(offset, b);
          }) {}
    void write(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        writer_.next().assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        writer_.submit(offset);
    }
    void read(std::uint64_t offset, std::span<std::uint8_t> bytes) override {
        writer_.drain();
        store_.read(offset, bytes);
    }
    void drain() { writer_.drain(); }

  private:
    ops::ImageStore& store_;
    WriteBehind writer_;
};

// Reads the text a piece at a time (on the pipeline's reader thread).
class TextPieces {
  public:
    explicit TextPieces(SourceFile& text) : text_(text) {}
    Chunk next(ChunkBuffer& buffer) {
        const std::size_t got = text_.readAt(offset_, {buffer.data(), kTextChunkBytes});
        const Chunk chunk{offset_, offset_ + got, got == 0};
        offset_ += got;
        return chunk;
    }

  private:
    SourceFile& text_;
    std::uint64_t offset_ = 0;
};

// Feeds the whole text to the decoder: a text of more than one chunk on several threads, else
// the next piece read while one is decoded.
void readText(SourceFile& text, ops::HexDecoder& decoder, ops::HexRecordSink& sink,
              const TextSplit& split) {
    if (text.size().value_or(0) > split.chunkBytes) {
        readRecordText(text, decoder, sink, split);
        return;
    }
    TextPieces pieces(text);
    const bool small = text.size().value_or(0) <= kTextChunkBytes;
    pipeline(pieces, kTextChunkBytes, small, [&](ChunkBuffer& buffer, const Chunk& chunk) {
        decoder.feed({buffer.data(), static_cast<std::size_t>(chunk.end - chunk.begin)}, sink);
    });
}

// The image handed on in pieces of this size.
constexpr std::size_t kImagePieceBytes = std::size_t{1} << 20;

// Records in ascending order written out as the flat image, holes filled, in large pieces on a
// thread of their own while the decoder goes on.
class InOrderPlacer final : public ops::HexRecordSink {
  public:
    InOrderPlacer(WriteBehind& writer, ops::ImageLayout layout, std::uint8_t fill)
        : writer_(writer), layout_(layout), fill_(static_cast<char>(fill)) {}

    void data(std::uint64_t address, std::span<const std::uint8_t> bytes,
              std::uint64_t line) override {
        // The text is read twice; a file that changed in between may place data elsewhere.
        if (!fits(address, bytes.size())) {
            const std::uint64_t lowest = layout_.base + at_;
            throw ops::HexError(
                {.fault = address < lowest ? ops::HexFault::BelowBase : ops::HexFault::PastSize,
                 .line = line,
                 .expected = address < lowest ? lowest : layout_.base + layout_.size,
                 .address = address});
        }
        place(address, bytes);
    }
    void dataRun(std::uint64_t address, std::span<const std::uint8_t> bytes, std::uint64_t line,
                 std::size_t recordBytes) override {
        if (!fits(address, bytes.size())) {
            HexRecordSink::dataRun(address, bytes, line, recordBytes); // names the record
            return;
        }
        place(address, bytes);
    }
    void finish() {
        fillTo(layout_.size);
        writer_.submit();
        writer_.drain();
    }

  private:
    bool fits(std::uint64_t address, std::size_t bytes) const {
        return address >= layout_.base + at_ && address + bytes - layout_.base <= layout_.size;
    }
    void place(std::uint64_t address, std::span<const std::uint8_t> bytes) {
        fillTo(address - layout_.base);
        const auto* text = reinterpret_cast<const char*>(bytes.data());
        writer_.next().append(text, bytes.size());
        at_ += bytes.size();
        if (writer_.next().size() >= kImagePieceBytes) {
            writer_.submit();
        }
    }
    void fillTo(std::uint64_t offset) {
        while (at_ < offset) {
            std::string& piece = writer_.next();
            // A piece is handed on once full, so there is room in it.
            const std::size_t n = static_cast<std::size_t>(
                std::min<std::uint64_t>(offset - at_, kImagePieceBytes - piece.size()));
            piece.append(n, fill_);
            at_ += n;
            if (piece.size() >= kImagePieceBytes) {
                writer_.submit();
            }
        }
    }

    WriteBehind& writer_;
    ops::ImageLayout layout_;
    char fill_;
    std::uint64_t at_ = 0; // image offset of the next byte
};

class InOrderRecords final : public SourceDecoder {
  public:
    InOrderRecords(ImageFormat format, const ops::HexReadOptions& read, const TextSplit& split,
                   ops::ImageLayout layout, const ops::LayoutChoices& choices)
        : format_(format), read_(read), split_(split), layout_(layout), fill_(choices.fill),
          crop_(choices.crop) {}

    void decode(SourceFile& text, ByteSink& image) const override {
        WriteBehind writer(
            [&image](std::uint64_t, std::span<const std::uint8_t> bytes) { image.write(bytes); });
        InOrderPlacer placer(writer, layout_, fill_);
        ops::HexDecoder decoder(format_, read_);
        ops::MaybeCropped sink(placer, crop_);
        readText(text, decoder, sink.sink(), split_);
        decoder.finish(sink.sink());
        placer.finish();
    }
    std::uint64_t imageBytes() const override { return layout_.size; }

  private:
    ImageFormat format_;
    ops::HexReadOptions read_;
    TextSplit split_;
    ops::ImageLayout layout_;
    std::uint8_t fill_;
    std::optional<ops::AddressRange> crop_;
};

} // namespace

ImageSource::ImageSource(SourceFile& source, const RecordChoices& choices, bool once)
    : file_(&source) {
    base_ = choices.layout.base.value_or(0);
    if (choices.from == ImageFormat::Binary) {
        return;
    }
    // Detection and the two passes read at positions: a stream is copied once first.
    if (!source.seekable()) {
        file_ = &spool_.emplace(source).file();
    }
    format_ = choices.from.value_or(ImageFormat::Binary);
    if (!choices.from) {
        std::vector<std::uint8_t> probe(ops::kDetectionProbeBytes);
        std::size_t got = 0;
        while (got < probe.size()) {
            const std::size_t n = file_->readAt(got, std::span(probe).subspan(got));
            if (n == 0) {
                break;
            }
            got += n;
        }
        format_ = ops::detectFormat(std::span(probe).first(got));
    }
    if (format_ == ImageFormat::Binary) {
        return;
    }
    if (!once) {
        layOutFlat(*file_, choices, nullptr);
        return;
    }
    // Records out of order are laid out after all, from the ranges this read found.
    ops::RangeSink ranges;
    if (!checkInOrder(*file_, choices, ranges)) {
        layOutFlat(*file_, choices, &ranges.ranges);
    }
}

std::optional<std::uint64_t> ImageSource::imageBytes() const {
    if (decoder_) {
        return decoder_->imageBytes();
    }
    return file_->size();
}

bool ImageSource::checkInOrder(SourceFile& text, const RecordChoices& choices,
                               ops::RangeSink& ranges) {
    ops::HexDecoder decoder(format_, choices.read);
    ops::MaybeCropped sink(ranges, choices.layout.crop);
    readText(text, decoder, sink.sink(), choices.split);
    decoder.finish(sink.sink());
    ranges.finish();
    if (!decoder.facts().ordered) {
        return false; // laid out in a temporary file after all
    }
    ops::FlatImage image;
    image.layout = ops::layOut(ranges.ranges, choices.layout);
    image.facts = decoder.facts();
    image.ranges = ranges.ranges.list();
    image.filled = image.layout.size;
    for (const ops::AddressRange& range : image.ranges) {
        image.filled -= range.end - range.begin;
    }
    base_ = image.layout.base;
    decoder_ = std::make_shared<InOrderRecords>(format_, choices.read, choices.split, image.layout,
                                                choices.layout);
    records_ = std::move(image);
    return true;
}

ImageSource::NamedTemporary::~NamedTemporary() {
    if (!path.empty()) {
        platform::removeFile(path);
    }
}

void ImageSource::layOutFlat(SourceFile& text, const RecordChoices& choices,
                             const ops::AddressRanges* known) {
    const std::string directory = temporaryDirectory();
    platform::TemporaryFile temporary;
    try {
        temporary = platform::createTemporary(directory, 0600, directory);
    } catch (const JobError& e) {
        throw SpoolError(directory, e.what());
    }
    flatName_.path = temporary.path;
    FileStore file(temporary.file, directory);
    WrittenBehind store(file);
    const auto pass = [&](ops::HexDecoder& decoder, ops::HexRecordSink& sink) {
        readText(text, decoder, sink, choices.split);
    };
    records_ = ops::flattenRecords(format_, choices.read, choices.layout, pass, store, known);
    store.drain();
    base_ = records_->layout.base;
    file_ = &flat_.emplace(SourceFile::adopt(std::move(temporary.file), text.path()));
}

namespace {

void shift(ByteRange& range, std::uint64_t origin) {
    range.begin = range.begin > origin ? range.begin - origin : 0;
    if (range.end) {
        range.end = *range.end > origin ? *range.end - origin : 0;
    }
}

// The part of the image a job takes, in image offsets.
std::uint64_t partBytes(const ByteRange& range, std::uint64_t imageBytes) {
    const std::uint64_t end = std::min(range.end.value_or(imageBytes), imageBytes);
    return end > range.begin ? end - range.begin : 0;
}

} // namespace

JobSpec atOrigin(JobSpec job, std::uint64_t origin) {
    std::visit(
        [origin](auto& j) {
            if (ByteRange* part = range(j)) {
                shift(*part, origin);
            }
        },
        job);
    return job;
}

namespace {

// Where a job's result lies. NEWJOB: one overload.
ResultPlace placeOf(const WordJob&, std::uint64_t base, std::uint64_t imageBytes) {
    return {base, imageBytes};
}
// A chip of a set starts at 0.
ResultPlace placeOf(const SplitJob& job, std::uint64_t, std::uint64_t imageBytes) {
    return {0, partBytes(job.image, imageBytes) / job.ways};
}
ResultPlace placeOf(const InterleaveJob&, std::uint64_t, std::uint64_t imageBytes) {
    return {0, imageBytes};
}
ResultPlace placeOf(const FitJob& job, std::uint64_t base, std::uint64_t) {
    return {base + job.image.begin, job.size};
}
// The part it takes, at the part's own addresses.
ResultPlace placeOf(const ConvertJob& job, std::uint64_t base, std::uint64_t imageBytes) {
    return {base + std::min(job.image.begin, imageBytes), partBytes(job.image, imageBytes)};
}
ResultPlace placeOf(const LinesJob&, std::uint64_t base, std::uint64_t imageBytes) {
    return {base, imageBytes};
}
ResultPlace placeOf(const SumJob&, std::uint64_t base, std::uint64_t imageBytes) {
    return {base, imageBytes};
}
ResultPlace placeOf(const StampJob&, std::uint64_t base, std::uint64_t imageBytes) {
    return {base, imageBytes};
}
ResultPlace placeOf(const FixsumJob&, std::uint64_t base, std::uint64_t imageBytes) {
    return {base, imageBytes};
}
ResultPlace placeOf(const GuessJob&, std::uint64_t base, std::uint64_t imageBytes) {
    return {base, imageBytes};
}
// A patched ROM where the ROM lies; a patch from 0.
ResultPlace placeOf(const PatchApplyJob&, std::uint64_t base, std::uint64_t imageBytes) {
    return {base, imageBytes};
}
ResultPlace placeOf(const PatchCreateJob&, std::uint64_t, std::uint64_t imageBytes) {
    return {0, imageBytes};
}
// A chip (or a bank of one) starts at 0.
ResultPlace placeOf(const BankJob& job, std::uint64_t, std::uint64_t) {
    const std::uint64_t each = job.ways != 0    ? job.size / job.ways
                               : job.chunk != 0 ? std::min(job.chunk, job.size)
                                                : job.size;
    return {0, each};
}
ResultPlace placeOf(const BankSplitJob& job, std::uint64_t, std::uint64_t) {
    return {0, job.banks == 0 ? 0 : job.size / job.banks};
}
ResultPlace placeOf(const CompareJob&, std::uint64_t base, std::uint64_t imageBytes) {
    return {base, imageBytes};
}
// The majority of the part compared, at the part's own addresses.
ResultPlace placeOf(const ReadsJob& job, std::uint64_t base, std::uint64_t imageBytes) {
    return {base + std::min(job.part.begin, imageBytes), partBytes(job.part, imageBytes)};
}
ResultPlace placeOf(const VerifyJob&, std::uint64_t base, std::uint64_t imageBytes) {
    return {base, imageBytes};
}
ResultPlace placeOf(const IdentifyJob&, std::uint64_t base, std::uint64_t imageBytes) {
    return {base, imageBytes};
}

} // namespace

ResultPlace resultPlace(const JobSpec& job, std::uint64_t base, std::uint64_t imageBytes) {
    return std::visit([&](const auto& j) { return placeOf(j, base, imageBytes); }, job);
}

} // namespace morvane::run
