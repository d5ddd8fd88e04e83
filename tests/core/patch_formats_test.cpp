// The patch formats in memory: the published vectors, create-then-apply round trips, damaged
// patches (each with its offset, and nothing produced) and the layouts the repair finds.

#include "ops/checksums/plain_sums.h"
#include "ops/patch/overlap.h"
#include "ops/patch/patch_create.h"
#include "ops/patch/patch_error.h"
#include "ops/patch/patch_format.h"
#include "ops/patch/views.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace morvane::ops::patch;
using Bytes = std::vector<std::uint8_t>;
using Fault = PatchError::Fault;

Bytes hex(std::string text) {
    std::erase_if(text, [](char c) { return !std::isxdigit(static_cast<unsigned char>(c)); });
    Bytes bytes;
    for (std::size_t k = 0; k + 1 < text.size(); k += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(k, 2), nullptr, 16)));
    }
    return bytes;
}

Bytes counting(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t k = 0; k < size; ++k) {
        bytes[k] = static_cast<std::uint8_t>(k);
    }
    return bytes;
}

// Reads the patch's facts and applies it as the run does: nothing comes out on an error.
Bytes applyBytes(const Bytes& patch, const Bytes& source, ApplyOptions options = {}) {
    MemoryReader patchReader(patch);
    MemoryReader sourceReader(source);
    const PatchFacts facts = readFacts(patchReader);
    VectorOut out;
    applyPatch(facts, patchReader, sourceReader, &out, options);
    return out.bytes();
}

CreateOptions writer(CreateFormat format, BpsMode mode = BpsMode::Delta,
                     std::string metadata = {}) {
    CreateOptions options;
    options.format = format;
    options.mode = mode;
    options.metadata = std::move(metadata);
    return options;
}

Bytes create(const Bytes& original, const Bytes& modified, CreateOptions options) {
    MemoryReader a(original);
    MemoryReader b(modified);
    VectorOut out;
    createPatch(a, b, out, options);
    return out.bytes();
}

std::string textOf(const std::string& ascii) {
    std::string text;
    for (const char c : ascii) {
        char part[3];
        std::snprintf(part, sizeof part, "%02x", static_cast<unsigned char>(c));
        text += part;
    }
    return text;
}

struct Vector {
    const char* name;
    Bytes source;
    Bytes target;
    Bytes patch;
    std::optional<CreateOptions> options; // where the writer's rules fix the bytes
};

std::vector<Vector> vectors() {
    const Bytes s = counting(16);
    const Bytes twoBytes = hex("000102aa040506070809bb0b0c0d0e0f");
    Bytes rleTarget(16, 0);
    std::fill(rleTarget.begin() + 2, rleTarget.begin() + 14, 0x11);
    Bytes grown = s;
    grown.insert(grown.end(), {0xde, 0xad, 0xbe, 0xef});
    Bytes upsGrown = s;
    upsGrown.insert(upsGrown.end(), {0x01, 0x02});
    std::string description = "Morvane test";
    description.resize(50, ' ');
    const CreateOptions ips = writer(CreateFormat::Ips);
    const CreateOptions ups = writer(CreateFormat::Ups);
    const CreateOptions linear = writer(CreateFormat::Bps, BpsMode::Linear);
    return {
        {"ips two bytes", s, twoBytes, hex("5041544348 000003 0001 aa 00000a 0001 bb 454f46"), ips},
        {"ips rle", Bytes(16, 0), rleTarget, hex("5041544348 000002 0000 000c 11 454f46"), ips},
        {"ips grow", s, grown, hex("5041544348 000010 0004 deadbeef 454f46"), ips},
        {"ips truncate", s, hex("0001020304050699"), hex("5041544348 000007 0001 99 454f46 000008"),
         ips},
        {"ips32", s, hex("0001020304 77 060708090a0b0c0d0e0f"),
         hex("4950533332 00000005 0001 77 45454f46"), writer(CreateFormat::Ips32)},
        {"ups two bytes", s, twoBytes,
         hex("55505331 90 90 83 a9 00 85 b1 00 88e2cece 5246d98b a07f5c85"), ups},
        {"ups grow", s, upsGrown, hex("55505331 90 92 90 01 02 00 88e2cece 4b1d920b 3dce2914"),
         ups},
        {"bps linear", s, twoBytes,
         hex("42505331 90 90 80 8d 000102aa 94 81 bb 90 88e2cece 5246d98b 65f1da07"), linear},
        {"bps shrink", s, counting(12), hex("42505331 90 8c 80 ac 88e2cece 65c97092 e0da5675"),
         linear},
        {"ppf3 undo", s, twoBytes,
         hex("5050463330 02" + textOf(description) +
             "00 00 01 00 0300000000000000 01 aa 03 0a00000000000000 01 bb 0a"),
         std::nullopt},
    };
}

