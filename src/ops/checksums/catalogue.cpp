/*
 * Turns the names users type into descriptions of checksum algorithms; no checksum over data is
 * computed here. One table is built on first use, joining the CRC models with their aliases and
 * adding hand-written rows for the sums and digests, and the pointers and references handed out
 * all lead to its elements. A lookup folds the typed name, compares it with the folded names of
 * each row, and only then tries the ambiguous names, so a name that finds no row ends in one of
 * two errors. The ambiguity error lists its candidates with their check values so that the user
 * can pick one.
 */
#include "ops/checksums/catalogue.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace morvane::ops {
namespace {

// Names users type for the catalogue's CRCs, and what else each is known as. The part of the
// catalogue name after the slash ("xmodem") is accepted too, without being listed here.
struct CrcNames {
    std::string_view name;
    // Split at blanks by forEachWord, so an alias cannot contain one. Use a single blank between
    // aliases: a doubled one would produce an empty name.
    std::string_view aliases;
    std::string_view note;
};

// Each name must be spelled exactly as its row in the CRC catalogue, because buildTable uses the
// model it finds without a null test. The array size must equal the number of rows, or the
// remainder would be rows with empty names. The order here is also the order of candidates in an
// ambiguity message.
constexpr std::array<CrcNames, 16> kCrcNames = {{
    {kCrc32Name, "crc32 zlib pkzip", "CRC-32, zlib, PKZIP, No-Intro"},
    {"CRC-32/BZIP2", "", ""},
    {"CRC-32/MPEG-2", "stm32", "the STM32 CRC unit"},
    {"CRC-32/JAMCRC", "", ""},
    {"CRC-32/CKSUM", "posix", "POSIX cksum without the length"},
    {"CRC-32/ISCSI", "crc32c castagnoli", "CRC-32C"},
    {"CRC-16/IBM-3740", "ccitt-false autosar", "CCITT-FALSE"},
    {"CRC-16/XMODEM", "zmodem", "ZMODEM"},
    {"CRC-16/KERMIT", "ccitt-true", "CCITT true"},
    {"CRC-16/IBM-SDLC", "x25 x-25 hdlc", "X-25, HDLC"},
    {"CRC-16/SPI-FUJITSU", "aug-ccitt", "AUG-CCITT, srec_cat's default CRC-16"},
    {"CRC-16/GENIBUS", "", ""},
    {"CRC-16/ARC", "lha", "IBM, LHA"},
    {"CRC-16/MODBUS", "", ""},
    {"CRC-8/SMBUS", "", ""},
    {"CRC-8/MAXIM-DOW", "dallas 1-wire", "Dallas 1-Wire"},
}};

// Names that several CRCs go by: refused with the CRCs of that width (and polynomial).
struct AmbiguousName {
    // Must be stored already folded (lower case, no hyphens), since findChecksum compares it
    // directly with the folded key.
    std::string_view name;
    unsigned width;
    std::uint32_t poly; // 0: any
};

constexpr std::uint32_t kPolyCcitt = 0x1021;
// With the present rows "crc16" yields eight candidates, and the three CCITT names yield six, as
// ARC and MODBUS use another polynomial.
constexpr std::array<AmbiguousName, 5> kAmbiguous = {{
    {"crc16", 16, 0},
    {"crc8", 8, 0},
    {"ccitt", 16, kPolyCcitt},
    {"crcccitt", 16, kPolyCcitt},
    {"crc16ccitt", 16, kPolyCcitt},
}};

// The values are positional and must follow the field order of ChecksumAlgorithm. The digest kind
// is only a filler in this row: it has meaning when the family is Digest.
ChecksumAlgorithm sumRow(std::string_view name, std::string_view aliases, std::string_view note,
                         unsigned bits, SumForm form, std::string_view check) {
    return {name,
            aliases,
            note,
            ChecksumFamily::ByteSum,
            bits,
            nullptr,
            form,
            DigestKind::Md5,
            std::string(check)};
}

// For families that need no parameter of their own: the null model, the sum form and the digest
// kind are fillers, so code must look at the family before reading them.
ChecksumAlgorithm plainRow(std::string_view name, std::string_view aliases, std::string_view note,
                           ChecksumFamily family, unsigned bits, std::string_view check) {
    return {name,
            aliases,
            note,
            family,
            bits,
            nullptr,
            SumForm::Positive,
            DigestKind::Md5,
            std::string(check)};
}

ChecksumAlgorithm digestRow(std::string_view name, std::string_view aliases, DigestKind kind,
                            unsigned bits, std::string_view check) {
    return {name,    aliases,           "",   ChecksumFamily::Digest, bits,
            nullptr, SumForm::Positive, kind, std::string(check)};
}

std::vector<ChecksumAlgorithm> buildTable() {
    std::vector<ChecksumAlgorithm> table;
    for (const CrcNames& names : kCrcNames) {
        const CrcModel* model = findCrcModel(names.name);
        // The check text is derived from the model, two digits per byte of width, so leading zeros
        // stay: 0x0376E6E7 becomes "0376E6E7".
        table.push_back({names.name, names.aliases, names.note, ChecksumFamily::Crc, model->width,
                         model, SumForm::Positive, DigestKind::Md5,
                         upperHex(bigEndianBytes(model->check, model->width / 8))});
    }
    // The sums of the bytes (srec_cat's -checksum-positive, -negative and -bitnot).
    table.push_back(sumRow("SUM-8", "sum8", "byte sum", 8, SumForm::Positive, "DD"));
    // The digits "1" to "9" are the bytes 0x31 to 0x39, which add up to 477 = 0x1DD; SUM-8 keeps
    // only DD of that.
    table.push_back(sumRow("SUM-16", "sum16", "byte sum", 16, SumForm::Positive, "01DD"));
    table.push_back(sumRow("SUM-32", "sum32", "byte sum", 32, SumForm::Positive, "000001DD"));
    table.push_back(sumRow("SUM-8/NEGATIVE", "sum8-neg sum8-twos", "two's complement", 8,
                           SumForm::Negative, "23"));
    // 0x10000 - 0x01DD = 0xFE23; the one's complement rows below are one less, here 0xFE22.
    table.push_back(sumRow("SUM-16/NEGATIVE", "sum16-neg sum16-twos", "two's complement", 16,
                           SumForm::Negative, "FE23"));
    table.push_back(sumRow("SUM-32/NEGATIVE", "sum32-neg sum32-twos", "two's complement", 32,
                           SumForm::Negative, "FFFFFE23"));
    table.push_back(
        sumRow("SUM-8/BITNOT", "sum8-not sum8-ones", "one's complement", 8, SumForm::BitNot, "22"));
    table.push_back(sumRow("SUM-16/BITNOT", "sum16-not sum16-ones", "one's complement", 16,
                           SumForm::BitNot, "FE22"));
    table.push_back(sumRow("SUM-32/BITNOT", "sum32-not sum32-ones", "one's complement", 32,
                           SumForm::BitNot, "FFFFFE22"));
    // Adler's low half starts from 1, hence 1 + 477 = 0x01DE.
    table.push_back(
        plainRow("ADLER-32", "adler32 adler", "zlib's", ChecksumFamily::Adler32, 32, "091E01DE"));
    // 477 mod 255 = 222 = 0xDE in the low byte; the running sums total 2325, and 2325 mod 255 = 30
    // = 0x1E in the high byte.
    table.push_back(plainRow("FLETCHER-16", "fletcher16", "bytes mod 255, sum2 in the high byte",
                             ChecksumFamily::Fletcher16, 16, "1EDE"));
    // Nine bytes leave an odd one at the end: the check value counts the final "9" as the word
    // 0x0039.
    table.push_back(plainRow("FLETCHER-32", "fletcher32",
                             "little-endian 16-bit words mod 65535, sum2 in the high half",
                             ChecksumFamily::Fletcher32, 32, "DF09D509"));
    table.push_back(digestRow("MD5", "", DigestKind::Md5, 128, "25F9E794323B453885F5181F1B624D0B"));
    table.push_back(digestRow("SHA-1", "sha1", DigestKind::Sha1, 160,
                              "F7C3BC1D808E04732ADF679965CCC34CA7AE3441"));
    table.push_back(digestRow("SHA-256", "sha256", DigestKind::Sha256, 256,
                              "15E2B0D3C33891EBB0F1EF609EC419420C20E320CE94C65FBC8C3312448EB225"));
    return table;
}

const std::vector<ChecksumAlgorithm>& table() {
    // Initialised once, even with several threads calling, and never changed afterwards, so
    // pointers to its elements stay valid and can be compared to tell algorithms apart.
    static const std::vector<ChecksumAlgorithm> algorithms = buildTable();
    return algorithms;
}

// Lower case without hyphens, underscores or blanks: "CRC-16/IBM-3740" and "crc16/ibm3740"
// name the same algorithm.
std::string folded(std::string_view name) {
    std::string key;
    for (const char c : name) {
        if (c != '-' && c != '_' && c != ' ') {
            // The cast to unsigned char is needed because std::tolower is undefined for negative
            // values other than EOF, which a plain char above 0x7F may give.
            key.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        }
    }
    return key;
}

template <typename Visit> void forEachWord(std::string_view words, Visit visit) {
    while (!words.empty()) {
        // Without a further blank, find returns npos and substr takes the whole remainder as the
        // last word. An empty list visits nothing.
        const std::size_t blank = words.find(' ');
        visit(words.substr(0, blank));
        words = blank == std::string_view::npos ? std::string_view{} : words.substr(blank + 1);
    }
}

// Every name of one algorithm: canonical, the part after its slash, its aliases.
template <typename Visit> void forEachName(const ChecksumAlgorithm& algorithm, Visit visit) {
    visit(algorithm.name);
    // Limited to CRCs because the part after the slash does not identify a sum: "NEGATIVE" would
    // fit SUM-8, SUM-16 and SUM-32 alike.
    if (const std::size_t slash = algorithm.name.find('/');
        algorithm.family == ChecksumFamily::Crc && slash != std::string_view::npos) {
        visit(algorithm.name.substr(slash + 1));
    }
    forEachWord(algorithm.aliases, visit);
}

} // namespace

