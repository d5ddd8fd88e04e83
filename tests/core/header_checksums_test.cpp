// The console and platform header checksums on synthetic images. The expected fields come from
// the design's independent model (vectors/03-check-vectors.py), which builds the same images.

#include "ops/checksums/catalogue.h"
#include "ops/checksums/headers/header_checksums.h"
#include "ops/checksums/running_checksum.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace morvane::ops {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Deterministic filler: i * 7 alone repeats every 256 bytes, so the page number i >> 8 is added to
// make neighbouring pages differ. Byte 0x100 is 0x700 + 1, cut to 0x01, where byte 0 is 0x00. The
// whole sequence repeats after 64 KiB. The expected fields below depend on this formula.
Bytes pattern(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    }
    return bytes;
}

// Overwrites in place and never grows the image, so offset plus the byte count must stay within
// its size.
void put(Bytes& image, std::size_t offset, const Bytes& bytes) {
    std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
}

Bytes kickstart() {
    Bytes image = pattern(0x40000);
    put(image, 0, {0x11, 0x11, 0x4E, 0xF9});
    // The last 20 bytes begin with the image's own size, 0x00040000, big-endian. The checksum
    // field is the four bytes just before it, at 0x3FFE8.
    put(image, image.size() - 20, {0x00, 0x04, 0x00, 0x00});
    return image;
}

Bytes genesis() {
    Bytes image = pattern(0x20000);
    const char* sega = "SEGA MEGA DRIVE ";
    // The end pointer leaves out the string's terminating NUL, so exactly 16 bytes are written.
    // They lie below 0x200, where the summed words begin.
    put(image, 0x100, Bytes(sega, sega + 16));
    return image;
}

Bytes optionRom() {
    Bytes image = pattern(0x2000);
    // The third byte is the length in 512-byte blocks: 0x2000 / 512 = 16, which covers the whole
    // image.
    put(image, 0, {0x55, 0xAA, 0x2000 / 512});
    return image;
}

Bytes n64(bool zeroBody) {
    // The size is 0x1000 bytes of header and boot code plus the 1 MiB that the checksum covers.
    Bytes image = zeroBody ? Bytes(0x101000, 0) : pattern(0x101000);
    put(image, 0, {0x80, 0x37, 0x12, 0x40});
    return image;
}

struct ConsoleCase {
    const char* label;
    // A function rather than a finished image, so each case is built only when its turn comes.
    std::function<Bytes()> build;
    // Must be a name findHeaderTarget knows, because the tests dereference its result directly.
    const char* target;
    std::uint64_t offset;
    // The field's bytes in the order they are stored in the image, whatever the system's byte
    // order.
    Bytes expected;
};

// Two rows worked by hand. The option ROM's bytes must sum to 0 modulo 256: the last byte starts
// as 0x18 and the total as 0xFA, so it becomes 0x18 - 0xFA = 0x1E. For SnesLoRom the pattern sums
// to 0 modulo 0x10000; its four field bytes (0x236 together) are counted as FF FF 00 00 (0x1FE)
// instead, which gives 0xFFC8 and the complement 0x0037.
const ConsoleCase kConsoleCases[] = {
    {"Kickstart", kickstart, "kickstart", 0x3FFE8, {0xB9, 0xCA, 0xA6, 0x10}},
    {"Genesis", genesis, "genesis", 0x18E, {0x80, 0x80}},
    {"SnesLoRom", [] { return pattern(0x80000); }, "snes-lorom", 0x7FDC, {0x37, 0x00, 0xC8, 0xFF}},
    {"Snes3MiB", [] { return pattern(0x300000); }, "snes-hirom", 0xFFDC, {0x37, 0xFE, 0xC8, 0x01}},
    {"OptionRom", optionRom, "optrom", 0x1FFF, {0x1E}},
    {"N64ZeroBody",
     [] { return n64(true); },
     "n64-6102",
     0x10,
     {0xF8, 0xCA, 0x4D, 0xDC, 0x30, 0x3A, 0x4D, 0xDC}},
    {"N64Pattern",
     [] { return n64(false); },
     "n64-6102",
     0x10,
     {0xF8, 0xCE, 0x4D, 0xDC, 0x8D, 0x5C, 0xCD, 0x0E}},
};

TEST(HeaderChecksums, SyntheticImagesGetTheModelsFields) {
    for (const ConsoleCase& c : kConsoleCases) {
        SCOPED_TRACE(c.label);
        Bytes image = c.build();
        const HeaderCheck check = checkHeader(image, *findHeaderTarget(c.target));
        EXPECT_EQ(check.offset, c.offset);
        EXPECT_EQ(check.expected, c.expected);
        // The filler must not already hold the right field, or the fix below would prove nothing.
        EXPECT_FALSE(check.valid());
        applyHeaderFix(image, check);
        // Computed afresh from the fixed image: writing the field must not change the value the
        // rule expects.
        const HeaderCheck again = checkHeader(image, *findHeaderTarget(c.target));
        EXPECT_TRUE(again.valid());
        EXPECT_EQ(again.stored, c.expected);
    }
}