TEST(PatchVectors, ApplyGivesTheTargetAndTheWriterTheSameBytes) {
    for (const Vector& v : vectors()) {
        SCOPED_TRACE(v.name);
        EXPECT_EQ(applyBytes(v.patch, v.source), v.target);
        if (v.options) {
            EXPECT_EQ(create(v.source, v.target, *v.options), v.patch);
        }
    }
}

TEST(PatchVectors, UpsBackwardsAndPpfUndoGiveTheSourceBack) {
    const auto all = vectors();
    for (const char* name : {"ups two bytes", "ups grow"}) {
        const auto& v = *std::find_if(all.begin(), all.end(),
                                      [&](const Vector& x) { return std::string(x.name) == name; });
        ApplyOptions reverse;
        reverse.reverse = true;
        EXPECT_EQ(applyBytes(v.patch, v.target, reverse), v.source) << name;
    }
    const Vector& ppf = all.back();
    ApplyOptions undo;
    undo.undo = true;
    EXPECT_EQ(applyBytes(ppf.patch, ppf.target, undo), ppf.source);
}

TEST(PatchVectors, NumbersInBothEncodings) {
    const std::pair<std::uint64_t, const char*> bps[] = {
        {0, "80"}, {127, "ff"}, {128, "0080"}, {16511, "7fff"}, {16512, "000080"}};
    for (const auto& [value, text] : bps) {
        EXPECT_EQ(encodeNumber(value), hex(text)) << value;
        const Bytes bytes = hex(text);
        MemoryReader reader(bytes);
        PatchCursor cursor(reader, 0, bytes.size());
        EXPECT_EQ(cursor.number("n"), value);
    }
    const Bytes vcdiff = hex("8100");
    MemoryReader reader(vcdiff);
    PatchCursor cursor(reader, 0, vcdiff.size());
    EXPECT_EQ(cursor.vcdiffInteger("n"), 128u);
}

// xdelta3 -e -S none -A -n, from the published vector: 00..1f twice, bytes 20-28 set to 42,
// "new!" appended.
TEST(PatchVectors, PlainVcdiffWindow) {
    Bytes source = counting(32);
    source.insert(source.end(), source.begin(), source.end());
    Bytes target = source;
    std::fill(target.begin() + 20, target.begin() + 29, 0x42);
    target.insert(target.end(), {'n', 'e', 'w', '!'});
    const Bytes patch =
        hex("d6c3c400 00 01 40 00 13 44 00 05 07 02 42 6e657721 13 14 00 09 13 23 05 00 1d");
    EXPECT_EQ(applyBytes(patch, source), target);
}

// xdelta3 -e -A -S djw and -S fgk of 120 letters from "abcd" (source 00..0f, unused): the data
// section (its 81 bytes after the target's own copies) Huffman-coded, from offset 0x11 on.
const char* const kTarget120 =
    "636264616161636162616164646162616461616261646162616263646261636261626361616162646463646463"
    "636262626163646364636161646263626464616163636364646161636461616364636463616463626164616263"
    "626264646461626464636264636463646262616262626261646263636162";
const char* const kDjw120 =
    "d6c3c400 01 01 04 42 78 01 20 11 08 e5ff2e27 51 50240600000060a1b352e440088f8cd812e0f7a5d21d"
    "6c3e5473e9ef8a5b08 01121509140121150317a70715a30614070d173d3113254d2e";
const char* const kFgk120 =
    "d6c3c400 01 10 04 3f 78 01 1d 11 08 e5ff2e27 51 c68c308a21cfa2ea72df67d1bf6ff73aa5fca4f5a49d"
    "92152337c905 01121509140121150317a70715a30614070d173d3113254d2e";

