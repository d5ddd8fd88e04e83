// Header-skipper rules and the built-in ones.
#include "ops/identify/skipper.h"

#include <algorithm>
#include <bit>
#include <string_view>

namespace morvane::ops::identify {
namespace {

using namespace std::string_view_literals;

// Matches a file's opening bytes and size against detector rules to find the data block behind a
// header. The built-in detectors are assembled from small helpers, and a caller passes one
// detector, the file size and a reader to detect, which tries its rules in order and evaluates
// each rule's tests through passes. Offsets stay symbolic until the file size is known, because a
// rule may count from the end of the file. Only the bytes a test compares are read, so the file
// need not be in memory.
constexpr std::uint64_t kInesHeader = 0x10;
constexpr std::uint64_t kFdsHeader = 0x10;
constexpr std::uint64_t kLynxHeader = 0x40;
constexpr std::uint64_t kA7800Header = 0x80;
constexpr std::uint64_t kCopierHeader = 0x200;
constexpr std::uint64_t kSnesCopierField = 0x16;
constexpr std::uint64_t kCopierModulo = 1024;
constexpr std::uint8_t kFdsMaxSides = 4;
constexpr std::size_t kFdsZeroBytes = 11;

// Takes a string_view so that a value may hold zero bytes; a plain literal converted to one stops
// at its first zero.
std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

SkipTest dataAt(std::uint64_t offset, std::vector<std::uint8_t> value) {
    SkipTest test;
    test.offset.bytes = offset;
    test.value = std::move(value);
    return test;
}

// The rule's end and operation keep their defaults, so the block runs to the end of the file
// unchanged.
SkipRule skipTo(std::uint64_t start, std::vector<SkipTest> tests) {
    SkipRule rule;
    rule.start.bytes = start;
    rule.tests = std::move(tests);
    return rule;
}

std::vector<Detector> makeBuiltIns() {
    std::vector<Detector> detectors;
    detectors.push_back({"iNES", {skipTo(kInesHeader, {dataAt(0, bytesOf("NES\x1A"))})}});
    Detector fds{"FDS", {}};
    // A test compares fixed bytes, so each side count needs its own rule. The value is 4 + 1 + 11
    // = 16 bytes, the whole header.
    for (std::uint8_t sides = 1; sides <= kFdsMaxSides; ++sides) {
        std::vector<std::uint8_t> value = bytesOf("FDS\x1A");
        value.push_back(sides);
        value.insert(value.end(), kFdsZeroBytes, 0);
        fds.rules.push_back(skipTo(kFdsHeader, {dataAt(0, value)}));
    }
    detectors.push_back(std::move(fds));
    detectors.push_back(
        {"A78",
         {skipTo(kA7800Header, {dataAt(1, bytesOf("ATARI7800"))}),
          skipTo(kA7800Header, {dataAt(0x64, bytesOf("ACTUAL CART DATA STARTS HERE"))})}});
    detectors.push_back({"LNX",
                         {skipTo(kLynxHeader, {dataAt(0, bytesOf("LYNX"))}),
                          skipTo(kLynxHeader, {dataAt(6, bytesOf("BS9"))})}});
    // The copiers' headers are 512 bytes before an image of whole KiB; the FIG test (zeros at
    // 0x16) alone would take many a file for one.
    SkipTest copierSize;
    // For example, 524800 % 1024 = 512 passes, while a bare image of 524288 bytes leaves 0 and
    // fails.
    copierSize.kind = SkipTest::Kind::File;
    copierSize.modulo = kCopierModulo;
    copierSize.size = kCopierHeader;
    // The size test goes first, so a file of the wrong size is turned down without a read.
    const auto copier = [&](SkipTest test) {
        return skipTo(kCopierHeader, {copierSize, std::move(test)});
    };
    // The last value begins with a zero byte and needs its sv suffix: without it the value would
    // be empty, and a test with an empty value fails.
    detectors.push_back({"SMC",
                         {copier(dataAt(kSnesCopierField, std::vector<std::uint8_t>(8, 0))),
                          copier(dataAt(kSnesCopierField, {0xAA, 0xBB, 0x04, 0, 0, 0, 0, 0})),
                          copier(dataAt(kSnesCopierField, bytesOf("SUPERUFO"))),
                          copier(dataAt(0, bytesOf("GAME DOCTOR SF 3"))),
                          copier(dataAt(0, bytesOf("\x00\x01ME DOCTOR SF 3"sv)))}});
    return detectors;
}

bool passes(const SkipTest& test, std::uint64_t fileSize, const ByteReader& read) {
    bool outcome = false;
    if (test.kind == SkipTest::Kind::File) {
        // The modulo takes precedence over the power of two, and that over the comparison; the
        // fields of the kinds passed over are ignored.
        if (test.modulo != 0) {
            outcome = fileSize % test.modulo == test.size;
        } else if (test.powerOfTwo) {
            outcome = std::has_single_bit(fileSize);
        } else if (test.compare == SkipTest::Compare::Less) {
            outcome = fileSize < test.size;
        } else if (test.compare == SkipTest::Compare::Greater) {
            outcome = fileSize > test.size;
        } else {
            outcome = fileSize == test.size;
        }
        return outcome == test.result;
    }
    const std::optional<std::uint64_t> at = test.offset.in(fileSize);
    // A test that cannot be evaluated fails even when it asks for a false result, so the inversion
    // below applies only to bytes really read.
    if (!at || test.value.empty() || *at + test.value.size() > fileSize) {
        return false;
    }
    std::vector<std::uint8_t> bytes(test.value.size());
    if (!read(*at, bytes)) {
        return false;
    }
    // The mask changes the file's bytes, not the value, and must be as long as the value.
    if (test.kind != SkipTest::Kind::Data) {
        if (test.mask.size() != bytes.size()) {
            return false;
        }
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const std::uint8_t mask = test.mask[i];
            bytes[i] = test.kind == SkipTest::Kind::Or    ? bytes[i] | mask
                       : test.kind == SkipTest::Kind::Xor ? bytes[i] ^ mask
                                                          : bytes[i] & mask;
        }
    }
    outcome = bytes == test.value;
    return outcome == test.result;
}

std::uint64_t operationUnit(SkipOperation operation) {
    return operation == SkipOperation::Byteswap ? 2 : operation == SkipOperation::Wordswap ? 4 : 1;
}

} // namespace