TEST(HeaderChecksums, FixedKickstartSumsToAllOnesAndMatchesTheModelsCrc) {
    Bytes image = kickstart();
    applyHeaderFix(image, checkHeader(image, *findHeaderTarget("kickstart")));
    // The CRC runs over the whole image, so a fix that also changed a byte outside the field would
    // show here.
    EXPECT_EQ(checksumOf(findChecksum("crc32"), image), 0x710E6B93u);
    const auto values = checkHeader(image, *findHeaderTarget("kickstart")).storedValues();
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].value, 0xB9CAA610u);
}

TEST(HeaderChecksums, SnesValuesAreNamedAndLittleEndian) {
    const HeaderCheck check = checkHeader(pattern(0x80000), *findHeaderTarget("snes-lorom"));
    const auto values = check.expectedValues();
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(std::string(values[0].name), "complement");
    // The stored bytes 37 00 C8 FF read as 0x0037 and then 0xFFC8; the two add up to 0xFFFF.
    EXPECT_EQ(values[0].value, 0x0037u);
    EXPECT_EQ(values[1].value, 0xFFC8u);
    EXPECT_EQ(check.layout, "LoROM");
}

// A LoROM image with the header fields emulators look at.
Bytes snesWithHeader() {
    Bytes image = pattern(0x80000);
    const char* title = "MORVANE TEST         ";
    // The title fills 21 bytes, 0x7FC0 to 0x7FD4, and ends right before the map mode byte.
    put(image, 0x7FC0, Bytes(title, title + 21));
    image[0x7FD5] = 0x20; // LoROM
    // The size byte is a power of two in KiB: 1 << 9 = 512, which agrees with the 0x80000 bytes
    // built above.
    image[0x7FD7] = 0x09; // 512 KiB
    // The reset vector, little-endian 0x8000, the start of the ROM window in a LoROM bank.
    put(image, 0x7FFC, {0x00, 0x80});
    return image;
}

TEST(HeaderChecksums, DetectionFromContent) {
    const std::pair<std::function<Bytes()>, HeaderSystem> cases[] = {
        {kickstart, HeaderSystem::Kickstart},
        {genesis, HeaderSystem::Genesis},
        {optionRom, HeaderSystem::OptionRom},
        {snesWithHeader, HeaderSystem::Snes},
    };
    for (const auto& [build, system] : cases) {
        Bytes image = build();
        const HeaderCheck check = detectHeader(image);
        EXPECT_EQ(check.system, system) << systemName(system);
        // Detection goes by content and succeeds with a wrong checksum, while validHeader stays
        // empty until the field matches.
        EXPECT_FALSE(validHeader(image, system).has_value()) << systemName(system);
        applyHeaderFix(image, check);
        const auto valid = anyValidHeader(image);
        ASSERT_TRUE(valid.has_value()) << systemName(system);
        EXPECT_EQ(valid->system, system);
    }
    EXPECT_EQ(detectHeader(snesWithHeader()).layout, "LoROM");
}

// A file 512 bytes longer than whole KiB starts with a copier's header: the image, its header
// and its sum begin after it, and a fix writes the header's field only.
TEST(HeaderChecksums, SnesCopierHeaderIsSkippedAndKept) {
    const Bytes rom = snesWithHeader();
    // The filler is not zero on purpose: 512 * 0xEE is 0xDC00 modulo 0x10000, so summing these
    // bytes by mistake would change the expected field.
    Bytes file(512, 0xEE);
    file.insert(file.end(), rom.begin(), rom.end());
    const HeaderCheck plain = detectHeader(rom);
    const HeaderCheck check = detectHeader(file);
    EXPECT_EQ(check.system, HeaderSystem::Snes);
    EXPECT_EQ(check.layout, "LoROM");
    EXPECT_EQ(check.copierHeader, 512u);
    EXPECT_EQ(check.offset, 512 + 0x7FDCu);
    EXPECT_EQ(check.expected, plain.expected);
    // Naming the target must skip the copier's header just as detection does.
    EXPECT_EQ(checkHeader(file, *findHeaderTarget("snes-lorom")).offset, check.offset);

    Bytes fixed = file;
    applyHeaderFix(fixed, check);
    Bytes expected = file;
    std::copy(plain.expected.begin(), plain.expected.end(), expected.begin() + 512 + 0x7FDC);
    // Comparing whole files shows that the 512 leading bytes and everything else outside the field
    // are unchanged.
    EXPECT_EQ(fixed, expected);
    EXPECT_TRUE(anyValidHeader(fixed).has_value());
    // Without one, nothing is skipped.
    EXPECT_EQ(plain.copierHeader, 0u);
    EXPECT_EQ(plain.offset, 0x7FDCu);
}

