#pragma once

#include "job/errors.h"
#include "ops/checksums/crc_catalogue.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::ops {

enum class ChecksumFamily { Crc, ByteSum, Adler32, Fletcher16, Fletcher32, Digest };

// What a byte sum reports: the sum itself, its two's complement or its one's complement (the
// three forms srec_cat calls positive, negative and bitnot).
enum class SumForm { Positive, Negative, BitNot };

enum class DigestKind { Md5, Sha1, Sha256 };

// One algorithm `sum` and `stamp` compute.
struct ChecksumAlgorithm {
    std::string_view name;    // canonical, as reports print it (upper case)
    std::string_view aliases; // further names users type, separated by blanks
    std::string_view note;    // what else it is known as, for lists and ambiguity messages
    ChecksumFamily family;
    unsigned bits;                    // width of the value
    const CrcModel* crc = nullptr;    // Crc
    SumForm form = SumForm::Positive; // ByteSum
    DigestKind digest = DigestKind::Md5;
    std::string check; // the value over "123456789", upper-case hex

    std::size_t valueBytes() const { return bits / 8; }
    // Balance solving works for the byte sums and Fletcher's sums, whose totals are linear in
    // the field's bytes; a CRC, Adler-32 or a digest would need forcing, a different method.
    bool balances() const {
        return family == ChecksumFamily::ByteSum || family == ChecksumFamily::Fletcher16 ||
               family == ChecksumFamily::Fletcher32;
    }
};

// Every algorithm, CRCs first in the catalogue's order.
std::span<const ChecksumAlgorithm> checksumAlgorithms();

// The algorithm a user's name stands for: the canonical name or an alias, in any case, with
// or without the hyphens ("crc32", "CRC-16/IBM-3740", "crc16/xmodem", "ccitt-false").
// Throws UnknownChecksumError or, for a name several CRCs go by, AmbiguousChecksumError.
const ChecksumAlgorithm& findChecksum(std::string_view name);

// A comma-separated list of names, each algorithm once, in the order first named.
std::vector<const ChecksumAlgorithm*> findChecksums(std::string_view list);

// Every name findChecksum accepts (canonical names and aliases), for suggestions.
std::vector<std::string> checksumNames();

// The algorithms reported when none is asked for: CRC-32 and SHA-1, as dump lists use them.
std::vector<const ChecksumAlgorithm*> defaultChecksums();

// A value's bytes, most significant first, as upper-case hex.
std::string upperHex(std::span<const std::uint8_t> bytes);
// `value`'s low `bytes` bytes, most significant first.
std::vector<std::uint8_t> bigEndianBytes(std::uint64_t value, std::size_t bytes);

class UnknownChecksumError : public JobError {
  public:
    explicit UnknownChecksumError(std::string name);
    std::string name;
};

// A name that several algorithms go by (a bare "crc16"); `candidates` are those algorithms.
class AmbiguousChecksumError : public JobError {
  public:
    AmbiguousChecksumError(std::string name, std::vector<const ChecksumAlgorithm*> candidates);
    std::string name;
    std::vector<const ChecksumAlgorithm*> candidates;
};

// "CRC-16/IBM-3740 (29B1, CCITT-FALSE)": how an ambiguity message names one candidate.
std::string candidateText(const ChecksumAlgorithm& algorithm);

} // namespace morvane::ops
