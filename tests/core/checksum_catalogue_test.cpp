// Every algorithm over the catalogue's check input, the names users type, and long inputs
// against zlib (the table engine and the library path must agree past one table's reach).

#include "ops/checksums/catalogue.h"
#include "ops/checksums/crc_engine.h"
#include "ops/checksums/running_checksum.h"
#include "run/checksum_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <zlib.h>

#include <string>
#include <string_view>
#include <vector>

namespace morvane::ops {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ascii(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// The image pattern the design's vectors use: byte i = (i*7 + (i>>8)) & 0xFF.
Bytes pattern(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    }
    return bytes;
}

std::string valueHex(const ChecksumAlgorithm& algorithm, const Bytes& data) {
    const std::span<const std::uint8_t> pieces[] = {data};
    return upperHex(run::checksumValue(algorithm, pieces));
}

// The values over "123456789" as the CRC catalogue and the design's note give them.
struct CheckRow {
    std::string_view name;
    std::string_view check;
};

constexpr CheckRow kChecks[] = {
    {"CRC-32/ISO-HDLC", "CBF43926"},
    {"CRC-32/BZIP2", "FC891918"},
    {"CRC-32/MPEG-2", "0376E6E7"},
    {"CRC-32/JAMCRC", "340BC6D9"},
    {"CRC-32/CKSUM", "765E7680"},
    {"CRC-32/ISCSI", "E3069283"},
    {"CRC-16/IBM-3740", "29B1"},
    {"CRC-16/XMODEM", "31C3"},
    {"CRC-16/KERMIT", "2189"},
    {"CRC-16/IBM-SDLC", "906E"},
    {"CRC-16/SPI-FUJITSU", "E5CC"},
    {"CRC-16/GENIBUS", "D64E"},
    {"CRC-16/ARC", "BB3D"},
    {"CRC-16/MODBUS", "4B37"},
    {"CRC-8/SMBUS", "F4"},
    {"CRC-8/MAXIM-DOW", "A1"},
    {"SUM-8", "DD"},
    {"SUM-16", "01DD"},
    {"SUM-32", "000001DD"},
    {"SUM-16/NEGATIVE", "FE23"},
    {"SUM-16/BITNOT", "FE22"},
    {"ADLER-32", "091E01DE"},
    {"FLETCHER-16", "1EDE"},
    {"MD5", "25F9E794323B453885F5181F1B624D0B"},
    {"SHA-1", "F7C3BC1D808E04732ADF679965CCC34CA7AE3441"},
    {"SHA-256", "15E2B0D3C33891EBB0F1EF609EC419420C20E320CE94C65FBC8C3312448EB225"},
};

TEST(ChecksumCatalogue, CheckValuesOverTheDigits) {
    const Bytes digits = ascii("123456789");
    for (const CheckRow& row : kChecks) {
        const ChecksumAlgorithm& algorithm = findChecksum(row.name);
        EXPECT_EQ(valueHex(algorithm, digits), row.check) << row.name;
        EXPECT_EQ(algorithm.check, row.check) << row.name << " as --algo list prints it";
    }
    // Every algorithm's listed check value is what it computes, all of them in one read.
    std::vector<const ChecksumAlgorithm*> all;
    for (const ChecksumAlgorithm& algorithm : checksumAlgorithms()) {
        all.push_back(&algorithm);
    }
    run::ChecksumSet set(all);
    set.update(std::span<const std::uint8_t>(digits).first(4));
    set.update(std::span<const std::uint8_t>(digits).subspan(4));
    const auto values = set.finish();
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(upperHex(values[i]), all[i]->check) << all[i]->name;
    }
    // The CRC table engine alone, for the rows the library serves too.
    for (const CrcModel& model : crcCatalogue()) {
        CrcEngine engine(model);
        engine.update(digits);
        EXPECT_EQ(engine.value(), model.check) << model.name;
    }
}

// The folded path against the table path, for every catalogue CRC, over lengths around the fold's
// block and threshold, at every alignment, fed whole and in uneven pieces.
TEST(ChecksumCatalogue, FoldedCrcsEqualTheTablePath) {
    if (!crcFoldAvailable()) {
        GTEST_SKIP() << "this CPU has no carry-less multiply";
    }
    std::vector<std::uint8_t> data(70000);
    std::uint32_t seed = 12345;
    for (auto& byte : data) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(seed >> 23);
    }
    const std::size_t lengths[] = {255, 256, 257, 319, 320, 1000, 4096, 65536 + 13};
    for (const CrcModel& model : crcCatalogue()) {
        for (const std::size_t length : lengths) {
            for (std::size_t align = 0; align < 16; align += 5) {
                const std::span<const std::uint8_t> part(data.data() + align, length);
                CrcEngine table(model, CrcEngine::Path::TableOnly);
                table.update(part);
                CrcEngine folded(model);
                folded.update(part);
                EXPECT_EQ(folded.value(), table.value()) << model.name << " " << length;
                const std::size_t cut = std::min<std::size_t>(300, length);
                CrcEngine pieces(model);
                pieces.update(part.first(cut));
                pieces.update(part.subspan(cut));
                EXPECT_EQ(pieces.value(), table.value()) << model.name << " " << length;
            }
        }
    }
}

