/*
 * Turns the texts of compare and verify into job values. Both functions read the range first, then
 * check the number of FILEs, and return the first problem as text.
 */
#include "cli/commands/compare_terms.h"

namespace morvane::cli {

std::variant<JobSpec, std::string> compareJob(const CompareTexts& texts, std::size_t files) {
    auto part = rangeFrom(texts.part);
    if (const std::string* problem = std::get_if<std::string>(&part)) {
        return *problem;
    }
    if (texts.reads) {
        // Without a GOOD every FILE is a READ, so this mode has its own minimum and message.
        if (files < kMinReads) {
            return std::string("compare --reads needs two READs or more of one chip");
        }
        return ReadsJob{std::get<ByteRange>(part)};
    }
    if (files < kMinCompareSources) {
        return std::string("compare needs GOOD and at least one OTHER (or --reads READ READ...)");
    }
    return CompareJob{std::get<ByteRange>(part)};
}

std::variant<JobSpec, std::string> verifyJob(const VerifyTexts& texts, std::size_t files) {
    auto part = rangeFrom(texts.part);
    if (const std::string* problem = std::get_if<std::string>(&part)) {
        return *problem;
    }
    // An exact count, where compare has only a minimum: a third FILE is an error.
    if (files != kVerifySources) {
        return std::string("verify takes two FILEs: IMAGE (the buffer burnt) and READBACK (the "
                           "chip read after)");
    }
    return VerifyJob{texts.canProgram, std::get<ByteRange>(part)};
}

} // namespace morvane::cli