TEST(PatchVectors, VcdiffHuffmanSections) {
    EXPECT_EQ(applyBytes(hex(kDjw120), counting(16)), hex(kTarget120));
    EXPECT_EQ(applyBytes(hex(kFgk120), counting(16)), hex(kTarget120));
}

// A Huffman-coded section that is damaged is refused at the offset of the byte where the fault
// shows, inside the section (0x11-0x30 for DJW, 0x11-0x2D for FGK).
TEST(PatchErrors, DamagedHuffmanSections) {
    struct Row {
        const char* name;
        const char* patch;
        std::size_t at; // the byte replaced
        Bytes bytes;    // by these
        std::uint64_t offset;
        const char* says;
    };
    const std::vector<Row> rows = {
        // The size says one byte more than the section codes (the last byte's spare bits
        // decode to one more, which the window does not use), or one fewer, or more than its
        // bits hold.
        {"djw one more", kDjw120, 0x11, {0x52}, 0x11, "1 bytes of the data section are left over"},
        {"djw one fewer", kDjw120, 0x11, {0x50}, 0x11, "the data section ends early"},
        {"djw too large", kDjw120, 0x11, {0x7f}, 0x30, "ends inside a code"},
        {"fgk one more", kFgk120, 0x11, {0x52}, 0x2d, "ends inside a code"},
        {"fgk one fewer", kFgk120, 0x11, {0x50}, 0x11, "the data section ends early"},
        // One table, seven code-length codes all of length 1: no prefix code has them.
        {"djw lengths",
         kDjw120,
         0x12,
         {0x00, 0x44, 0x44, 0x44, 0x44},
         0x16,
         "code lengths that make no code"},
        // The second symbol's index among the 255 unseen ones is 255.
        {"fgk index", kFgk120, 0x13, {0xfe, 0x31}, 0x14, "unseen symbol that is not there"},
        // Bytes left after the last symbol: the section's length grows into the instructions.
        {"djw left over", kDjw120, 0x0a, {0x21, 0x10}, 0x31, "1 bytes left over after the 81"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes patch = hex(row.patch);
        std::copy(row.bytes.begin(), row.bytes.end(), patch.begin() + row.at);
        try {
            applyBytes(patch, counting(16));
            ADD_FAILURE() << "applied";
        } catch (const PatchError& e) {
            EXPECT_EQ(e.fault, Fault::Malformed) << e.what();
            EXPECT_EQ(e.offset, row.offset) << e.what();
            EXPECT_NE(std::string(e.what()).find(row.says), std::string::npos) << e.what();
        }
    }
}

struct Damage {
    const char* name;
    Bytes patch;
    Bytes source;
    Fault fault;
    std::optional<std::uint64_t> offset;
};

Bytes withCrc(Bytes patch) {
    // Recomputes the patch CRC of a BPS or UPS patch whose body was damaged on purpose.
    const std::uint32_t crc =
        morvane::ops::libraryCrc32(0, std::span(patch).first(patch.size() - 4));
    for (int k = 0; k < 4; ++k) {
        patch[patch.size() - 4 + k] = static_cast<std::uint8_t>(crc >> (8 * k));
    }
    return patch;
}

TEST(PatchErrors, EachDamageNamedWithItsOffset) {
    const auto all = vectors();
    const Bytes s = counting(16);
    const Bytes ips = all[0].patch;
    const Bytes bps = all[7].patch;
    Bytes flipped = bps;
    flipped[9] ^= 0x01;
    Bytes longNumber =
        hex("42505331 00 00 00 00 00 00 00 00 00 00 00 80 00000000 00000000 00000000");
    Bytes pastSource = hex("42505331 90 90 80 ff 00000000 00000000 00000000");     // SourceRead 64
    Bytes targetAhead = hex("42505331 90 90 80 83 82 00000000 00000000 00000000"); // TargetCopy +1
    Bytes early = hex("42505331 90 90 80 8c 00000000 00000000 00000000");          // 4 of 16 bytes
    Bytes sourceCopy = hex("42505331 90 90 80 8e a0 00000000 00000000 00000000");  // from 16
    Bytes rle0 = hex("5041544348 000002 0000 0000 11 454f46");
    Bytes afterEof = hex("5041544348 000003 0001 aa 454f46 0102030405060708");
    Bytes ipsCut = hex("5041544348 000003 0001 aa");
    Bytes ipsInRecord = hex("5041544348 000003 0010 aa");
    Bytes vcdiffTable = hex("d6c3c400 02");
    Bytes vcdiffSecondary = hex("d6c3c400 01 07");
    const std::vector<Damage> cases = {
        {"not a patch", hex("4d5a900003000000aa"), s, Fault::NotAPatch, std::nullopt},
        {"empty", {}, s, Fault::NotAPatch, std::nullopt},
        {"bps cut by one", Bytes(bps.begin(), bps.end() - 1), s, Fault::PatchCrc, bps.size() - 5},
        {"bps flipped", flipped, s, Fault::PatchCrc, bps.size() - 4},
        {"bps cut to its magic", hex("42505331"), s, Fault::Truncated, 4},
        {"number overflow", withCrc(longNumber), s, Fault::Malformed, 4},
        {"source read past the end", withCrc(pastSource), s, Fault::OutOfBounds, 7},
        {"target copy ahead", withCrc(targetAhead), s, Fault::OutOfBounds, 7},
        {"source copy past the end", withCrc(sourceCopy), s, Fault::OutOfBounds, 7},
        {"actions end early", withCrc(early), s, Fault::OutOfBounds, 8},
        {"ips without eof", ipsCut, s, Fault::Truncated, 11},
        {"ips record cut", ipsInRecord, s, Fault::Truncated, 5},
        {"ips rle of 0", rle0, s, Fault::Malformed, 5},
        {"ips bytes after eof", afterEof, s, Fault::Malformed, 14},
        {"ups flipped", withCrc(Bytes(all[5].patch)), s, Fault::TargetMismatch, std::nullopt},
        {"vcdiff code table", vcdiffTable, s, Fault::Unsupported, 4},
        {"vcdiff unknown secondary", vcdiffSecondary, s, Fault::Unsupported, 5},
        {"bps wrong target crc", withCrc(hex("42505331 90 90 80 bc 88e2cece 00000000 00000000")), s,
         Fault::TargetMismatch, std::nullopt},
        // A window whose data section is marked compressed, in a file that names no compressor.
        {"vcdiff compressed without a compressor", hex("d6c3c400 00 00 08 01 01 02 01 00 0141 02"),
         s, Fault::Malformed, 5},
    };
    // A flipped XOR byte in a UPS patch with its CRC made right again: the result's CRC fails.
    Bytes& ups = const_cast<Bytes&>(cases[14].patch);
    ups[7] ^= 0x40;
    ups = withCrc(ups);
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.name);
        MemoryReader patchReader(d.patch);
        MemoryReader sourceReader(d.source);
        VectorOut out;
        try {
            const PatchFacts facts = readFacts(patchReader);
            applyPatch(facts, patchReader, sourceReader, &out);
            ADD_FAILURE() << "applied";
        } catch (const PatchError& e) {
            EXPECT_EQ(e.fault, d.fault) << e.what();
            EXPECT_EQ(e.offset, d.offset) << e.what();
            EXPECT_EQ(e.at("hack.bin").what(), "hack.bin: " + std::string(e.what()));
        }
        if (d.fault != Fault::TargetMismatch) {
            // Checked before a byte comes out (a wrong result is only found at its end, and
            // the run drops it).
            EXPECT_TRUE(out.bytes().empty() || d.fault == Fault::OutOfBounds);
        }
    }
}

