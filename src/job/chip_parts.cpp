#include "job/chip_parts.h"

#include <algorithm>
#include <cctype>

namespace morvane {
namespace {

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = 1024 * kKiB;

// One table; the sizes are the makers' data sheets', in bytes. Most numbers count kilobits
// (27C256: 256 Kbit = 32 KiB); the 27C1000 family counts them in thousands (27C1000: 1 Mbit),
// and the x16 EPROMs have numbers of their own (27C210/220/240: 1, 2 and 4 Mbit as 64K, 128K
// and 256K words; 27C202 and 27C4002: 2 and 4 Mbit), their sizes counted in bytes as well. The
// 16-bit parts of 4 Mbit and more are burned in 512 KiB chunks through an adapter, as 27C4096s.
constexpr ChipPart kParts[] = {
    // UV EPROMs, NMOS and CMOS names
    {"2716", 2 * kKiB},
    {"27C16", 2 * kKiB},
    {"2732", 4 * kKiB},
    {"27C32", 4 * kKiB},
    {"2764", 8 * kKiB},
    {"27C64", 8 * kKiB},
    {"27128", 16 * kKiB},
    {"27C128", 16 * kKiB},
    {"27256", 32 * kKiB},
    {"27C256", 32 * kKiB},
    {"27512", 64 * kKiB},
    {"27C512", 64 * kKiB},
    {"27C010", 128 * kKiB},
    {"27C1000", 128 * kKiB},
    {"27C1001", 128 * kKiB},
    {"27C1024", 128 * kKiB, true},
    {"27C210", 128 * kKiB, true},
    {"27C020", 256 * kKiB},
    {"27C2000", 256 * kKiB},
    {"27C2001", 256 * kKiB},
    {"27C2048", 256 * kKiB, true},
    {"27C202", 256 * kKiB, true},
    {"27C220", 256 * kKiB, true},
    {"27C040", 512 * kKiB},
    {"27C4000", 512 * kKiB},
    {"27C4001", 512 * kKiB},
    {"27C4096", 512 * kKiB, true},
    {"27C4002", 512 * kKiB, true},
    {"27C240", 512 * kKiB, true},
    {"27C400", 512 * kKiB, true, 512 * kKiB},
    {"27C080", 1 * kMiB},
    {"27C8000", 1 * kMiB},
    {"27C801", 1 * kMiB},
    {"27C800", 1 * kMiB, true, 512 * kKiB},
    {"27C160", 2 * kMiB, true, 512 * kKiB},
    {"27C322", 4 * kMiB, true, 512 * kKiB},
    // Macronix's names of the 16-bit parts (x8/x16)
    {"27C4100", 512 * kKiB, true, 512 * kKiB},
    {"27C8100", 1 * kMiB, true, 512 * kKiB},
    // Flash and EEPROMs in EPROM pin-outs
    {"27SF512", 64 * kKiB},
    {"28C16", 2 * kKiB},
    {"28C64", 8 * kKiB},
    {"28C256", 32 * kKiB},
    {"28C512", 64 * kKiB},
    {"28C010", 128 * kKiB},
    {"28C040", 512 * kKiB},
    {"29C256", 32 * kKiB},
    {"29C512", 64 * kKiB},
    {"29C010", 128 * kKiB},
    {"29C020", 256 * kKiB},
    {"29C040", 512 * kKiB},
    {"28F010", 128 * kKiB},
    {"28F020", 256 * kKiB},
    {"29F010", 128 * kKiB},
    {"29F002", 256 * kKiB},
    {"29F040", 512 * kKiB},
    {"29F080", 1 * kMiB},
    {"29F016", 2 * kMiB},
    {"29F032", 4 * kMiB},
    {"29F400", 512 * kKiB},
    {"29F800", 1 * kMiB},
    {"29F160", 2 * kMiB},
    {"39SF512", 64 * kKiB},
    {"39SF010", 128 * kKiB},
    {"39SF020", 256 * kKiB},
    {"39SF040", 512 * kKiB},
};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

const ChipPart* exactly(std::string_view name) {
    const auto* found = std::find_if(std::begin(kParts), std::end(kParts),
                                     [&](const ChipPart& part) { return part.name == name; });
    return found == std::end(kParts) ? nullptr : found;
}

std::string upperWithoutSuffix(std::string_view text) {
    std::string name(text.substr(0, text.find('-')));
    for (char& c : name) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
}

} // namespace

std::span<const ChipPart> chipParts() {
    return kParts;
}

std::string partNumberKey(std::string_view text) {
    std::string name = upperWithoutSuffix(text);
    const auto digits = std::find_if(name.begin(), name.end(), isDigit);
    return std::string(digits, name.end());
}

const ChipPart* findChipPart(std::string_view text) {
    if (const ChipPart* part = exactly(upperWithoutSuffix(text))) {
        return part;
    }
    return exactly(partNumberKey(text));
}

bool looksLikePartNumber(std::string_view text) {
    const std::string name = partNumberKey(text);
    if (name.size() < 4 || !isDigit(name[0]) || !isDigit(name[1]) || !isLetter(name[2])) {
        return false;
    }
    const auto afterLetters = std::find_if_not(name.begin() + 2, name.end(), isLetter);
    return afterLetters != name.end() && isDigit(*afterLetters);
}

} // namespace morvane
