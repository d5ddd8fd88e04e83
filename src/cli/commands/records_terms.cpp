#include "cli/commands/records_terms.h"

#include "job/hex_text.h"

namespace morvane::cli {
namespace {

// Each text checked by its option's rule; the first problem, or nothing.
std::optional<std::string> textsProblem(const RecordTexts& texts) {
    struct Check {
        const char* option;
        const std::string* text;
        std::string (*problem)(std::string_view text);
    };
    const Check checks[] = {
        {"--from", &texts.from,
         [](std::string_view t) { return oneOfProblem(t, formatChoices(true)); }},
        {"--to", &texts.to,
         [](std::string_view t) { return oneOfProblem(t, formatChoices(false)); }},
        {"--hex-style", &texts.style,
         [](std::string_view t) { return oneOfProblem(t, styleChoices()); }},
        {"--base", &texts.base,
         [](std::string_view t) { return hexNumberProblem(t, kAddressDigits); }},
        {"--fill", &texts.fill,
         [](std::string_view t) { return hexNumberProblem(t, kHoleFillDigits); }},
        {"--max-span", &texts.maxSpan,
         [](std::string_view t) { return hexNumberProblem(t, kSpanDigits); }},
        {"--overlap", &texts.overlap,
         [](std::string_view t) { return oneOfProblem(t, overlapChoices()); }},
        {"--record-bytes", &texts.recordBytes, smallDecimalProblem},
        {"--address-bytes", &texts.addressBytes,
         [](std::string_view t) { return oneOfProblem(t, addressBytesChoices()); }},
        {"--start", &texts.start,
         [](std::string_view t) { return hexNumberProblem(t, kAddressDigits); }},
        {"--eol", &texts.eol, [](std::string_view t) { return oneOfProblem(t, eolChoices()); }},
    };
    for (const Check& check : checks) {
        if (!check.text->empty()) {
            if (auto problem = named(check.option, check.problem(*check.text))) {
                return problem;
            }
        }
    }
    return std::nullopt;
}

} // namespace

std::vector<std::string> formatChoices(bool withAuto) {
    std::vector<std::string> names;
    if (withAuto) {
        names.emplace_back("auto");
    }
    for (const FormatName& entry : formatNames()) {
        names.emplace_back(entry.name);
    }
    return names;
}

std::vector<std::string> styleChoices() {
    return {"objcopy", "srec_cat"};
}

std::vector<std::string> overlapChoices() {
    return {"error", "last"};
}

std::vector<std::string> addressBytesChoices() {
    return {"2", "3", "4"};
}

std::vector<std::string> eolChoices() {
    return {"crlf", "lf"};
}

std::variant<run::RecordChoices, std::string> recordChoices(const RecordTexts& texts) {
    if (auto problem = textsProblem(texts)) {
        return *problem;
    }
    run::RecordChoices choices;
    if (!texts.from.empty() && texts.from != "auto") {
        choices.from = formatFromName(texts.from);
    }
    if (!texts.to.empty()) {
        choices.to = formatFromName(texts.to);
    }
    choices.read.ignoreChecksums = texts.ignoreChecksums;
    choices.read.allowTruncated = texts.allowTruncated;
    choices.layout.base = hexOrNothing(texts.base, kAddressDigits);
    choices.layout.fill = static_cast<std::uint8_t>(
        hexOrNothing(texts.fill, kHoleFillDigits).value_or(ops::kDefaultFill));
    if (const auto span = hexOrNothing(texts.maxSpan, kSpanDigits)) {
        choices.layout.maxSpan = *span;
    }
    choices.layout.overlap =
        texts.overlap == "last" ? ops::OverlapRule::LastWins : ops::OverlapRule::Refuse;
    ops::HexWriteChoices& write = choices.write;
    write.style = texts.style == "srec_cat" ? ops::HexStyle::SrecCat : ops::HexStyle::Objcopy;
    if (!texts.recordBytes.empty()) {
        write.recordBytes = static_cast<unsigned>(std::stoul(texts.recordBytes));
    }
    if (!texts.addressBytes.empty()) {
        write.addressBytes = static_cast<unsigned>(std::stoul(texts.addressBytes));
    }
    if (const auto start = hexOrNothing(texts.start, kAddressDigits)) {
        write.start = static_cast<std::uint32_t>(*start);
    }
    if (write.start && texts.noStart) {
        return std::string("--start and --no-start exclude each other");
    }
    write.noStart = texts.noStart;
    write.header = texts.header;
    if (!texts.eol.empty()) {
        write.eol = texts.eol == "lf" ? ops::LineEnd::Lf : ops::LineEnd::CrLf;
    }
    if (texts.keepHoles && choices.to == ImageFormat::Binary) {
        return std::string("--keep-holes writes records of a record FILE's data only; a binary "
                           "(--to bin) holds every byte");
    }
    choices.keepHoles = texts.keepHoles;
    return choices;
}

std::variant<JobSpec, std::string> convertJob(const ConvertTexts& texts) {
    if (texts.to.empty()) {
        return std::string("convert needs --to FMT (bin, ihex, srec or titxt)");
    }
    if (auto problem = named("--to", oneOfProblem(texts.to, formatChoices(false)))) {
        return *problem;
    }
    auto image = rangeFrom(texts.image);
    if (const std::string* problem = std::get_if<std::string>(&image)) {
        return *problem;
    }
    ConvertJob job;
    job.to = formatFromName(texts.to).value_or(ImageFormat::Binary);
    job.image = std::get<ByteRange>(image);
    return job;
}

} // namespace morvane::cli
