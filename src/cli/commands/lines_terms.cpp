/*
 * Turns the line options into one map, key, block and direction. The steps run in a fixed order
 * and the first fault ends them with its text.
 */
#include "cli/commands/lines_terms.h"

#include "cli/line_text.h"
#include "job/hex_text.h"

namespace morvane::cli {

std::variant<JobSpec, std::string> linesJob(const LinesTexts& texts) {
    // A key alone is enough to go on; --word, --to-chip or a range alone is not, as they change no
    // line.
    if (texts.dataBits.empty() && texts.addressBits.empty() && texts.swaps.empty() &&
        texts.wirings.empty() && texts.xorKey.empty()) {
        return std::string("lines needs the lines: --data-bits, --address-bits, --swap or "
                           "--wire (or a key with --xor)");
    }
    LineRequest request;
    request.dataLines = texts.words ? kWordDataLines : kByteDataLines;
    if (!texts.dataBits.empty()) {
        request.dataList = texts.dataBits;
    }
    if (!texts.addressBits.empty()) {
        request.addressList = texts.addressBits;
    }
    request.swaps = texts.swaps;
    request.wirings = texts.wirings;
    LinesJob job;
    // Faults in lists, swaps and wirings arrive as exceptions and leave as usage text.
    try {
        job.map = readLineMap(request);
    } catch (const LineError& e) {
        return lineFaultText(e);
    }
    if (!texts.xorKey.empty()) {
        const int digits = texts.words ? kWordKeyDigits : kByteKeyDigits;
        const auto key = parseHexArgument(texts.xorKey, digits);
        if (!key) {
            // Tells two faults apart. "1FF" without --word is good hex within 4 digits, so no
            // problem is found here and the message below says that 8 data lines take 2 digits.
            if (auto problem = named("--xor", hexNumberProblem(texts.xorKey, kWordKeyDigits))) {
                return *problem;
            }
            return "--xor: '" + texts.xorKey + "' is more than the " +
                   std::to_string(request.dataLines) + " data lines take (" +
                   std::to_string(digits) + " hex digits" +
                   (texts.words ? std::string(")") : std::string("; --word takes 4)"));
        }
        // Fits without loss: at most 4 hex digits are 16 bits.
        job.key = static_cast<std::uint16_t>(*key);
    }
    auto block = rangeFrom(texts.block);
    if (const std::string* problem = std::get_if<std::string>(&block)) {
        return *problem;
    }
    job.direction = texts.toChip ? LineDirection::ToChip : LineDirection::FromChip;
    job.verify = texts.verify;
    job.block = std::get<ByteRange>(block);
    return job;
}

} // namespace morvane::cli