// Images for round trips: random blocks, erased blocks and near-copies of earlier blocks, as
// code-like images hold.
Bytes romLike(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes image;
    constexpr std::size_t kBlock = 4096;
    while (image.size() < size) {
        const unsigned kind = random() % 4;
        Bytes block(kBlock);
        if (kind == 0 && image.size() >= kBlock) {
            const std::size_t from = random() % (image.size() - kBlock + 1);
            std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(from), kBlock, block.begin());
            for (int k = 0; k < 8; ++k) {
                block[random() % kBlock] = static_cast<std::uint8_t>(random());
            }
        } else if (kind == 1) {
            std::fill(block.begin(), block.end(), 0xFF);
        } else {
            for (auto& byte : block) {
                byte = static_cast<std::uint8_t>(random() % (kind == 2 ? 256 : 16));
            }
        }
        image.insert(image.end(), block.begin(), block.end());
    }
    image.resize(size);
    return image;
}

std::vector<std::pair<const char*, Bytes>> changes(const Bytes& s) {
    std::mt19937 random(7);
    Bytes scattered = s;
    for (int k = 0; k < 64; ++k) {
        scattered[random() % s.size()] ^= 0x5A;
    }
    Bytes inserted = s;
    inserted.insert(inserted.begin() + static_cast<std::ptrdiff_t>(s.size() / 2), 5000, 0x33);
    for (std::size_t k = 0; k < 5000; k += 3) {
        inserted[s.size() / 2 + k] = static_cast<std::uint8_t>(random());
    }
    Bytes deleted = s;
    deleted.erase(deleted.begin() + 1000, deleted.begin() + 9000);
    Bytes moved = s;
    std::rotate(moved.begin() + 4096, moved.begin() + 4096 + 20000, moved.begin() + 4096 + 60000);
    Bytes appended = s;
    appended.insert(appended.end(), s.begin(), s.begin() + 3000);
    Bytes cut(s.begin(), s.end() - 7777);
    Bytes erased = s;
    std::fill(erased.begin() + 300, erased.begin() + 300 + 16384, 0xFF);
    return {
        {"scattered", scattered}, {"inserted", inserted}, {"deleted", deleted}, {"moved", moved},
        {"appended", appended},   {"cut", cut},           {"erased", erased},   {"same", s}};
}

