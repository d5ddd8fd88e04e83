#pragma once

// The file formats an image is read from and written to: a plain binary, or one of the record
// formats that place bytes at addresses.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace morvane::ops {

enum class ImageFormat { Binary, IntelHex, SRecord, TiTxt };

struct FormatName {
    ImageFormat format;
    std::string_view name; // as the command line spells it
};

// bin, ihex, srec, titxt.
std::span<const FormatName> formatNames();
std::string_view formatName(ImageFormat format);
std::optional<ImageFormat> formatFromName(std::string_view name);

inline bool isRecordFormat(ImageFormat format) {
    return format != ImageFormat::Binary;
}

// How many leading bytes detectFormat looks at.
inline constexpr std::size_t kDetectionProbeBytes = 4096;

// The format of a file from its first bytes (at most kDetectionProbeBytes of them; `whole`
// when they are the whole file). A record format needs a first record that is valid in every
// field, checksum included, and a second one unless the first ends the file; anything else, any
// byte outside printable ASCII, tab, CR and LF, and an empty file, is a binary.
ImageFormat detectFormat(std::span<const std::uint8_t> probe, bool whole);

} // namespace morvane::ops
