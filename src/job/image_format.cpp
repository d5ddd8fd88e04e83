#include "job/image_format.h"

#include <array>

namespace morvane {
namespace {

constexpr std::array kNames{
    FormatName{ImageFormat::Binary, "bin"},
    FormatName{ImageFormat::IntelHex, "ihex"},
    FormatName{ImageFormat::SRecord, "srec"},
    FormatName{ImageFormat::TiTxt, "titxt"},
};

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
        return lastAddress <= 0xFFFF ? "s19" : lastAddress <= 0xFFFFFF ? "s28" : "s37";
    case ImageFormat::TiTxt:
        return "txt";
    case ImageFormat::Binary:
        break;
    }
    return "bin";
}

} // namespace morvane
