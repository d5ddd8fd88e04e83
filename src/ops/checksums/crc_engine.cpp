/*
 * Computes a CRC step by step from a model's parameters. The constructor prepares the lookup
 * table, the starting register and, if folding is used, its keys; update then advances the
 * register, and value derives the result without changing it. The register's layout depends on
 * `refIn`, so table, update and value must agree on it.
 */
#include "ops/checksums/crc_engine.h"

namespace morvane::ops {
namespace {

constexpr unsigned kRegisterBits = 32;
constexpr std::size_t kFoldBlock = 64;
// Below this a run costs less through the table than the fold's set-up and final 128 bits.
constexpr std::size_t kFoldFrom = 256;
constexpr std::uint32_t kTopBit = 0x80000000;

std::uint32_t widthMask(unsigned width) {
    // Width 32 is handled apart because shifting a 32-bit value by 32 is undefined.
    return width == kRegisterBits ? 0xFFFFFFFF : (std::uint32_t{1} << width) - 1;
}

} // namespace

std::uint32_t reflectBits(std::uint32_t value, unsigned width) {
    std::uint32_t reflected = 0;
    for (unsigned bit = 0; bit < width; ++bit) {
        if ((value >> bit) & 1) {
            // Bit 0 goes to bit width - 1: 0x1021 in 16 bits becomes 0x8408.
            reflected |= std::uint32_t{1} << (width - 1 - bit);
        }
    }
    return reflected;
}

// Only the model's address is kept, so the model must outlive the engine.
CrcEngine::CrcEngine(const CrcModel& model, Path path) : model_(&model) {
    const unsigned shift = kRegisterBits - model.width;
    fold_ = path == Path::Fastest && crcFoldAvailable();
    if (fold_) {
        // The keys take the polynomial moved to the top of 32 bits, for reflected models too,
        // since update mirrors their register around the fold.
        keys_ = crcFoldKeys(model.poly << shift);
    }
    if (model.refIn) {
        const std::uint32_t poly = reflectBits(model.poly, model.width);
        for (std::uint32_t byte = 0; byte < table_.size(); ++byte) {
            std::uint32_t crc = byte;
            for (int bit = 0; bit < 8; ++bit) {
                crc = (crc & 1) ? (crc >> 1) ^ poly : crc >> 1;
            }
            table_[byte] = crc;
        }
        register_ = reflectBits(model.init, model.width);
    } else {
        const std::uint32_t poly = model.poly << shift;
        for (std::uint32_t byte = 0; byte < table_.size(); ++byte) {
            // For polynomial 0x1021, byte 1 reaches the top bit after seven shifts, and the eighth
            // gives 0x10210000.
            std::uint32_t crc = byte << 24;
            for (int bit = 0; bit < 8; ++bit) {
                crc = (crc & kTopBit) ? (crc << 1) ^ poly : crc << 1;
            }
            table_[byte] = crc;
        }
        register_ = model.init << shift;
    }
}

void CrcEngine::update(std::span<const std::uint8_t> bytes) {
    if (fold_ && bytes.size() >= kFoldFrom) {
        // A reflected register is the most-significant-bit-first one mirrored.
        const bool reflected = model_->refIn;
        // Only whole blocks are folded: of 300 bytes, 256 go through the fold and 44 through the
        // table.
        const std::size_t blocks = bytes.size() / kFoldBlock;
        const std::uint32_t in = reflected ? reflectBits(register_, kRegisterBits) : register_;
        const std::uint32_t out = crcFold(keys_, in, bytes.data(), blocks, reflected);
        register_ = reflected ? reflectBits(out, kRegisterBits) : out;
        bytes = bytes.subspan(blocks * kFoldBlock);
    }
    std::uint32_t crc = register_;
    if (model_->refIn) {
        for (const std::uint8_t byte : bytes) {
            crc = table_[(crc ^ byte) & 0xFF] ^ (crc >> 8);
        }
    } else {
        for (const std::uint8_t byte : bytes) {
            crc = table_[((crc >> 24) ^ byte) & 0xFF] ^ (crc << 8);
        }
    }
    // Stored back so that input split over several calls gives the same CRC.
    register_ = crc;
}

std::uint32_t CrcEngine::value() const {
    const unsigned width = model_->width;
    // The register holds the CRC reflected when the input was; refOut says how it comes out.
    std::uint32_t crc = model_->refIn ? register_ : register_ >> (kRegisterBits - width);
    // Mirrored only when the two flags differ, as the register is already in the input's bit
    // order.
    if (model_->refIn != model_->refOut) {
        crc = reflectBits(crc, width);
    }
    return (crc ^ model_->xorOut) & widthMask(width);
}

} // namespace morvane::ops
