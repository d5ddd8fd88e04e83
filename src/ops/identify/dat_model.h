#pragma once

// What a DAT says, as its readers hand it on: the DAT's own header, each set (a game, a
// machine, a piece of software) and each ROM of a set. Readers call a DatSink as they go, so a
// DAT of any size is read in constant memory.

#include "job/errors.h"
#include "ops/identify/skipper.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::ops::identify {

using Sha1Digest = std::array<std::uint8_t, 20>;
using Md5Digest = std::array<std::uint8_t, 16>;

enum class RomStatus : std::uint8_t { Good, BadDump, NoDump, Verified };

// The kind of document, by its outermost element (or the text DAT's grammar).
enum class DatFormat : std::uint8_t { Logiqx, ClrMamePro, MameListXml, SoftwareList, Skipper };

struct DatHeader {
    DatFormat format = DatFormat::Logiqx;
    std::string name;
    std::string version;
    std::string skipper; // the header-skipper file whose rule its hashes assume
};

struct SetRecord {
    std::string name;
    std::string description;
    std::string cloneOf;
};

// How a software list loads a ROM into its data area; listxml does not say.
enum class LoadFlag : std::uint8_t {
    None,
    Load16Byte,
    Load16Word,
    Load16WordSwap,
    Load32Byte,
    Load32Word,
    Load32WordSwap,
    Load32Dword,
    Load64Word,
    Load64WordSwap,
    Other, // reload, fill, continue, ignore: no chip of its own
};

struct RomRecord {
    std::string name;
    std::optional<std::uint64_t> size; // some DATs leave it out
    std::optional<std::uint32_t> crc;
    std::optional<Sha1Digest> sha1;
    std::optional<Md5Digest> md5;
    RomStatus status = RomStatus::Good;
    std::string region;                  // listxml's region, a software list's data area
    std::optional<std::uint64_t> offset; // within the region
    LoadFlag loadFlag = LoadFlag::None;
    std::vector<std::uint8_t> header; // No-Intro's headered DATs: the header bytes
};

// The receiver of a reader's findings, in document order.
class DatSink {
  public:
    virtual ~DatSink() = default;
    virtual void header(const DatHeader& header) = 0;
    virtual void set(const SetRecord& set) = 0;
    // A ROM of the set last given.
    virtual void rom(const RomRecord& rom) = 0;
    // Something skipped, with the line it was found on; the rest of the DAT is kept.
    virtual void warning(std::uint64_t line, const std::string& text) = 0;
    // A header-skipper document's detector.
    virtual void detector(const Detector& detector) = 0;
};

// A DAT that cannot be read on: its name (a path, or "zip:member"), the line, and why.
class DatError : public JobError {
  public:
    DatError(std::string source, std::uint64_t line, std::string reason);
    std::string source;
    std::uint64_t line;
    std::string reason;
};

// Hex digits (either case, "0x" allowed) as a number of at most `digits` digits; nothing when
// the text is not one.
std::optional<std::uint64_t> parseHex(std::string_view text, std::size_t digits = 16);
// Decimal digits, "0x"-prefixed hex, or digits with thousands commas (`commas` set when used).
std::optional<std::uint64_t> parseSize(std::string_view text, bool* commas = nullptr);
// A digest's hex digits into its bytes; false when the text is not exactly that many digits.
bool parseDigest(std::string_view text, std::span<std::uint8_t> into);

LoadFlag loadFlagFromName(std::string_view name);
std::string_view statusName(RomStatus status); // "good", "baddump", "nodump", "verified"

} // namespace morvane::ops::identify