std::span<const ChecksumAlgorithm> checksumAlgorithms() {
    return table();
}

const ChecksumAlgorithm& findChecksum(std::string_view name) {
    const std::string key = folded(name);
    for (const ChecksumAlgorithm& algorithm : table()) {
        bool found = false;
        // The visitor cannot stop the walk, so a match is kept in `found` while the remaining
        // names go by. The first matching row wins, so a new alias must not fold to a name of
        // another row.
        forEachName(algorithm,
                    [&](std::string_view each) { found = found || folded(each) == key; });
        if (found) {
            return algorithm;
        }
    }
    // Reached only when no row matched, so an alias equal to an ambiguous name would take
    // precedence over this refusal.
    for (const AmbiguousName& ambiguous : kAmbiguous) {
        if (key == ambiguous.name) {
            std::vector<const ChecksumAlgorithm*> candidates;
            for (const ChecksumAlgorithm& algorithm : table()) {
                if (algorithm.crc != nullptr && algorithm.crc->width == ambiguous.width &&
                    (ambiguous.poly == 0 || algorithm.crc->poly == ambiguous.poly)) {
                    candidates.push_back(&algorithm);
                }
            }
            throw AmbiguousChecksumError(std::string(name), std::move(candidates));
        }
    }
    throw UnknownChecksumError(std::string(name));
}