TEST(PatchRoundTrip, CreateThenApplyGivesModified) {
    const CreateOptions writers[] = {writer(CreateFormat::Ips),
                                     writer(CreateFormat::Ips32),
                                     writer(CreateFormat::Ups),
                                     writer(CreateFormat::Bps, BpsMode::Linear),
                                     writer(CreateFormat::Bps, BpsMode::Delta),
                                     writer(CreateFormat::Bps, BpsMode::Best, "<meta/>")};
    for (const unsigned seed : {1u, 2u}) {
        const Bytes s = seed == 1 ? romLike(200000, seed) : Bytes(150000, 0);
        for (const auto& [name, t] : changes(s)) {
            for (const CreateOptions& options : writers) {
                SCOPED_TRACE(std::string(name) + " format " +
                             std::to_string(static_cast<int>(options.format)) + " mode " +
                             std::to_string(static_cast<int>(options.mode)));
                const Bytes patch = create(s, t, options);
                EXPECT_EQ(applyBytes(patch, s), t);
                if (options.format == CreateFormat::Ups) {
                    ApplyOptions reverse;
                    reverse.reverse = true;
                    EXPECT_EQ(applyBytes(patch, t, reverse), s);
                }
            }
        }
    }
}

TEST(PatchRoundTrip, DeltaPatchesAreSmallForMovesAndInserts) {
    const Bytes s = romLike(200000, 3);
    for (const auto& [name, t] : changes(s)) {
        const Bytes delta = create(s, t, writer(CreateFormat::Bps, BpsMode::Delta));
        const Bytes linear = create(s, t, writer(CreateFormat::Bps, BpsMode::Linear));
        EXPECT_LE(delta.size(), linear.size() + 32) << name;
        if (std::string(name) == "moved" || std::string(name) == "deleted") {
            EXPECT_LT(delta.size(), 200u) << name;
        }
    }
}

TEST(PatchRoundTrip, HistoryReadBackThroughTheFarReader) {
    // A TargetCopy from farther back than the stream's history reads the result again.
    const Bytes s = romLike(3 << 20, 4);
    Bytes t = s;
    std::copy_n(s.begin(), 100000, t.end() - 100000); // the start again at the end
    const Bytes patch = create(Bytes{}, t, writer(CreateFormat::Bps, BpsMode::Delta));
    MemoryReader patchReader(patch);
    const Bytes none;
    MemoryReader empty(none);
    VectorOut out;
    ApplyOptions options;
    options.historyBytes = 1 << 20;
    options.far = [&](std::uint64_t from, std::span<std::uint8_t> into) {
        ASSERT_LE(from + into.size(), out.bytes().size());
        std::copy_n(out.bytes().begin() + static_cast<std::ptrdiff_t>(from), into.size(),
                    into.begin());
    };
    applyPatch(readFacts(patchReader), patchReader, empty, &out, options);
    EXPECT_EQ(out.bytes(), t);
}

