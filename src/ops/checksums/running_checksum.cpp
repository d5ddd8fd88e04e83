/*
 * Puts CRCs, byte sums, Adler-32 and Fletcher sums behind one interface. The constructor picks the
 * state that suits the algorithm, update passes each chunk to that state, and value turns it into
 * the reported number without changing it, so feeding can go on afterwards. The object keeps a
 * pointer to the algorithm, which must outlive it.
 */
#include "ops/checksums/running_checksum.h"

#include <stdexcept>

namespace morvane::ops {
namespace {

// Merges several lambdas into one overload set for std::visit. An exact match wins over the
// generic lambda, which takes the remaining states.
template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };

bool fromLibrary(const CrcModel& model) {
    // JAMCRC is ISO-HDLC without the final XOR: the same register, complemented.
    return model.name == kCrc32Name || model.name == "CRC-32/JAMCRC";
}

std::uint64_t widthMask(unsigned bits) {
    // Shifting a 64-bit value by 64 is undefined, so full width is handled apart.
    return bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
}

} // namespace

RunningChecksum::RunningChecksum(const ChecksumAlgorithm& algorithm)
    : algorithm_(&algorithm), state_(ByteSum{}) {
    switch (algorithm.family) {
    case ChecksumFamily::Crc:
        if (fromLibrary(*algorithm.crc)) {
            state_ = LibraryCrc32{};
        } else {
            state_ = CrcEngine(*algorithm.crc);
        }
        break;
    // The initialiser list has already set a ByteSum.
    case ChecksumFamily::ByteSum:
        break;
    case ChecksumFamily::Adler32:
        state_ = Adler{};
        break;
    case ChecksumFamily::Fletcher16:
        state_ = Fletcher16{};
        break;
    case ChecksumFamily::Fletcher32:
        state_ = Fletcher32{};
        break;
    case ChecksumFamily::Digest:
        throw std::invalid_argument("a digest has no running checksum");
    }
}

void RunningChecksum::update(std::span<const std::uint8_t> bytes) {
    std::visit(Overloaded{
                   [&](LibraryCrc32& s) { s.crc = libraryCrc32(s.crc, bytes); },
                   [&](Adler& s) { s.adler = libraryAdler32(s.adler, bytes); },
                   [&](auto& s) { s.update(bytes); },
               },
               state_);
}

std::uint64_t RunningChecksum::value() const {
    const std::uint64_t mask = widthMask(algorithm_->bits);
    return std::visit(Overloaded{
                          [&](const CrcEngine& s) -> std::uint64_t { return s.value(); },
                          [&](const LibraryCrc32& s) -> std::uint64_t {
                              // The library's result has the final XOR applied, and complementing
                              // it takes that out again: for "123456789", 0xCBF43926 becomes
                              // 0x340BC6D9.
                              return algorithm_->crc->xorOut == 0 ? ~s.crc & 0xFFFFFFFFu : s.crc;
                          },
                          [&](const Adler& s) -> std::uint64_t { return s.adler; },
                          [&](const ByteSum& s) -> std::uint64_t {
                              // The form is applied before the cut to width: a total of 0x1234 in
                              // 8 bits reports 0x34 as is, 0xCC negated and 0xCB complemented.
                              switch (algorithm_->form) {
                              case SumForm::Negative:
                                  return (0 - s.total()) & mask;
                              case SumForm::BitNot:
                                  return ~s.total() & mask;
                              case SumForm::Positive:
                                  break;
                              }
                              return s.total() & mask;
                          },
                          [&](const Fletcher16& s) -> std::uint64_t { return s.value(); },
                          [&](const Fletcher32& s) -> std::uint64_t { return s.value(); },
                      },
                      state_);
}

std::uint64_t checksumOf(const ChecksumAlgorithm& algorithm, std::span<const std::uint8_t> bytes) {
    RunningChecksum running(algorithm);
    running.update(bytes);
    return running.value();
}

} // namespace morvane::ops