TEST(ChecksumCatalogue, OtherPublishedVectors) {
    struct Row {
        std::string_view name, data, value;
    };
    const Row rows[] = {
        {"adler32", "Wikipedia", "11E60398"},
        {"fletcher16", "abcde", "C8F0"},
        {"fletcher16", "abcdef", "2057"},
        {"fletcher32", "abcde", "F04FC729"},
        {"fletcher32", "abcdef", "56502D2A"},
        {"crc32", "", "00000000"},
        {"sum8", "", "00"},
        {"fletcher32", "a", "00610061"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(valueHex(findChecksum(row.name), ascii(row.data)), row.value)
            << row.name << " over '" << row.data << "'";
    }
}

TEST(ChecksumCatalogue, LongInputAgainstZlibInAnySplit) {
    const Bytes data = pattern(std::size_t{1} << 20);
    const auto zlibCrc = static_cast<std::uint32_t>(crc32_z(0, data.data(), data.size()));
    const auto zlibAdler = static_cast<std::uint32_t>(adler32_z(1, data.data(), data.size()));

    CrcEngine engine(*findCrcModel(kCrc32Name));
    RunningChecksum library(findChecksum("crc32"));
    RunningChecksum adler(findChecksum("adler32"));
    RunningChecksum fletcher(findChecksum("fletcher32"));
    // Pieces of odd sizes: the running states must carry over any split.
    const std::span<const std::uint8_t> all(data);
    std::size_t done = 0;
    for (std::size_t piece = 1; done < all.size(); piece = piece * 3 + 1) {
        const auto part = all.subspan(done, std::min(piece, all.size() - done));
        engine.update(part);
        library.update(part);
        adler.update(part);
        fletcher.update(part);
        done += part.size();
    }
    EXPECT_EQ(engine.value(), zlibCrc);
    EXPECT_EQ(library.value(), zlibCrc);
    EXPECT_EQ(adler.value(), zlibAdler);
    EXPECT_EQ(fletcher.value(), checksumOf(findChecksum("fletcher32"), data));
    // JAMCRC is the complement of the same register.
    EXPECT_EQ(checksumOf(findChecksum("jamcrc"), data), ~zlibCrc);
}

// Every algorithm in one set, large pieces shared out among threads and small ones not, gives
// what each gives alone over the whole.
TEST(ChecksumCatalogue, OneSetOverLargePiecesEqualsEachAlone) {
    const Bytes data = pattern((std::size_t{3} << 20) + 12345);
    std::vector<const ChecksumAlgorithm*> all;
    for (const ChecksumAlgorithm& algorithm : checksumAlgorithms()) {
        all.push_back(&algorithm);
    }
    run::ChecksumSet set(all);
    const std::span<const std::uint8_t> whole(data);
    const std::size_t pieces[] = {std::size_t{1} << 20, 7, 300000, 1, std::size_t{1} << 20};
    std::size_t done = 0;
    for (const std::size_t piece : pieces) {
        set.update(whole.subspan(done, piece));
        done += piece;
    }
    set.update(whole.subspan(done));
    const auto values = set.finish();
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(upperHex(values[i]), valueHex(*all[i], data)) << all[i]->name;
    }
}

TEST(ChecksumCatalogue, NamesUsersType) {
    const std::pair<std::string_view, std::string_view> names[] = {
        {"crc32", "CRC-32/ISO-HDLC"},
        {"CRC32C", "CRC-32/ISCSI"},
        {"ccitt-false", "CRC-16/IBM-3740"},
        {"crc16/ibm-3740", "CRC-16/IBM-3740"},
        {"xmodem", "CRC-16/XMODEM"},
        {"kermit", "CRC-16/KERMIT"},
        {"modbus", "CRC-16/MODBUS"},
        {"arc", "CRC-16/ARC"},
        {"stm32", "CRC-32/MPEG-2"},
        {"crc-16/spi-fujitsu", "CRC-16/SPI-FUJITSU"},
        {"sum16", "SUM-16"},
        {"sha1", "SHA-1"},
        {"Adler32", "ADLER-32"},
        {"sum8-neg", "SUM-8/NEGATIVE"},
    };
    for (const auto& [typed, canonical] : names) {
        EXPECT_EQ(findChecksum(typed).name, canonical) << typed;
    }
    const auto list = findChecksums("crc32,sum16,CRC-32/ISO-HDLC,md5");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2]->name, "MD5");
}

TEST(ChecksumCatalogue, AmbiguousAndUnknownNames) {
    try {
        findChecksum("crc16");
        FAIL() << "crc16 was accepted";
    } catch (const AmbiguousChecksumError& e) {
        EXPECT_EQ(e.candidates.size(), 8u);
        const std::string text = e.what();
        EXPECT_NE(text.find("CRC-16/IBM-3740 (29B1, CCITT-FALSE)"), std::string::npos) << text;
        EXPECT_NE(text.find("CRC-16/SPI-FUJITSU (E5CC"), std::string::npos) << text;
    }
    try {
        findChecksum("ccitt");
        FAIL() << "ccitt was accepted";
    } catch (const AmbiguousChecksumError& e) {
        for (const ChecksumAlgorithm* candidate : e.candidates) {
            EXPECT_EQ(candidate->crc->poly, 0x1021u) << candidate->name;
        }
    }
    EXPECT_THROW(findChecksum("crc33"), UnknownChecksumError);
    EXPECT_THROW(findChecksums("crc32,,md5"), UnknownChecksumError);
}

} // namespace
} // namespace morvane::ops
