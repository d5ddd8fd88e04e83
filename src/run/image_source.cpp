#include "run/image_source.h"

#include "io/platform.h"
#include "run/stream_run.h"
#include "run/write_behind.h"

#include <algorithm>
#include <type_traits>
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

} // namespace

ImageSource::ImageSource(SourceFile& source, const RecordChoices& choices) : file_(&source) {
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
        format_ = ops::detectFormat(std::span(probe).first(got), got < probe.size());
    }
    if (format_ != ImageFormat::Binary) {
        layOut(*file_, choices);
    }
}

ImageSource::NamedTemporary::~NamedTemporary() {
    if (!path.empty()) {
        platform::removeFile(path);
    }
}

void ImageSource::layOut(SourceFile& text, const RecordChoices& choices) {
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
    std::vector<std::uint8_t> chunk(kTextChunkBytes);
    const auto pass = [&](ops::HexDecoder& decoder, ops::HexRecordSink& sink) {
        for (std::uint64_t offset = 0;;) {
            const std::size_t got = text.readAt(offset, chunk);
            if (got == 0) {
                break;
            }
            decoder.feed(std::span(chunk).first(got), sink);
            offset += got;
        }
    };
    records_ = ops::flattenRecords(format_, choices.read, choices.layout, pass, store);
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
            if constexpr (requires { j.block; }) {
                shift(j.block, origin);
            }
            if constexpr (requires { j.image; }) {
                shift(j.image, origin);
            }
            if constexpr (requires { j.part; }) {
                shift(j.part, origin);
            }
        },
        job);
    return job;
}

ResultPlace resultPlace(const JobSpec& job, std::uint64_t base, std::uint64_t imageBytes) {
    return std::visit(
        [&](const auto& j) -> ResultPlace {
            using Job = std::decay_t<decltype(j)>;
            if constexpr (std::is_same_v<Job, SplitJob>) {
                return {0, partBytes(j.image, imageBytes) / j.ways};
            } else if constexpr (std::is_same_v<Job, InterleaveJob>) {
                return {0, imageBytes};
            } else if constexpr (std::is_same_v<Job, FitJob>) {
                return {base + j.image.begin, j.size};
            } else {
                return {base, imageBytes};
            }
        },
        job);
}

} // namespace morvane::run