// The rules read a large image a chunk at a time: a view that counts what it hands out shows
// that each byte is read about once, and headers at their places.
TEST(HeaderChecksums, RulesReadTheImageInChunks) {
    class CountingView final : public ImageView {
      public:
        explicit CountingView(std::span<const std::uint8_t> image) : memory_(image) {}
        std::uint64_t size() const override { return memory_.size(); }
        void read(std::uint64_t offset, std::span<std::uint8_t> bytes) const override {
            largest = std::max<std::uint64_t>(largest, bytes.size());
            total += bytes.size();
            memory_.read(offset, bytes);
        }
        // Mutable because read() is const in the interface but has to update the counters.
        mutable std::uint64_t largest = 0;
        mutable std::uint64_t total = 0;

      private:
        MemoryView memory_;
    };
    // 12 MiB, well above the 1 MiB allowed for a single read, so the sum cannot be done in one
    // request.
    Bytes image = pattern(std::size_t{12} << 20);
    const char* sega = "SEGA MEGA DRIVE ";
    put(image, 0x100, Bytes(sega, sega + 16));
    const CountingView view(image);
    const HeaderCheck check = detectHeader(view);
    EXPECT_EQ(check.system, HeaderSystem::Genesis);
    EXPECT_EQ(check.expected, checkHeader(image, *findHeaderTarget("genesis")).expected);
    EXPECT_LE(view.largest, std::uint64_t{1} << 20);
    // One pass plus less than 1 MiB for looking at headers; a second pass over the image would
    // reach 24 MiB and fail.
    EXPECT_LT(view.total, image.size() + (std::uint64_t{1} << 20));
}

TEST(HeaderChecksums, N64BootChipFromTheBootCode) {
    // The pattern's boot code is no real chip's: detection names the choices.
    try {
        detectHeader(n64(false));
        FAIL() << "an unknown boot code was accepted";
    } catch (const HeaderError& e) {
        EXPECT_EQ(e.fault, HeaderError::Fault::NoLayout);
        // The message has to offer a target name the caller can pass. The same image is accepted
        // above when n64-6102 is named.
        EXPECT_NE(std::string(e.what()).find("n64-6102"), std::string::npos) << e.what();
    }
}

TEST(HeaderChecksums, RefusalsCarryTheirFacts) {
    struct Refusal {
        const char* label;
        Bytes image;
        const char* target; // nullptr: detection
        HeaderError::Fault fault;
        // Zero in the rows whose fault is not a byte order.
        std::uint16_t fixJob;
    };
    // The body is all zeros and reads the same in any byte order, so changing the first four bytes
    // is enough to make a swapped image.
    Bytes v64 = n64(true);
    put(v64, 0, {0x37, 0x80, 0x40, 0x12});
    Bytes littleN64 = n64(true);
    put(littleN64, 0, {0x40, 0x12, 0x37, 0x80});
    Bytes swappedGenesis = genesis();
    // Only these four letters are swapped; the rest of the console name keeps its normal order.
    put(swappedGenesis, 0x100, {'E', 'S', 'A', 'G'});
    const Refusal refusals[] = {
        {"v64", v64, nullptr, HeaderError::Fault::ByteSwapped, 0x100},
        {"v64 named", v64, "n64-6102", HeaderError::Fault::ByteSwapped, 0x100},
        {"n64 little-endian", littleN64, nullptr, HeaderError::Fault::ByteSwapped, 0x101},
        {"genesis swapped", swappedGenesis, "genesis", HeaderError::Fault::ByteSwapped, 0x100},
        {"n64 too small", Bytes{0x80, 0x37, 0x12, 0x40}, nullptr, HeaderError::Fault::TooSmall, 0},
        {"snes too small", Bytes(0x1000, 0), "snes-hirom", HeaderError::Fault::TooSmall, 0},
        {"optrom larger than its file", Bytes{0x55, 0xAA, 4, 0}, "optrom",
         HeaderError::Fault::TooSmall, 0},
        {"nothing", Bytes(0x1000, 0), nullptr, HeaderError::Fault::NotRecognised, 0},
        {"no SNES header", pattern(0x10000), "snes", HeaderError::Fault::NoLayout, 0},
    };
    for (const Refusal& r : refusals) {
        try {
            if (r.target == nullptr) {
                detectHeader(r.image);
            } else {
                checkHeader(r.image, *findHeaderTarget(r.target));
            }
            // ADD_FAILURE does not leave the test as FAIL would, so the remaining rows still run.
            ADD_FAILURE() << r.label << " was accepted";
        } catch (const HeaderError& e) {
            EXPECT_EQ(e.fault, r.fault) << r.label << ": " << e.what();
            EXPECT_EQ(e.fixJob, r.fixJob) << r.label;
        }
    }
}

TEST(HeaderChecksums, GenesisReportsADeclaredEndThatDiffers) {
    Bytes image = genesis();
    // The field holds the address of the last byte, big-endian: 0x1FFFF for an image of 0x20000
    // bytes. Nothing is reported when the two agree.
    put(image, 0x1A4, {0x00, 0x01, 0xFF, 0xFF}); // the file's own end
    EXPECT_FALSE(checkHeader(image, *findHeaderTarget("genesis")).declaredEnd.has_value());
    put(image, 0x1A4, {0x00, 0x00, 0xFF, 0xFF});
    // The reported end is one past the declared last byte: 0xFFFF becomes 0x10000.
    EXPECT_EQ(checkHeader(image, *findHeaderTarget("genesis")).declaredEnd, 0x10000u);
}

} // namespace
} // namespace morvane::ops
