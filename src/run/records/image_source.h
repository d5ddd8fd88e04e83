#pragma once

// A source as a job reads it: a binary as it is, or a record file (Intel HEX, S-records,
// TI-TXT) laid out as a flat image in an unnamed temporary file, in memory that does not grow
// with the file. Every job reads its sources through this, so each reads record files alike.
// For a job that reads its image once from start to end (convert), a record file whose records
// come in ascending order is only checked here and decoded again straight into the job
// (decoder()): no temporary image is written and read back.

#include "io/source_file.h"
#include "job/job_value.h"
#include "ops/records/detection.h"
#include "ops/records/flat_image.h"
#include "ops/records/style.h"
#include "run/chunk_io.h"
#include "run/records/forms.h"
#include "run/records/record_text.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace morvane::run {

// How sources are read and results written.
struct RecordChoices {
    std::optional<ImageFormat> from{}; // nothing: from the content
    std::optional<ImageFormat> to{};   // nothing: as the job's rule says
    ops::HexReadOptions read{};
    ops::LayoutChoices layout{};
    ops::HexWriteChoices write{};
    TextSplit split{}; // how a large record text is read on several threads
    // Results in a record format of a record source leave its holes out (no fill written), as
    // srec_cat and objcopy do: for a job that copies the image (convert).
    bool keepHoles = false;
};

class ImageSource {
  public:
    // Detects the format when it is not given (a stream is spooled first, so it is read only
    // once), then lays a record file out. Throws HexError for a bad record file, SpoolError when
    // the temporary file cannot be made, JobError for a read that fails.
    // `once`: the job reads the image once, in order, and takes decoder() when there is one.
    ImageSource(SourceFile& source, const RecordChoices& choices, bool once = false);
    ImageSource(const ImageSource&) = delete;
    ImageSource& operator=(const ImageSource&) = delete;

    // What the job reads: the flat image, or with a decoder() the record text it decodes.
    SourceFile& file() { return *file_; }
    // The flat image's size.
    std::optional<std::uint64_t> imageBytes() const;
    // What turns file() into the flat image as the job reads it; nothing when file() is it.
    const std::shared_ptr<const SourceDecoder>& decoder() const { return decoder_; }
    ImageFormat format() const { return format_; }
    // The address of the image's first byte: a record file's base, a binary's --base (else 0).
    std::uint64_t base() const { return base_; }
    // What the record file held; nothing for a binary.
    const std::optional<ops::FlatImage>& records() const { return records_; }

  private:
    // Lays the text out in a temporary file; `known` holds its ranges when it was read already.
    void layOutFlat(SourceFile& text, const RecordChoices& choices,
                    const ops::AddressRanges* known);
    // Checks every record; when they come in ascending order, keeps the layout and a decoder.
    // Either way `ranges` ends holding the text's ranges.
    bool checkInOrder(SourceFile& text, const RecordChoices& choices, ops::RangeSink& ranges);

    // Removes a named temporary file when it goes, also when the constructor throws.
    struct NamedTemporary {
        std::string path;
        NamedTemporary() = default;
        NamedTemporary(const NamedTemporary&) = delete;
        NamedTemporary& operator=(const NamedTemporary&) = delete;
        ~NamedTemporary();
    };

    SourceFile* file_ = nullptr;
    ImageFormat format_ = ImageFormat::Binary;
    std::uint64_t base_ = 0;
    std::optional<ops::FlatImage> records_;
    std::optional<Spool> spool_;
    NamedTemporary flatName_; // where the system has no unnamed files
    std::optional<SourceFile> flat_;
    std::shared_ptr<const SourceDecoder> decoder_;
};

// The job with its byte offsets taken as addresses of an image whose first byte lies at
// `origin` (an offset below it: the image's start).
JobSpec atOrigin(JobSpec job, std::uint64_t origin);

// Where result `index` of a run lies: the address of its first byte and the most bytes it holds.
// A chip of a set starts at 0; a part of the image (fit, convert) at its own address; a whole
// image at the image's.
struct ResultPlace {
    std::uint64_t origin = 0;
    std::uint64_t bytes = 0;
};
ResultPlace resultPlace(const JobSpec& job, std::uint64_t base, std::uint64_t imageBytes);

} // namespace morvane::run
