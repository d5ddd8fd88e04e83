/*
 * Turns the typed texts of the three checksum jobs into job values, or into the text of the first
 * usage error found. Each function checks its texts in a fixed order and fills the job only once
 * all have passed, so no half-filled job gets out. Nothing is shared between calls, and the FILEs
 * and outputs are left to the caller.
 */
#include "cli/commands/checksums_terms.h"

#include "cli/checksum_text.h"

namespace morvane::cli {
std::variant<JobSpec, std::string> sumJob(const SumTexts& texts) {
    const auto algorithms = checksumList(texts.algo.empty() ? kDefaultSums : texts.algo);
    if (const std::string* error = std::get_if<std::string>(&algorithms)) {
        return *error;
    }
    auto part = rangeFrom(texts.part);
    if (const std::string* problem = std::get_if<std::string>(&part)) {
        return *problem;
    }
    SumJob job;
    job.algorithms = std::get<std::vector<std::string>>(algorithms);
    job.part = std::get<ByteRange>(part);
    return job;
}

std::variant<JobSpec, std::string> stampJob(const StampTexts& texts) {
    if (texts.algo.empty()) {
        return std::string("stamp needs --algo NAME (sum --algo list names them)");
    }
    // With the test below, exactly one of --at and --append must be given.
    if (texts.at.empty() && !texts.append) {
        return std::string("stamp needs --at HEX (the field's offset) or --append");
    }
    if (!texts.at.empty()) {
        if (texts.append) {
            return std::string("--at excludes --append");
        }
        if (auto problem = named("--at", hexNumberProblem(texts.at, kOffsetDigits))) {
            return *problem;
        }
    }
    if (texts.littleEndian && texts.bigEndian) {
        return std::string("--le excludes --be");
    }
    // True when just one of the two is present: --balance with no target compares true with false
    // and is refused, while --balance with target 00 compares true with true and passes.
    if (texts.balance != !texts.target.empty()) {
        return std::string("--balance and --target go together");
    }
    if (!texts.target.empty()) {
        if (auto problem = named("--target", hexNumberProblem(texts.target, kTargetDigits))) {
            return *problem;
        }
    }
    const auto algorithm = checksumList(texts.algo);
    if (const std::string* error = std::get_if<std::string>(&algorithm)) {
        return *error;
    }
    const auto& names = std::get<std::vector<std::string>>(algorithm);
    // "crc32,md5" yields two names and is refused; past this line front() has its one element.
    if (names.size() != 1) {
        return std::string("stamp writes one algorithm's value, not a list");
    }
    auto part = rangeFrom(texts.part);
    if (const std::string* problem = std::get_if<std::string>(&part)) {
        return *problem;
    }
    StampJob job;
    job.algorithm = names.front();
    // The job has no append flag set here: an empty --at becomes no offset, which stands for
    // appending.
    job.at = hexOrNothing(texts.at, kOffsetDigits);
    job.littleEndian = texts.littleEndian;
    job.part = std::get<ByteRange>(part);
    // Kept apart from the range itself, so that a range typed out can be told from the default
    // one.
    job.partGiven = texts.part.given();
    job.balanceTarget = hexOrNothing(texts.target, kTargetDigits);
    return job;
}

std::variant<JobSpec, std::string> fixsumJob(const FixsumTexts& texts) {
    if (const auto problem = systemProblem(texts.system)) {
        return *problem;
    }
    return FixsumJob{texts.system, texts.check};
}

} // namespace morvane::cli