std::vector<const ChecksumAlgorithm*> findChecksums(std::string_view list) {
    std::vector<const ChecksumAlgorithm*> found;
    while (true) {
        const std::size_t comma = list.find(',');
        const std::string_view name = list.substr(0, comma);
        // Blanks around a comma disappear in the folding, so "md5, sha1" works. An empty item, as
        // in an empty list or after a trailing comma, throws UnknownChecksumError.
        const ChecksumAlgorithm* algorithm = &findChecksum(name);
        // Compares table addresses, so "crc32,zlib" gives one entry although the names differ.
        if (std::find(found.begin(), found.end(), algorithm) == found.end()) {
            found.push_back(algorithm);
        }
        if (comma == std::string_view::npos) {
            return found;
        }
        list.remove_prefix(comma + 1);
    }
}

std::vector<std::string> checksumNames() {
    std::vector<std::string> names;
    for (const ChecksumAlgorithm& algorithm : table()) {
        // Names are listed as written in the table, not folded; the ambiguous ones are left out.
        forEachName(algorithm, [&](std::string_view name) { names.emplace_back(name); });
    }
    return names;
}

std::vector<const ChecksumAlgorithm*> defaultChecksums() {
    return {&findChecksum(kCrc32Name), &findChecksum("SHA-1")};
}

std::string upperHex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (const std::uint8_t byte : bytes) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0xF]);
    }
    return text;
}

std::vector<std::uint8_t> bigEndianBytes(std::uint64_t value, std::size_t bytes) {
    std::vector<std::uint8_t> out(bytes);
    // Fills from the last byte backwards, taking the low eight bits each time: 0x29B1 in two bytes
    // gives 29, B1. Higher bits that do not fit are dropped.
    for (std::size_t i = bytes; i-- > 0; value >>= 8) {
        out[i] = static_cast<std::uint8_t>(value);
    }
    return out;
}

// The base class is initialised before the member, so the message is built before `name` is moved
// from.
UnknownChecksumError::UnknownChecksumError(std::string name)
    : JobError("unknown checksum algorithm '" + name + "'"), name(std::move(name)) {}

namespace {
std::string ambiguityText(const std::string& name,
                          const std::vector<const ChecksumAlgorithm*>& candidates) {
    std::string text = name + " is ambiguous:";
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        text += (i == 0 ? " " : ", ") + candidateText(*candidates[i]);
    }
    return text;
}
} // namespace

// As above, the text reads both parameters before the member initialisers move them.
AmbiguousChecksumError::AmbiguousChecksumError(std::string name,
                                               std::vector<const ChecksumAlgorithm*> candidates)
    : JobError(ambiguityText(name, candidates)), name(std::move(name)),
      candidates(std::move(candidates)) {}

std::string candidateText(const ChecksumAlgorithm& algorithm) {
    std::string text = std::string(algorithm.name) + " (" + algorithm.check;
    // A row without a note shows only its check value: "CRC-16/GENIBUS (D64E)".
    if (!algorithm.note.empty()) {
        text += ", " + std::string(algorithm.note);
    }
    return text + ")";
}

} // namespace morvane::ops