TEST(PatchCreate, IpsRefusesPastItsReach) {
    // An image larger than the reach whose changes all start within it is patched by IPS: one
    // grown to a byte past it (its last record starts below), one changed a byte each side.
    const Bytes big(kIpsReach + 1, 0);
    for (const CreateFormat format : {CreateFormat::Ips, CreateFormat::Ips32}) {
        EXPECT_EQ(applyBytes(create(Bytes(16, 0), big, writer(format)), Bytes(16, 0)), big);
    }
    const Bytes large(kIpsReach + 4096, 0);
    for (const std::uint64_t at : {std::uint64_t{100}, kIpsReach - 1, kIpsReach + 100}) {
        SCOPED_TRACE(at);
        Bytes changed = large;
        changed[at] = 1;
        if (at >= kIpsReach) {
            EXPECT_THROW(create(large, changed, writer(CreateFormat::Ips)), PatchError);
        } else {
            EXPECT_EQ(applyBytes(create(large, changed, writer(CreateFormat::Ips)), large),
                      changed);
        }
    }
}

TEST(PatchCreate, IpsNeverStartsARecordAtTheEndMarker) {
    Bytes s(0x454F46 + 8, 0);
    Bytes t = s;
    t[0x454F46] = 1;
    const Bytes patch = create(s, t, writer(CreateFormat::Ips));
    EXPECT_EQ(Bytes(patch.begin() + 5, patch.begin() + 8), hex("454f45"));
    EXPECT_EQ(applyBytes(patch, s), t);
}

// The repair: one clean image, a BPS made against it, and the image in each wrong layout.
struct Layout {
    const char* name;
    std::function<Bytes(const Bytes&)> make;
    const char* view;
};

Bytes swapped16(const Bytes& b) {
    Bytes out = b;
    for (std::size_t k = 0; k + 1 < out.size(); k += 2) {
        std::swap(out[k], out[k + 1]);
    }
    return out;
}
Bytes reversed32(const Bytes& b) {
    Bytes out = b;
    for (std::size_t k = 0; k + 3 < out.size(); k += 4) {
        std::reverse(out.begin() + static_cast<std::ptrdiff_t>(k),
                     out.begin() + static_cast<std::ptrdiff_t>(k + 4));
    }
    return out;
}
Bytes headered(const Bytes& b) {
    Bytes out(512 + b.size(), 0);
    out[0] = 0x20;
    std::copy(b.begin(), b.end(), out.begin() + 512);
    return out;
}

TEST(PatchRepair, EachLayoutFoundAndPutBack) {
    Bytes clean = romLike(65536, 9);
    const Bytes z64Head = hex("80371240");
    std::copy(z64Head.begin(), z64Head.end(), clean.begin());
    Bytes target = clean;
    target[100] ^= 1;
    target[40000] ^= 2;
    const Bytes patch = create(clean, target, writer(CreateFormat::Bps, BpsMode::Delta));
    MemoryReader patchReader(patch);
    const PatchFacts facts = readFacts(patchReader);
    const std::vector<Layout> layouts = {
        {"clean", [](const Bytes& b) { return b; }, "as-is"},
        {"512-byte header", headered, "strip-header512"},
        {"v64", swapped16, "swap16"},
        {"n64", reversed32, "rev32"},
        {"overdump",
         [](const Bytes& b) {
             Bytes o = b;
             o.insert(o.end(), b.begin(), b.end());
             return o;
         },
         "first-half"},
        {"header removed", [](const Bytes& b) { return Bytes(b.begin() + 512, b.end()); },
         nullptr}, // no view adds back the lost bytes: must fail
        {"header and v64", [](const Bytes& b) { return headered(swapped16(b)); },
         "strip-header512+swap16"},
        {"one byte changed",
         [](const Bytes& b) {
             Bytes o = b;
             o[7] ^= 0x80;
             return o;
         },
         nullptr},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const Bytes rom = layout.make(clean);
        MemoryReader romReader(rom);
        const ViewSearch search = searchViews(romReader, *facts.sourceSize, *facts.sourceCrc, true);
        if (!layout.view) {
            EXPECT_FALSE(search.match);
            EXPECT_FALSE(search.tried.empty());
            continue;
        }
        ASSERT_TRUE(search.match);
        EXPECT_EQ(viewId(*search.match), layout.view);
        const auto view = openView(romReader, *search.match);
        VectorOut out;
        applyPatch(facts, patchReader, *view, &out);
        EXPECT_EQ(out.bytes(), target);
        // Put back into the ROM's layout: the same change made to the ROM as it was.
        MemoryReader result(out.bytes());
        const auto back = openInverse(result, romReader, *search.match);
        Bytes restored(back->size());
        back->readAt(0, restored);
        Bytes expected = layout.make(target);
        EXPECT_EQ(restored, expected);
    }
}

