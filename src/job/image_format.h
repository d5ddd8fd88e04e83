#pragma once

// The file formats an image is read from and written to: a plain binary, or one of the record
// formats that place bytes at addresses.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace morvane {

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

// The usual file extension of a format: bin, hex, txt, and for S-records the one that names the
// address size (s19, s28, s37) the image's last address needs.
std::string_view formatExtension(ImageFormat format, std::uint64_t lastAddress);

// The format a file's name promises by its extension, in any case: bin, rom, img a binary;
// hex, ihex, ihx Intel HEX; s19, s28, s37, srec, mot S-records. Nothing for any other (txt
// is too common a name to mean TI-TXT).
std::optional<ImageFormat> formatOfFileName(std::string_view path);

} // namespace morvane
