// Names and sizes of the views.
#include "ops/identify/views.h"

namespace morvane::ops::identify {
namespace {

std::string operationName(SkipOperation operation) {
    switch (operation) {
    case SkipOperation::Bitswap:
        return ", bits reversed";
    case SkipOperation::Byteswap:
        return ", bytes of words swapped";
    case SkipOperation::Wordswap:
        return ", bytes of longs reversed";
    case SkipOperation::None:
        break;
    }
    return "";
}

std::string hexByte(std::uint8_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return {kDigits[value >> 4], kDigits[value & 0xF]};
}

std::uint64_t laneBytes(const View& view, std::uint64_t dumpSize) {
    return dumpSize / view.ways;
}

} // namespace

std::string viewName(const View& view) {
    switch (view.kind) {
    case ViewKind::AsIs:
        return "as-is";
    case ViewKind::Half:
        return view.begin == 0 ? "first half" : "second half";
    case ViewKind::Range: {
        std::string name = view.label.empty() ? std::string("header") : view.label + " header";
        name += " stripped (" + std::to_string(view.begin) + ")";
        return name + operationName(view.operation);
    }
    case ViewKind::Transform:
        return guess::transformId(view.transform);
    case ViewKind::Pad:
        return "padded with " + hexByte(view.fill) + " to " + std::to_string(view.size);
    case ViewKind::Mirror:
        return "doubled";
    case ViewKind::Lane: {
        std::string name = (view.width == 1 ? "byte lane " : "16-bit lane ") +
                           std::to_string(view.lane) + " of " + std::to_string(view.ways);
        if (view.swapped) {
            name += " after swap16";
        }
        if (view.banks > 1) {
            name += ", bank " + std::to_string(view.bank) + " of " + std::to_string(view.banks);
        }
        return name;
    }
    }
    return "";
}

std::string viewId(const View& view) {
    switch (view.kind) {
    case ViewKind::AsIs:
        return "as-is";
    case ViewKind::Half:
        return view.begin == 0 ? "half0" : "half1";
    case ViewKind::Range:
        return "strip" + std::to_string(view.begin);
    case ViewKind::Transform:
        return guess::transformId(view.transform);
    case ViewKind::Pad:
        return "pad" + hexByte(view.fill);
    case ViewKind::Mirror:
        return "mirror";
    case ViewKind::Lane:
        return std::string("lanes ") + std::to_string(view.ways) + "x" +
               std::to_string(view.width) + (view.swapped ? " swap16" : "");
    }
    return "";
}

std::uint64_t viewSize(const View& view, std::uint64_t dumpSize) {
    switch (view.kind) {
    case ViewKind::AsIs:
    case ViewKind::Transform:
        return dumpSize;
    case ViewKind::Range:
    case ViewKind::Half:
        return view.end - view.begin;
    case ViewKind::Pad:
        return view.size;
    case ViewKind::Mirror:
        return 2 * dumpSize;
    case ViewKind::Lane:
        return laneBytes(view, dumpSize) / view.banks;
    }
    return 0;
}

std::uint64_t laneByteOffset(const View& view, std::uint64_t dumpSize, std::uint64_t k) {
    const std::uint64_t inLane = k + view.bank * (laneBytes(view, dumpSize) / view.banks);
    const std::uint64_t word = inLane / view.width;
    return word * view.ways * view.width + view.lane * view.width + inLane % view.width;
}

} // namespace morvane::ops::identify