TEST(PatchRepair, BytesDealtFromTwoHalvesReadAtAnyRange) {
    // The ROM as its even bytes, then its odd ones (a last odd byte stays last): read through
    // the view at any offset and length, and put back.
    for (const std::size_t size : {std::size_t{4097}, std::size_t{4096}}) {
        const Bytes rom = romLike(size, 11);
        const std::size_t half = size / 2;
        Bytes dealt(size);
        for (std::size_t i = 0; i < half; ++i) {
            dealt[2 * i] = rom[i];
            dealt[2 * i + 1] = rom[half + i];
        }
        if (size % 2) {
            dealt.back() = rom.back();
        }
        View view;
        view.step = morvane::ops::guess::Step::Deint2;
        MemoryReader romReader(rom);
        const auto forward = openView(romReader, view);
        MemoryReader dealtReader(dealt);
        const auto back = openInverse(dealtReader, romReader, view);
        using Range = std::pair<std::size_t, std::size_t>;
        for (const auto& [at, length] :
             {Range{0, size}, Range{1, 1}, Range{3, 100}, Range{half - 3, 7}, Range{half, 2},
              Range{half + 1, size - half - 1}, Range{size - 1, 1}, Range{size - 2, 2}}) {
            Bytes got(length);
            forward->readAt(at, got);
            EXPECT_TRUE(std::equal(got.begin(), got.end(), dealt.begin() + at))
                << size << ": " << at << "+" << length;
            back->readAt(at, got);
            EXPECT_TRUE(std::equal(got.begin(), got.end(), rom.begin() + at))
                << size << ": back " << at << "+" << length;
        }
    }
}

TEST(PatchRepair, TrimmedImagesArePaddedAndCutBack) {
    Bytes clean = romLike(65536, 10);
    std::fill(clean.end() - 4096, clean.end(), 0xFF);
    Bytes target = clean;
    target[5] ^= 1;
    const Bytes patch = create(clean, target, writer(CreateFormat::Bps, BpsMode::Delta));
    MemoryReader patchReader(patch);
    const PatchFacts facts = readFacts(patchReader);
    const Bytes trimmed(clean.begin(), clean.end() - 4096);
    MemoryReader romReader(trimmed);
    const ViewSearch search = searchViews(romReader, *facts.sourceSize, *facts.sourceCrc, true);
    ASSERT_TRUE(search.match);
    EXPECT_EQ(viewId(*search.match), "pad-ff");
    const auto view = openView(romReader, *search.match);
    VectorOut out;
    applyPatch(facts, patchReader, *view, &out);
    EXPECT_EQ(out.bytes(), target);
    MemoryReader result(out.bytes());
    const auto back = openInverse(result, romReader, *search.match);
    EXPECT_EQ(back->size(), trimmed.size());
}

