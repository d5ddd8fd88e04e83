/*
 * Accumulates byte and Fletcher sums over data that may arrive in chunks of any length. The
 * updates cut long input into bounded runs and fold each run into the kept state, so the inner
 * loops need no division. Fletcher-32 also carries an odd byte from one chunk to the next, so the
 * cuts between chunks do not change the result.
 */
#include "ops/checksums/plain_sums.h"

#include <algorithm>

namespace morvane::ops {
namespace {

constexpr std::uint32_t kFletcher16Modulus = 255;
constexpr std::uint64_t kFletcher32Modulus = 65535;
// Summands between two reductions: the sums stay far below the accumulators' limits (for
// Fletcher-16, 5802 bytes is the most a 32-bit sum2 takes).
constexpr std::size_t kFletcher16Run = 4096;
// This counts bytes, so a run is 2^19 words and sum2 grows to about 2^53, well inside 64 bits. It
// must stay even, or a run would split a word.
constexpr std::size_t kFletcher32Run = 1 << 20;

} // namespace

void ByteSum::update(std::span<const std::uint8_t> bytes) {
    // A 32-bit lane per run lets the compiler vectorise; 2^24 bytes cannot overflow it.
    constexpr std::size_t kRun = std::size_t{1} << 24;
    while (!bytes.empty()) {
        const std::size_t length = std::min(bytes.size(), kRun);
        std::uint32_t run = 0;
        for (const std::uint8_t byte : bytes.first(length)) {
            run += byte;
        }
        total_ += run;
        bytes = bytes.subspan(length);
    }
}

void Fletcher16::update(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const std::size_t length = std::min(bytes.size(), kFletcher16Run);
        for (const std::uint8_t byte : bytes.first(length)) {
            sum1_ += byte;
            sum2_ += sum1_;
        }
        sum1_ %= kFletcher16Modulus;
        sum2_ %= kFletcher16Modulus;
        bytes = bytes.subspan(length);
    }
}

std::uint16_t Fletcher16::value() const {
    // update leaves both sums below 255, so each fits its byte.
    return static_cast<std::uint16_t>(sum2_ << 8 | sum1_);
}

void Fletcher32::addWord(std::uint32_t word) {
    sum1_ += word;
    sum2_ += sum1_;
}

void Fletcher32::update(std::span<const std::uint8_t> bytes) {
    // The byte left by the previous chunk is the low half of a word, so it must be paired before
    // the rest is read.
    if (pendingLow_ && !bytes.empty()) {
        addWord(*pendingLow_ | std::uint32_t{bytes[0]} << 8);
        pendingLow_.reset();
        bytes = bytes.subspan(1);
    }
    while (bytes.size() >= 2) {
        const std::size_t length = std::min(bytes.size() & ~std::size_t{1}, kFletcher32Run);
        for (std::size_t i = 0; i < length; i += 2) {
            addWord(bytes[i] | std::uint32_t{bytes[i + 1]} << 8);
        }
        sum1_ %= kFletcher32Modulus;
        sum2_ %= kFletcher32Modulus;
        bytes = bytes.subspan(length);
    }
    if (!bytes.empty()) {
        pendingLow_ = bytes[0];
    }
}

std::uint32_t Fletcher32::value() const {
    std::uint64_t sum1 = sum1_;
    std::uint64_t sum2 = sum2_;
    // The waiting byte is added to copies only, so a later update can still pair it with its real
    // high byte.
    if (pendingLow_) {
        sum1 += *pendingLow_;
        sum2 += sum1;
    }
    return static_cast<std::uint32_t>((sum2 % kFletcher32Modulus) << 16 |
                                      (sum1 % kFletcher32Modulus));
}

} // namespace morvane::ops
