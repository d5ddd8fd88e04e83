/*
 * Finds which system's header checksum an image carries, checks it and can write the right value
 * back. Each system is a row of one table that joins its name, its signature tests in normal and
 * swapped byte order, and its check function. A check goes through that table either by the system
 * the caller names or by trying the rows in turn until a signature fits. The resulting HeaderCheck
 * holds the stored and the expected bytes, which applyHeaderFix can then copy into the image.
 */
#include "ops/checksums/headers/header_checksums.h"

#include "ops/checksums/headers/header_rules.h"

#include <algorithm>
#include <array>

namespace morvane::ops {
namespace {

using namespace header_rules;

// The swapped tests return one of these codes, and HeaderError carries it as fixJob. 0 means "not
// swapped", so no job here may have that value.
constexpr std::uint16_t kSwapWordsJob = 0x100;
constexpr std::uint16_t kReverseLongsJob = 0x101;

bool genesisSigned(const ImageView& image) {
    return bytesAt(image, 0x100, {'S', 'E', 'G', 'A'});
}
std::uint16_t genesisSwapped(const ImageView& image) {
    return bytesAt(image, 0x100, {'E', 'S', 'A', 'G'}) ? kSwapWordsJob : 0;
}
bool snesSigned(const ImageView& image) {
    return snesHeaderOffset(image).has_value();
}
// Keeps the table's pointer callable for SNES, whose detection scores a plausible header and has
// no fixed bytes to look for in swapped order.
std::uint16_t neverSwapped(const ImageView&) {
    return 0;
}
bool kickstartSigned(const ImageView& image) {
    return bytesAt(image, 0, {0x11, 0x11, 0x4E, 0xF9}) ||
           bytesAt(image, 0, {0x11, 0x14, 0x4E, 0xF9});
}
// The first word 1111 reads the same either way round, so it is the second word, F94E for 4EF9,
// that shows the order.
std::uint16_t kickstartSwapped(const ImageView& image) {
    return bytesAt(image, 0, {0x11, 0x11, 0xF9, 0x4E}) ||
                   bytesAt(image, 0, {0x14, 0x11, 0xF9, 0x4E})
               ? kSwapWordsJob
               : 0;
}
bool n64Signed(const ImageView& image) {
    return bytesAt(image, 0, {0x80, 0x37, 0x12, 0x40});
}
// The two orders need different jobs: 80 37 12 40 becomes 37 80 40 12 with each word swapped, and
// 40 12 37 80 with the whole longword reversed.
std::uint16_t n64Swapped(const ImageView& image) {
    if (bytesAt(image, 0, {0x37, 0x80, 0x40, 0x12})) { // .v64: bytes of each word swapped
        return kSwapWordsJob;
    }
    return bytesAt(image, 0, {0x40, 0x12, 0x37, 0x80}) ? kReverseLongsJob : 0; // .n64
}
bool optionRomSigned(const ImageView& image) {
    return bytesAt(image, 0, {0x55, 0xAA});
}
std::uint16_t optionRomSwapped(const ImageView& image) {
    return bytesAt(image, 0, {0xAA, 0x55}) ? kSwapWordsJob : 0;
}

// This and the next two wrappers drop the variant, so that checks of systems with a single layout
// fit SystemRule::check.
HeaderCheck genesisRule(const ImageView& image, std::optional<std::uint32_t>) {
    return genesisCheck(image);
}
HeaderCheck kickstartRule(const ImageView& image, std::optional<std::uint32_t>) {
    return kickstartCheck(image);
}
HeaderCheck optionRomRule(const ImageView& image, std::optional<std::uint32_t>) {
    return optionRomCheck(image);
}

// One row per system, in the order detection tries them (the most specific signature first).
struct SystemRule {
    HeaderSystem system;
    std::string_view name;
    std::string_view signature; // what detection looks for, for its refusal
    bool (*signed_)(const ImageView&);
    std::uint16_t (*swapped)(const ImageView&); // the job restoring the order, or 0
    HeaderCheck (*check)(const ImageView&, std::optional<std::uint32_t>);
};

constexpr std::array<SystemRule, 5> kSystems = {{
    {HeaderSystem::N64, "n64", "80371240 at 0", n64Signed, n64Swapped, n64Check},
    {HeaderSystem::Genesis, "genesis", "SEGA at 0x100", genesisSigned, genesisSwapped, genesisRule},
    {HeaderSystem::Kickstart, "kickstart", "1111 or 1114 then 4EF9 at 0", kickstartSigned,
     kickstartSwapped, kickstartRule},
    {HeaderSystem::Snes, "snes", "a plausible header at 0x7FC0 or 0xFFC0", snesSigned, neverSwapped,
     snesCheck},
    {HeaderSystem::OptionRom, "optrom", "55AA at 0", optionRomSigned, optionRomSwapped,
     optionRomRule},
}};

// The search result is dereferenced without a test for the end, so every HeaderSystem value must
// have a row in kSystems.
const SystemRule& ruleOf(HeaderSystem system) {
    return *std::find_if(kSystems.begin(), kSystems.end(),
                         [system](const SystemRule& rule) { return rule.system == system; });
}

struct VariantName {
    std::string_view name;
    HeaderSystem system;
    std::uint32_t variant;
};

// The third column goes unchanged to the system's check: a header offset for SNES, a chip number
// for N64.
constexpr std::array<VariantName, 8> kVariants = {{
    {"snes-lorom", HeaderSystem::Snes, kSnesLoRom},
    {"snes-hirom", HeaderSystem::Snes, kSnesHiRom},
    {"snes-exhirom", HeaderSystem::Snes, kSnesExHiRom},
    {"n64-6101", HeaderSystem::N64, 6101},
    {"n64-6102", HeaderSystem::N64, 6102},
    {"n64-6103", HeaderSystem::N64, 6103},
    {"n64-6105", HeaderSystem::N64, 6105},
    {"n64-6106", HeaderSystem::N64, 6106},
}};

[[noreturn]] void throwSwapped(HeaderSystem system, std::uint16_t job) {
    throw HeaderError(HeaderError::Fault::ByteSwapped,
                      "the " + std::string(systemName(system)) +
                          " image's bytes are in swapped order; restore the order first",
                      job);
}

// Builds the number from its most significant byte down, so little-endian fields are walked
// backwards: 34 12 gives 0x12, then 0x1234. More than 8 bytes would push the first ones out of the
// value.
std::uint64_t readField(const std::vector<std::uint8_t>& field, std::size_t first,
                        std::size_t bytes, bool little) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        const std::uint8_t byte = field[first + (little ? bytes - 1 - i : i)];
        value = value << 8 | byte;
    }
    return value;
}

} // namespace

