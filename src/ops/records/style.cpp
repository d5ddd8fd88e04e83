/*
 * Turns the choices for writing a record file into a full plan, or refuses them by throwing
 * InvalidHexChoice with a message. planHexRecords() starts from what the style implies, through
 * planIntel() or planSrec() for those formats, and then applies the explicit choices on top. The
 * order matters: the record size can be checked only once the address width is settled. The style
 * names come from one table, used both for listing and for lookup.
 */
#include "ops/records/style.h"

#include "job/hex_text.h"

#include <algorithm>
#include <array>

namespace morvane::ops {
namespace {

// A style added here is both listed and found by name, but the planners test only for Objcopy and
// give any other style the srec_cat settings.
constexpr std::array kStyleNames{
    HexStyleName{HexStyle::Objcopy, "objcopy"},
    HexStyleName{HexStyle::SrecCat, "srec_cat"},
};

// The highest address each Intel addressing reaches.
constexpr std::uint64_t kIntelPlainTop = 0xFFFF;
constexpr std::uint64_t kIntelSegmentTop = 0xFFFFF;
constexpr std::uint64_t kAddressTop = 0xFFFFFFFF;

// Record sizes of the presets.
constexpr unsigned kObjcopyRecordBytes = 16;
constexpr unsigned kSrecCatRecordBytes = 32;
constexpr unsigned kTiTxtLineBytes = 16;
constexpr unsigned kMaxRecordLength = 255; // the length field is one byte
// 1792 bytes, which is 56 records of the preset 32 bytes.
constexpr unsigned kSrecCatBlockBytes = 7 * 256;

// S0 holds a 2-byte address.
constexpr std::size_t kMaxHeaderBytes = kMaxRecordLength - 3;

constexpr std::string_view kSrecCatHeader = "http://srecord.sourceforge.net/";

// The S-record address bytes an address needs: S1, S2 or S3.
unsigned srecAddressBytesFor(std::uint64_t address) {
    // The limits are inclusive: 0xFFFF still fits 2 bytes, 0x10000 needs 3 and 0x1000000 needs 4.
    return address <= 0xFFFF ? 2 : address <= 0xFFFFFF ? 3 : 4;
}

[[noreturn]] void refuse(const std::string& text) {
    throw InvalidHexChoice(text);
}

void checkAddressBytes(unsigned bytes) {
    if (bytes < 2 || bytes > 4) {
        refuse("address bytes must be 2, 3 or 4, not " + std::to_string(bytes));
    }
}

// `highest` is the address of the last byte, not one past it, so data may end exactly at `top`.
void checkReach(std::uint64_t highest, std::uint64_t top, unsigned bytes) {
    if (highest > top) {
        refuse("data up to 0x" + hexTextForm(highest, 8) + " is out of reach of " +
               std::to_string(bytes) + " address bytes (up to 0x" + hexTextForm(top, 4) + ")");
    }
}

void planIntel(HexRecordPlan& plan, const HexWriteChoices& choices, const HexPlanInput& input) {
    const bool objcopy = choices.style == HexStyle::Objcopy;
    plan.recordBytes = objcopy ? kObjcopyRecordBytes : kSrecCatRecordBytes;
    plan.intelAddressing = objcopy ? IntelAddressing::SegmentLinear : IntelAddressing::Linear;
    plan.splitAt64k = objcopy;
    plan.blockBytes = objcopy ? 0 : kSrecCatBlockBytes;
    plan.extendedFirst = !objcopy;
    if (choices.addressBytes) {
        checkAddressBytes(*choices.addressBytes);
        // Indexed by the byte count less 2, so 2, 3 and 4 give None, Segment and Linear. The check
        // before it keeps the index within the array.
        constexpr std::array kByBytes{IntelAddressing::None, IntelAddressing::Segment,
                                      IntelAddressing::Linear};
        plan.intelAddressing = kByBytes[*choices.addressBytes - 2];
        if (plan.intelAddressing == IntelAddressing::None) {
            checkReach(input.highestAddress, kIntelPlainTop, 2);
            // Plain addressing has no extended address records, so the file cannot open with one.
            plan.extendedFirst = false;
        } else if (plan.intelAddressing == IntelAddressing::Segment) {
            checkReach(input.highestAddress, kIntelSegmentTop, 3);
        }
    }
    // Segment offsets wrap inside their 64 KiB, so no record may cross a boundary there.
    if (plan.intelAddressing == IntelAddressing::Segment) {
        // This changes something only for srec_cat with 3 address bytes; objcopy's preset splits
        // already.
        plan.splitAt64k = true;
    }
    // objcopy writes no start record for start address 0.
    plan.start = input.start;
    // Only the input's own start address is dropped here. A start of 0 given as a choice is
    // applied later by planHexRecords() and stays.
    if (objcopy && plan.start == 0u) {
        plan.start.reset();
    }
}

void planSrec(HexRecordPlan& plan, const HexWriteChoices& choices, const HexPlanInput& input) {
    const bool objcopy = choices.style == HexStyle::Objcopy;
    const unsigned needed = srecAddressBytesFor(input.highestAddress);
    plan.recordBytes = objcopy ? kObjcopyRecordBytes : kSrecCatRecordBytes;
    plan.perRecordType = !objcopy;
    plan.blockBytes = objcopy ? 0 : kSrecCatBlockBytes;
    plan.countRecord = !objcopy;
    plan.alwaysTerminate = objcopy;
    // objcopy uses one width for the whole file, the one its highest address needs. For srec_cat
    // this is only the least width, because each record picks its own type.
    plan.srecAddressBytes = objcopy ? needed : 2;
    plan.header = objcopy ? input.defaultHeader : std::string(kSrecCatHeader);
    if (choices.addressBytes) {
        checkAddressBytes(*choices.addressBytes);
        if (objcopy) {
            // Shifts off the bytes that are not available: 3 address bytes leave 0xFFFFFF and 2
            // leave 0xFFFF. The other style needs no such check, as its records can widen.
            checkReach(input.highestAddress, kAddressTop >> (8 * (4 - *choices.addressBytes)),
                       *choices.addressBytes);
        }
        plan.srecAddressBytes = *choices.addressBytes;
    }
    plan.start = input.start;
}

} // namespace

std::span<const HexStyleName> hexStyleNames() {
    return kStyleNames;
}

std::optional<HexStyle> hexStyleFromName(std::string_view name) {
    for (const HexStyleName& entry : kStyleNames) {
        if (entry.name == name) {
            return entry.style;
        }
    }
    return std::nullopt;
}

// The result is the most data bytes a record can carry: for S-records 252, 251 or 250 with 2, 3 or
// 4 address bytes, and 255 for other formats whatever the address width.
unsigned maxRecordBytes(ImageFormat format, unsigned addressBytes) {
    // An S-record's length counts its address and checksum bytes too.
    return format == ImageFormat::SRecord ? kMaxRecordLength - addressBytes - 1 : kMaxRecordLength;
}

HexRecordPlan planHexRecords(ImageFormat format, const HexWriteChoices& choices,
                             const HexPlanInput& input) {
    HexRecordPlan plan;
    plan.format = format;
    plan.style = choices.style;
    plan.eol = choices.style == HexStyle::Objcopy ? LineEnd::CrLf : LineEnd::Lf;
    // Refused for every format before the presets are worked out, so they can assume a 32-bit
    // address.
    if (input.highestAddress > kAddressTop) {
        refuse("data up to 0x" + hexTextForm(input.highestAddress, 8) +
               " lies past the 4 GiB a record file addresses");
    }
    switch (format) {
    case ImageFormat::IntelHex:
        planIntel(plan, choices, input);
        break;
    case ImageFormat::SRecord:
        planSrec(plan, choices, input);
        break;
    case ImageFormat::TiTxt:
    case ImageFormat::Binary:
        plan.recordBytes = kTiTxtLineBytes;
        break;
    }
    if (choices.recordBytes) {
        // When records pick their own type, the one at the highest address may be wider than the
        // least width. With 2 address bytes and data up to 0x12345678, the widest is 4 and the
        // limit 250.
        const unsigned widest =
            plan.perRecordType
                ? std::max(plan.srecAddressBytes, srecAddressBytesFor(input.highestAddress))
                : plan.srecAddressBytes;
        const unsigned most = maxRecordBytes(format, widest);
        if (*choices.recordBytes < 1 || *choices.recordBytes > most) {
            refuse("record bytes must be 1 to " + std::to_string(most) + ", not " +
                   std::to_string(*choices.recordBytes));
        }
        plan.recordBytes = *choices.recordBytes;
    }
    if (choices.start) {
        plan.start = choices.start;
    }
    // Applied after the chosen start, so it wins when both are given.
    if (choices.noStart) {
        plan.start.reset();
    }
    if (choices.header) {
        // A chosen header that is too long is refused, whereas a preset one is cut to fit.
        if (choices.header->size() > kMaxHeaderBytes) {
            refuse("the header text may hold " + std::to_string(kMaxHeaderBytes) + " bytes, not " +
                   std::to_string(choices.header->size()));
        }
        // A chosen empty text removes the style's header rather than leaving it in place.
        plan.header = choices.header->empty() ? std::nullopt : choices.header;
    } else if (plan.header && plan.header->size() > kMaxHeaderBytes) {
        plan.header->resize(kMaxHeaderBytes); // a long file name, cut as the record holds it
    }
    if (choices.eol) {
        plan.eol = *choices.eol;
    }
    return plan;
}

} // namespace morvane::ops