std::optional<std::uint64_t> SkipOffset::in(std::uint64_t fileSize) const {
    if (!fromEnd) {
        return bytes;
    }
    // Checked first because the unsigned subtraction would wrap round.
    if (bytes > fileSize) {
        return std::nullopt;
    }
    return fileSize - bytes;
}

std::optional<SkipResult> detect(const Detector& detector, std::uint64_t fileSize,
                                 const ByteReader& read) {
    for (const SkipRule& rule : detector.rules) {
        const bool all =
            std::all_of(rule.tests.begin(), rule.tests.end(),
                        [&](const SkipTest& test) { return passes(test, fileSize, read); });
        if (!all) {
            continue;
        }
        const std::optional<std::uint64_t> begin = rule.start.in(fileSize);
        const std::optional<std::uint64_t> end = rule.end.in(fileSize);
        // The first rule whose tests pass decides: if its block does not fit, the search ends here
        // and later rules are not tried.
        if (!begin || !end || *begin >= *end || *end > fileSize ||
            (*end - *begin) % operationUnit(rule.operation) != 0) {
            return std::nullopt;
        }
        return SkipResult{*begin, *end, rule.operation, detector.name};
    }
    return std::nullopt;
}

const std::vector<Detector>& builtInDetectors() {
    // Built on the first call and kept for the life of the program, so the reference stays valid.
    static const std::vector<Detector> detectors = makeBuiltIns();
    return detectors;
}

} // namespace morvane::ops::identify
