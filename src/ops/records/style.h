#pragma once

// How record files are written: two presets that reproduce objcopy's and srec_cat's output byte
// for byte, and the choices that override a preset.

#include "job/errors.h"
#include "job/image_format.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace morvane::ops {

enum class HexStyle { Objcopy, SrecCat };
enum class LineEnd { CrLf, Lf };

struct HexStyleName {
    HexStyle style;
    std::string_view name;
};
// objcopy, srec_cat.
std::span<const HexStyleName> hexStyleNames();
std::optional<HexStyle> hexStyleFromName(std::string_view name);

// What the user chose; each unset choice comes from the style.
struct HexWriteChoices {
    HexStyle style = HexStyle::Objcopy;
    std::optional<unsigned> recordBytes{};
    std::optional<unsigned> addressBytes{}; // 2, 3 or 4
    std::optional<std::uint32_t> start{};   // replaces the input's start address
    bool noStart = false;                   // writes no start address at all
    std::optional<std::string> header{};    // S0 text; empty leaves S0 out
    std::optional<LineEnd> eol{};
};

// How Intel HEX addresses above 64 KiB are reached.
enum class IntelAddressing {
    None,          // 2 address bytes: no extended records, nothing above 0xFFFF
    Segment,       // 3: 02 records, nothing above 0xFFFFF
    Linear,        // 4: 04 records
    SegmentLinear, // objcopy: 02 records up to 0xFFFFF, 04 records above
};

// Everything the encoder needs, settled for one result.
struct HexRecordPlan {
    ImageFormat format = ImageFormat::IntelHex;
    HexStyle style = HexStyle::Objcopy;
    unsigned recordBytes = 16;
    IntelAddressing intelAddressing = IntelAddressing::SegmentLinear;
    // S-record address bytes: the data records' (objcopy: one type for the file), or the least a
    // record uses (srec_cat: each record the smallest type its start address fits).
    unsigned srecAddressBytes = 2;
    bool perRecordType = false;  // srec_cat's S1/S2/S3 per record
    bool countRecord = false;    // srec_cat's S5/S6
    bool alwaysTerminate = true; // objcopy's S7/S8/S9 even without a start address
    bool extendedFirst = false;  // srec_cat's 04 record before any data
    bool splitAt64k = true;      // objcopy's records never cross a 64 KiB boundary
    // srec_cat holds an image in blocks of this many bytes and ends a record at each block's end,
    // so a run that starts off its record grid comes back to it there (0: no such blocks).
    unsigned blockBytes = 0;
    std::optional<std::string> header{}; // S0 text
    std::optional<std::uint32_t> start{};
    LineEnd eol = LineEnd::CrLf;
};

// The bytes of one input that bear on its written form.
struct HexPlanInput {
    std::uint64_t highestAddress = 0;     // the last byte's address
    std::optional<std::uint32_t> start{}; // the input's start address, if it had one
    std::string defaultHeader{};          // objcopy's S0 text: the result's file name, or "-"
};

// The style's settings with the choices applied. Throws InvalidChoice for a record or address
// size out of range, or data above what the chosen address size reaches.
HexRecordPlan planHexRecords(ImageFormat format, const HexWriteChoices& choices,
                             const HexPlanInput& input);

// A choice that cannot be met; what() says which, in the job's terms.
class InvalidHexChoice : public JobError {
  public:
    using JobError::JobError;
};

// The largest data record a format takes with `addressBytes` (S-record: 252/251/250).
unsigned maxRecordBytes(ImageFormat format, unsigned addressBytes);

} // namespace morvane::ops