TEST(PatchOverlap, DisjointSameAndConflicting) {
    const Bytes s(64, 0);
    struct Case {
        const char* name;
        Bytes second;
        std::uint64_t same;
        std::uint64_t conflicting;
    };
    const Bytes first = hex("5041544348 000010 0004 01020304 454f46");
    const std::vector<Case> cases = {
        {"disjoint", hex("5041544348 000020 0002 aabb 454f46"), 0, 0},
        {"same value", hex("5041544348 000012 0002 0304 454f46"), 2, 0},
        {"conflicting", hex("5041544348 00000e 0004 ffff ffff 454f46"), 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryReader p1(first);
        MemoryReader p2(c.second);
        MemoryReader source(s);
        VectorOut out1;
        const ApplyResult r1 = applyPatch(readFacts(p1), p1, source, &out1);
        MemoryReader middle(out1.bytes());
        VectorOut out2;
        const ApplyResult r2 = applyPatch(readFacts(p2), p2, middle, &out2);
        const std::vector<PatchChanges> sets = {{r1.changes}, {r2.changes}};
        const Bytes* results[] = {&out1.bytes(), &out2.bytes()};
        const OverlapReport report =
            findOverlaps(sets, [&](std::size_t k, std::uint64_t at, std::span<std::uint8_t> into) {
                std::copy_n(results[k]->begin() + static_cast<std::ptrdiff_t>(at), into.size(),
                            into.begin());
            });
        EXPECT_EQ(report.sameBytes, c.same);
        EXPECT_EQ(report.conflictBytes, c.conflicting);
        if (c.conflicting) {
            ASSERT_EQ(report.conflicts.size(), 1u);
            EXPECT_EQ(report.conflicts[0].range, (Span64{16, 18}));
            EXPECT_EQ(report.conflicts[0].earlierValues, hex("0102"));
            EXPECT_EQ(report.conflicts[0].laterValues, hex("ffff"));
        }
    }
}

} // namespace

namespace {

// PPF2 and PPF3 with a block check: the 1024 bytes at 0x9320 of the image must match.
TEST(PatchPpf, BlockCheckAndUndoData) {
    Bytes image(0x9320 + 2048);
    for (std::size_t k = 0; k < image.size(); ++k) {
        image[k] = static_cast<std::uint8_t>(k * 7);
    }
    std::string description(50, ' ');
    const auto build = [&](int version, bool check) {
        Bytes patch;
        patch.reserve(4096);
        const std::string magic = "PPF" + std::to_string(version) + "0";
        patch.insert(patch.end(), magic.begin(), magic.end());
        patch.push_back(static_cast<std::uint8_t>(version - 1));
        patch.insert(patch.end(), description.begin(), description.end());
        if (version == 2) {
            for (int k = 0; k < 4; ++k) {
                patch.push_back(static_cast<std::uint8_t>(image.size() >> (8 * k)));
            }
        } else {
            patch.insert(patch.end(), {0, static_cast<std::uint8_t>(check ? 1 : 0), 0, 0});
        }
        if (check) {
            patch.insert(patch.end(), image.begin() + 0x9320, image.begin() + 0x9320 + 1024);
        }
        const std::size_t offsetBytes = version == 3 ? 8 : 4;
        for (std::size_t k = 0; k < offsetBytes; ++k) {
            patch.push_back(k == 0 ? 0x10 : 0);
        }
        patch.insert(patch.end(), {2, 0xAB, 0xCD});
        // A FILE_ID.DIZ trailer ends the records.
        const std::string diz = "@BEGIN_FILE_ID.DIZhello@END_FILE_ID.DIZ";
        patch.insert(patch.end(), diz.begin(), diz.end());
        patch.push_back(5);
        patch.insert(patch.end(), version == 2 ? 3 : 1, 0);
        return patch;
    };
    Bytes expected = image;
    expected[0x10] = 0xAB;
    expected[0x11] = 0xCD;
    for (const int version : {2, 3}) {
        SCOPED_TRACE(version);
        const Bytes patch = build(version, true);
        EXPECT_EQ(applyBytes(patch, image), expected);
        Bytes other = image;
        other[0x9320 + 5] ^= 1;
        try {
            applyBytes(patch, other);
            ADD_FAILURE() << "applied";
        } catch (const PatchError& e) {
            EXPECT_EQ(e.fault, Fault::SourceMismatch);
            EXPECT_NE(std::string(e.what()).find("0x9320"), std::string::npos) << e.what();
        }
        ApplyOptions undo;
        undo.undo = true;
        EXPECT_THROW(applyBytes(patch, image, undo), PatchError); // no undo data
    }
    // PPF2 also checks the image's size.
    Bytes longer = image;
    longer.push_back(0);
    EXPECT_THROW(applyBytes(build(2, true), longer), PatchError);
}

} // namespace
