#include "cli/commands/patch_terms.h"

#include "cli/validators.h"
#include "job/file_name.h"

#include <algorithm>
#include <cctype>

namespace morvane::cli {

namespace {

constexpr int kCrcDigits = 8;
constexpr std::size_t kMiB = std::size_t{1} << 20;

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// "ips" of "out/hack.IPS"; empty when the name has no extension.
std::string extensionOf(const std::string& path) {
    return lower(std::string(nameExtension(path.substr(path.find_last_of("/\\") + 1))));
}

std::variant<JobSpec, std::string> applyJob(const PatchTexts& texts,
                                            const std::vector<std::string>& files) {
    if (!texts.format.empty() || texts.linear || texts.best || !texts.metadata.empty()) {
        return std::string("--format, --linear, --best and --meta are patch create's");
    }
    PatchApplyJob job;
    const std::size_t given = files.size() - 1;
    if (texts.chips.empty()) {
        if (given < 2) {
            return std::string("patch apply needs a PATCH and the ROM (PATCH... ROM)");
        }
        job.patches = given - 1;
    } else {
        if (given < 1) {
            return std::string("patch apply --chips needs a PATCH before the chips");
        }
        if (texts.chips.size() < kMinWays || texts.chips.size() > kMaxWays) {
            return "--chips takes " + std::to_string(kMinWays) + " to " + std::to_string(kMaxWays) +
                   " CHIPs, in bus order";
        }
        if (texts.output == "-") {
            return std::string("-o - writes one file; --chips writes a file per chip, named after "
                               "-o OUT or the PATCH");
        }
        job.patches = given;
        job.chips = texts.chips.size();
        if (!texts.width.empty()) {
            if (auto problem = named("--width", chipWidthProblem(texts.width))) {
                return *problem;
            }
            job.chipWidth = static_cast<std::size_t>(std::stoul(texts.width));
        }
    }
    if (texts.chips.empty() && !texts.width.empty()) {
        return std::string("--width goes with --chips");
    }
    if (!texts.expectCrc.empty()) {
        if (auto problem = named("--expect-crc", hexNumberProblem(texts.expectCrc, kCrcDigits))) {
            return *problem;
        }
        job.expectCrc = static_cast<std::uint32_t>(*hexOrNothing(texts.expectCrc, kCrcDigits));
    }
    if (!texts.maxWindow.empty()) {
        if (auto problem =
                named("--max-window", decimalInProblem(texts.maxWindow, 1, kMaxWindowMiB))) {
            return *problem;
        }
        job.maxWindowBytes = std::stoull(texts.maxWindow) * kMiB;
    }
    if (texts.keepLayout && texts.noRepair) {
        return std::string("--keep-layout puts back a repaired layout; --no-repair leaves none");
    }
    job.repair = !texts.noRepair;
    job.keepLayout = texts.keepLayout;
    job.reverse = texts.reverse;
    job.undo = texts.undo;
    job.overlap = texts.overlap == "last" ? PatchOverlap::Last : PatchOverlap::Refuse;
    return job;
}

std::variant<JobSpec, std::string> createJob(const PatchTexts& texts,
                                             const std::vector<std::string>& files) {
    if (!texts.expectCrc.empty() || texts.keepLayout || texts.noRepair || texts.reverse ||
        texts.undo || !texts.chips.empty() || !texts.width.empty() || !texts.maxWindow.empty()) {
        return std::string("--expect-crc, --keep-layout, --no-repair, --reverse, --undo, --chips, "
                           "--width and --max-window are patch apply's");
    }
    if (files.size() != 3) {
        return std::string("patch create takes ORIGINAL and MODIFIED");
    }
    if (texts.linear && texts.best) {
        return std::string("--linear and --best exclude each other");
    }
    PatchCreateJob job;
    std::string format = lower(texts.format);
    if (format.empty()) {
        const std::string extension = extensionOf(texts.output);
        format = extension == "ips" || extension == "ups" ? extension : "bps";
    }
    if (format == "ips") {
        job.kind = PatchKind::Ips;
    } else if (format == "ips32") {
        job.kind = PatchKind::Ips32;
    } else if (format == "ups") {
        job.kind = PatchKind::Ups;
    } else if (format == "bps") {
        job.kind = PatchKind::Bps;
    } else {
        return "--format: must be ips, ips32, ups or bps, not '" + texts.format + "'";
    }
    if ((texts.linear || texts.best || !texts.metadata.empty()) && job.kind != PatchKind::Bps) {
        return std::string("--linear, --best and --meta are for BPS patches");
    }
    job.search = texts.linear ? PatchSearch::Linear
                 : texts.best ? PatchSearch::Best
                              : PatchSearch::Delta;
    job.metadata = texts.metadata;
    return job;
}

} // namespace

std::variant<JobSpec, std::string> patchJob(const PatchTexts& texts,
                                            const std::vector<std::string>& files) {
    if (files.empty() || (files.front() != kPatchApply && files.front() != kPatchCreate)) {
        return std::string("patch apply PATCH... ROM, or patch create ORIGINAL MODIFIED");
    }
    if (std::count(files.begin(), files.end(), "-") +
            std::count(texts.chips.begin(), texts.chips.end(), "-") >
        1) {
        return std::string("- (standard input) can be only one FILE");
    }
    return files.front() == kPatchApply ? applyJob(texts, files) : createJob(texts, files);
}

std::vector<std::string> patchSources(const PatchTexts& texts,
                                      const std::vector<std::string>& files) {
    std::vector<std::string> sources;
    if (!files.empty()) {
        sources.assign(files.begin() + 1, files.end());
    }
    sources.insert(sources.end(), texts.chips.begin(), texts.chips.end());
    return sources;
}

} // namespace morvane::cli