// The range must lie inside the image, as ImageView demands; subspan does not check it.
void MemoryView::read(std::uint64_t offset, std::span<std::uint8_t> bytes) const {
    const std::span<const std::uint8_t> held = image_.subspan(offset, bytes.size());
    std::copy(held.begin(), held.end(), bytes.begin());
}

HeaderError::HeaderError(Fault fault, std::string text, std::uint16_t fixJob)
    : JobError(std::move(text)), fault(fault), fixJob(fixJob) {}

// The base is initialised before the member, so the text reads check.system before check is moved
// from.
HeaderMismatchError::HeaderMismatchError(HeaderCheck check)
    : JobError("the " + std::string(systemName(check.system)) + " checksum is wrong"),
      check(std::move(check)) {}

std::string_view systemName(HeaderSystem system) {
    return ruleOf(system).name;
}

// A plain system name leaves the variant empty, so the check decides the layout from the content.
std::optional<HeaderTarget> findHeaderTarget(std::string_view name) {
    for (const SystemRule& rule : kSystems) {
        if (rule.name == name) {
            return HeaderTarget{rule.system, std::nullopt};
        }
    }
    for (const VariantName& variant : kVariants) {
        if (variant.name == name) {
            return HeaderTarget{variant.system, variant.variant};
        }
    }
    return std::nullopt;
}

