/*
 * Names the results of each job and answers questions about a JobSpec whose job is known only at
 * run time. The JobSpec functions visit the variant and pass the struct inside to the overload for
 * its type, most of which are inline in the header. Patch and bank jobs that write chips borrow
 * split's names through a temporary SplitJob.
 */
#include "job/job_value.h"

#include "job/job_code.h"

namespace morvane {
namespace {

constexpr std::size_t kPairWays = 2;

} // namespace

std::size_t resultCount(const JobSpec& job) {
    return std::visit([](const auto& j) { return resultCount(j); }, job);
}

std::string resultExtension(const WordJob& job, std::size_t) {
    return jobCodeText(job.code);
}

std::string resultExtension(const SplitJob& job, std::size_t index) {
    // Only two chips one byte wide are even and odd: chip 0 holds the bytes at even offsets. Two
    // chips of width 2 are "0" and "1".
    if (job.ways == kPairWays && job.width == 1) {
        return index == 0 ? "even" : "odd";
    }
    return std::to_string(index);
}

// Interleave's one result is always named by the caller (-o): this name is never given.
std::string resultExtension(const InterleaveJob&, std::size_t) {
    return "image";
}

std::string resultExtension(const ConvertJob& job, std::size_t) {
    return std::string(formatExtension(job.to, job.lastAddress));
}

std::string resultExtension(const FitJob&, std::size_t) {
    return "fit";
}

std::string resultExtension(const LinesJob&, std::size_t) {
    return "lin";
}

// sum writes no result.
std::string resultExtension(const SumJob&, std::size_t) {
    return "sum";
}

std::string resultExtension(const StampJob&, std::size_t) {
    return "stm";
}

std::string resultExtension(const FixsumJob&, std::size_t) {
    return "fix";
}

std::string resultExtension(const GuessJob&, std::size_t) {
    return "gss";
}

std::string resultExtension(const PatchApplyJob& job, std::size_t index) {
    // The names depend on the chip count and width alone, so the image range is left empty.
    if (job.chips > 0) {
        return resultExtension(SplitJob{job.chips, job.chipWidth, {}}, index);
    }
    return "bin";
}

std::string resultExtension(const PatchCreateJob& job, std::size_t) {
    switch (job.kind) {
    case PatchKind::Ips:
    // Both IPS kinds share one extension, so the name does not tell them apart.
    case PatchKind::Ips32:
        return "ips";
    case PatchKind::Ups:
        return "ups";
    case PatchKind::Bps:
        break;
    }
    return "bps";
}
std::string resultExtension(const BankJob& job, std::size_t index) {
    // Chips are asked about before chunks, in the same order as in resultCount, so that the names
    // match the number of results. With ways 0, a 1 MiB chip in 512 KiB chunks gives "chunk0" and
    // "chunk1".
    if (job.ways != 0) {
        return resultExtension(SplitJob{job.ways, job.width, {}}, index);
    }
    return job.chunk != 0 ? "chunk" + std::to_string(index) : "bank";
}

std::string resultExtension(const BankSplitJob&, std::size_t index) {
    return "bank" + std::to_string(index);
}
// compare and verify write no result.
std::string resultExtension(const CompareJob&, std::size_t) {
    return "cmp";
}

std::string resultExtension(const ReadsJob&, std::size_t) {
    return "maj";
}

std::string resultExtension(const VerifyJob&, std::size_t) {
    return "vfy";
}

std::string resultExtension(const IdentifyJob&, std::size_t) {
    return "idf";
}

std::string resultExtension(const JobSpec& job, std::size_t index) {
    // Each struct in the variant needs an overload of its own: without one it would convert back
    // to a JobSpec and this function would call itself without end.
    return std::visit([index](const auto& j) { return resultExtension(j, index); }, job);
}

bool takesAllSources(const JobSpec& job) {
    return std::visit([](const auto& j) { return takesAllSources(j); }, job);
}

bool readsOnceInOrder(const JobSpec& job) {
    return std::visit([](const auto& j) { return readsOnceInOrder(j); }, job);
}

ImageFormat resultFormat(const JobSpec& job, ImageFormat source) {
    // The source's format is handed to every overload; those with a fixed format, or one of their
    // own as in convert, ignore it.
    return std::visit([source](const auto& j) { return resultFormat(j, source); }, job);
}

std::optional<ByteRange> resultPart(const JobSpec& job) {
    return std::visit([](const auto& j) { return resultPart(j); }, job);
}

} // namespace morvane
