/*
 * Ties each image format to its command-line name and its file extensions. Two tables drive the
 * lookups: kNames goes both ways between format and name, while kExtensions maps several
 * extensions to one format. The way back from a format to an extension is a switch, since for
 * S-records it depends on the address.
 */
#include "job/image_format.h"

#include "job/file_name.h"

#include <algorithm>
#include <array>

namespace morvane {
namespace {

constexpr std::array kNames{
    FormatName{ImageFormat::Binary, "bin"},
    FormatName{ImageFormat::IntelHex, "ihex"},
    FormatName{ImageFormat::SRecord, "srec"},
    FormatName{ImageFormat::TiTxt, "titxt"},
};

struct ExtensionFormat {
    std::string_view extension; // lower case
    ImageFormat format;
};

constexpr std::array kExtensions{
    ExtensionFormat{"bin", ImageFormat::Binary},    ExtensionFormat{"rom", ImageFormat::Binary},
    ExtensionFormat{"img", ImageFormat::Binary},    ExtensionFormat{"hex", ImageFormat::IntelHex},
    ExtensionFormat{"ihex", ImageFormat::IntelHex}, ExtensionFormat{"ihx", ImageFormat::IntelHex},
    ExtensionFormat{"s19", ImageFormat::SRecord},   ExtensionFormat{"s28", ImageFormat::SRecord},
    ExtensionFormat{"s37", ImageFormat::SRecord},   ExtensionFormat{"srec", ImageFormat::SRecord},
    ExtensionFormat{"mot", ImageFormat::SRecord},
};

// Lowers ASCII letters only, whatever the locale; other characters pass unchanged.
char lowered(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

std::span<const FormatName> formatNames() {
    return kNames;
}

std::string_view formatName(ImageFormat format) {
    for (const FormatName& entry : kNames) {
        if (entry.format == format) {
            return entry.name;
        }
    }
    return {};
}

// The match is exact, case included: "ihex" is found, "IHEX" is not.
std::optional<ImageFormat> formatFromName(std::string_view name) {
    for (const FormatName& entry : kNames) {
        if (entry.name == name) {
            return entry.format;
        }
    }
    return std::nullopt;
}

std::string_view formatExtension(ImageFormat format, std::uint64_t lastAddress) {
    switch (format) {
    case ImageFormat::IntelHex:
        return "hex";
    case ImageFormat::SRecord:
        // The limits are the highest 16-bit and 24-bit addresses: 0xFFFF still gives s19, 0x10000
        // gives s28 and 0x1000000 gives s37.
        return lastAddress <= 0xFFFF ? "s19" : lastAddress <= 0xFFFFFF ? "s28" : "s37";
    case ImageFormat::TiTxt:
        return "txt";
    case ImageFormat::Binary:
        break;
    }
    return "bin";
}

std::optional<ImageFormat> formatOfFileName(std::string_view path) {
    // The directory goes first, so that a dot in it is not taken for the extension's:
    // "set.hex/dump" has none. Both kinds of slash are separators on every platform.
    const std::size_t slash = path.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::string_view extension = nameExtension(name);
    if (extension.empty()) {
        return std::nullopt;
    }
    for (const ExtensionFormat& entry : kExtensions) {
        // The sizes are compared first because std::equal reads as many characters from the entry
        // as the extension has. Only the file's side is lowered, so the table must stay in lower
        // case.
        if (extension.size() == entry.extension.size() &&
            std::equal(extension.begin(), extension.end(), entry.extension.begin(),
                       [](char a, char b) { return lowered(a) == b; })) {
            return entry.format;
        }
    }
    return std::nullopt;
}

} // namespace morvane