std::vector<std::string> headerTargetNames() {
    std::vector<std::string> names;
    for (const SystemRule& rule : kSystems) {
        names.emplace_back(rule.name);
    }
    for (const VariantName& variant : kVariants) {
        names.emplace_back(variant.name);
    }
    return names;
}

std::vector<HeaderValue> HeaderCheck::values(const std::vector<std::uint8_t>& field) const {
    switch (system) {
    case HeaderSystem::Snes:
        return {{"complement", readField(field, 0, 2, true), 2},
                {"checksum", readField(field, 2, 2, true), 2}};
    case HeaderSystem::N64:
        return {{"crc1", readField(field, 0, 4, false), 4},
                {"crc2", readField(field, 4, 4, false), 4}};
    // The other systems have one big-endian number filling the field: 2 bytes for Genesis, 4 for
    // Kickstart, 1 for an option ROM.
    default:
        return {{"checksum", readField(field, 0, field.size(), false),
                 static_cast<unsigned>(field.size())}};
    }
}

HeaderCheck checkHeader(const ImageView& image, const HeaderTarget& target) {
    const SystemRule& rule = ruleOf(target.system);
    // Only a recognisably swapped image is refused. One with neither form of the signature is
    // still checked, because the caller has named the system.
    if (const std::uint16_t job = rule.swapped(image); job != 0 && !rule.signed_(image)) {
        throwSwapped(rule.system, job);
    }
    return rule.check(image, target.variant);
}

HeaderCheck detectHeader(const ImageView& image) {
    // The first signature that fits settles the system: its result is returned even when the
    // checksum is wrong, and its HeaderError is not caught to try later rows.
    for (const SystemRule& rule : kSystems) {
        if (rule.signed_(image)) {
            return rule.check(image, std::nullopt);
        }
    }
    // Swapped forms are tried only after every normal signature has failed, so they cannot outrank
    // a later row that matches as it stands.
    for (const SystemRule& rule : kSystems) {
        if (const std::uint16_t job = rule.swapped(image); job != 0) {
            throwSwapped(rule.system, job);
        }
    }
    std::string looked;
    for (const SystemRule& rule : kSystems) {
        looked += (looked.empty() ? "" : "; ") + std::string(rule.name) + ": " +
                  std::string(rule.signature);
    }
    throw HeaderError(HeaderError::Fault::NotRecognised,
                      "no system recognised (looked for " + looked + ")");
}

std::optional<HeaderCheck> validHeader(const ImageView& image, HeaderSystem system) {
    const SystemRule& rule = ruleOf(system);
    if (!rule.signed_(image)) {
        return std::nullopt;
    }
    // A HeaderError, such as an image too small for its header, counts as "no valid header" here;
    // other exceptions pass through.
    try {
        HeaderCheck check = rule.check(image, std::nullopt);
        if (check.valid()) {
            return check;
        }
    } catch (const HeaderError&) {
    }
    return std::nullopt;
}

// Unlike detectHeader, a matching signature with a wrong checksum does not end the search; the
// next rows still get their turn.
std::optional<HeaderCheck> anyValidHeader(const ImageView& image) {
    for (const SystemRule& rule : kSystems) {
        if (auto check = validHeader(image, rule.system)) {
            return check;
        }
    }
    return std::nullopt;
}

// The offset and length come straight from the check, so the image must be the one it was made on,
// in full. For Genesis this writes 2 bytes at 0x18E.
void applyHeaderFix(std::span<std::uint8_t> image, const HeaderCheck& check) {
    std::copy(check.expected.begin(), check.expected.end(), image.begin() + check.offset);
}

} // namespace morvane::ops
