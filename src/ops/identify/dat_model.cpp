// The DAT readers' shared parts: errors, numbers and digests as DATs write them.
#include "ops/identify/dat_model.h"

#include "job/hex_text.h"
#include <array>

#include <cctype>

namespace morvane::ops::identify {
namespace {

// Turns the text of DAT attributes into values: hex and decimal numbers, digests, load flags and,
// the other way, status names. The number parsers return nothing and the digest parser returns
// false on malformed text instead of throwing, which leaves the caller to decide between a warning
// and a DatError. Hex numbers and digests share the same prefix stripping, and parseSize hands
// prefixed text on to parseHex.
constexpr unsigned kHexBase = 16;
constexpr unsigned kDecimalBase = 10;

// A bare "0x" is left as it is, so it does not turn into an empty run of digits.
std::string_view withoutHexPrefix(std::string_view text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
    }
    return text;
}

struct NamedFlag {
    std::string_view name;
    LoadFlag flag;
};
// Names that map to Other are still recognised, unlike unknown ones, for which loadFlagFromName()
// gives None.
constexpr std::array<NamedFlag, 14> kLoadFlags = {{
    {"load16_byte", LoadFlag::Load16Byte},
    {"load16_word", LoadFlag::Load16Word},
    {"load16_word_swap", LoadFlag::Load16WordSwap},
    {"load32_byte", LoadFlag::Load32Byte},
    {"load32_word", LoadFlag::Load32Word},
    {"load32_word_swap", LoadFlag::Load32WordSwap},
    {"load32_dword", LoadFlag::Load32Dword},
    {"load64_word", LoadFlag::Load64Word},
    {"load64_word_swap", LoadFlag::Load64WordSwap},
    {"reload", LoadFlag::Other},
    {"fill", LoadFlag::Other},
    {"continue", LoadFlag::Other},
    {"reload_plain", LoadFlag::Other},
    {"ignore", LoadFlag::Other},
}};

} // namespace

// The base class is initialised first, so the message is built from both strings before they are
// moved into the members.
DatError::DatError(std::string source_, std::uint64_t line_, std::string reason_)
    : JobError(source_ + ":" + std::to_string(line_) + ": " + reason_), source(std::move(source_)),
      line(line_), reason(std::move(reason_)) {}

// The limit applies after the prefix is removed and counts leading zeros. More than 16 digits
// would not fit the 64-bit value.
std::optional<std::uint64_t> parseHex(std::string_view text, std::size_t digits) {
    text = withoutHexPrefix(text);
    if (text.empty() || text.size() > digits) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        const int digit = hexTextDigit(c);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * kHexBase + static_cast<unsigned>(digit);
    }
    return value;
}

// The hex path leaves `commas` untouched, as does a failure, so the caller should set it
// beforehand.
std::optional<std::uint64_t> parseSize(std::string_view text, bool* commas) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        return parseHex(text);
    }
    // The largest 19-digit number is below 2^64, so the sum cannot overflow; some 20-digit numbers
    // would.
    constexpr std::size_t kMaxDecimalDigits = 19;
    std::uint64_t value = 0;
    std::size_t digits = 0;
    bool comma = false;
    for (const char c : text) {
        // Commas are skipped once a digit has been seen, so "1,024" gives 1024, while a leading
        // comma falls through to the digit test and is refused.
        if (c == ',' && digits > 0) {
            comma = true;
            continue;
        }
        if (c < '0' || c > '9' || ++digits > kMaxDecimalDigits) {
            return std::nullopt;
        }
        value = value * kDecimalBase + static_cast<unsigned>(c - '0');
    }
    if (digits == 0) {
        return std::nullopt;
    }
    if (commas != nullptr) {
        *commas = comma;
    }
    return value;
}

// On a bad digit the bytes before it have already been written, so `into` is only meaningful when
// this returns true.
bool parseDigest(std::string_view text, std::span<std::uint8_t> into) {
    text = withoutHexPrefix(text);
    if (text.size() != into.size() * 2) {
        return false;
    }
    for (std::size_t i = 0; i < into.size(); ++i) {
        const int high = hexTextDigit(text[2 * i]);
        const int low = hexTextDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        // Two digits make one byte, the high one first: "a5" gives 10 << 4 | 5 = 165.
        into[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return true;
}

LoadFlag loadFlagFromName(std::string_view name) {
    for (const NamedFlag& entry : kLoadFlags) {
        if (entry.name == name) {
            return entry.flag;
        }
    }
    return LoadFlag::None;
}

std::string_view statusName(RomStatus status) {
    switch (status) {
    case RomStatus::BadDump:
        return "baddump";
    case RomStatus::NoDump:
        return "nodump";
    case RomStatus::Verified:
        return "verified";
    case RomStatus::Good:
        break;
    }
    return "good";
}

} // namespace morvane::ops::identify
