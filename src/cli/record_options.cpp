#include "cli/record_options.h"

#include "job/hex_text.h"

#include <algorithm>

namespace morvane::cli {
namespace {

constexpr int kAddressDigits = 8;
constexpr int kSpanDigits = 16;
constexpr int kFillDigits = 2;

std::string formatList(bool withAuto) {
    std::string list = withAuto ? "auto" : "";
    for (const FormatName& entry : formatNames()) {
        list += (list.empty() ? "" : "|") + std::string(entry.name);
    }
    return list;
}

CLI::Validator oneOf(std::vector<std::string> names) {
    return CLI::Validator(
        [names](std::string& text) -> std::string {
            if (std::find(names.begin(), names.end(), text) != names.end()) {
                return {};
            }
            std::string list;
            for (const std::string& name : names) {
                list += (list.empty() ? "" : ", ") + name;
            }
            return "must be one of " + list + ", not '" + text + "'";
        },
        "");
}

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

std::optional<std::uint64_t> hexOf(const std::string& text, int digits) {
    return text.empty() ? std::nullopt : parseHexArgument(text, digits);
}

CLI::Validator hexIn(int digits) {
    return CLI::Validator(
        [digits](std::string& text) -> std::string {
            return parseHexArgument(text, digits)
                       ? std::string()
                       : "must be 1 to " + std::to_string(digits) +
                             " hex digits, 0x optional, not '" + text + "'";
        },
        "");
}

CLI::Validator decimal() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            const bool plain =
                !text.empty() && text.size() <= 3 &&
                std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
            return plain ? std::string() : "must be a decimal number, not '" + text + "'";
        },
        "");
}

} // namespace

void addRecordOptions(CLI::App& app, RecordTyped& typed, const AddFlag& addFlag) {
    app.add_option("--from", typed.from,
                   "Format of the FILEs: " + formatList(true) +
                       " (default auto: from the content, never the name)")
        ->check(oneOf(formatChoices(true)))
        ->type_name("FMT");
    app.add_option("--to", typed.to,
                   "Format of the results: " + formatList(false) +
                       " (default: the FILE's; split's chips bin)")
        ->check(oneOf(formatChoices(false)))
        ->type_name("FMT");
    app.add_option("--hex-style", typed.style,
                   "Write records as objcopy or srec_cat does, byte for byte (default objcopy)")
        ->check(oneOf({"objcopy", "srec_cat"}))
        ->type_name("STYLE");
    app.add_option("--base", typed.base,
                   "Address of the image's first byte, hex (record FILEs: default the lowest "
                   "address; a binary: default 0)")
        ->check(hexIn(kAddressDigits))
        ->type_name("HEX");
    if (app.get_option_no_throw("--fill") == nullptr) {
        app.add_option("--fill", typed.fill, "Byte of the holes of a record FILE, hex (default FF)")
            ->check(hexIn(kFillDigits))
            ->type_name("HEX");
    }
    app.add_option("--max-span", typed.maxSpan,
                   "Largest image a record FILE may make, hex bytes (default 10000000, 256 MiB)")
        ->check(hexIn(kSpanDigits))
        ->type_name("HEX");
    app.add_option("--overlap", typed.overlap,
                   "A byte given twice with two values: error (default) or last (the later wins)")
        ->check(oneOf({"error", "last"}))
        ->type_name("RULE");
    addFlag(app, "--ignore-checksums", typed.ignoreChecksums,
            "Read records whose checksum is wrong");
    addFlag(app, "--allow-truncated", typed.allowTruncated,
            "Read a record FILE without its end-of-file record");
    app.add_option("--record-bytes", typed.recordBytes,
                   "Data bytes per record written, decimal (default: the style's, 16 or 32)")
        ->check(decimal())
        ->type_name("N");
    app.add_option("--address-bytes", typed.addressBytes,
                   "Address bytes of records written: 2, 3 or 4 (Intel: none, 02 or 04 records; "
                   "S-records: S1, S2 or S3; default: as the style and the highest address say)")
        ->check(oneOf({"2", "3", "4"}))
        ->type_name("N");
    app.add_option("--start", typed.start,
                   "Start address written, hex (default: the record FILE's own)")
        ->check(hexIn(kAddressDigits))
        ->type_name("HEX");
    addFlag(app, "--no-start", typed.noStart, "Write no start address");
    app.add_option("--header", typed.header,
                   "S0 header text of S-records ('' leaves S0 out; default: objcopy style the "
                   "result's name)")
        ->type_name("TEXT");
    app.add_option("--eol", typed.eol,
                   "Line ends of records written: crlf or lf (default: the "
                   "style's, objcopy crlf, srec_cat lf)")
        ->check(oneOf({"crlf", "lf"}))
        ->type_name("EOL");
}

std::variant<run::RecordChoices, std::string> recordChoices(const RecordTyped& typed) {
    run::RecordChoices choices;
    if (!typed.from.empty() && typed.from != "auto") {
        choices.from = formatFromName(typed.from);
    }
    if (!typed.to.empty()) {
        choices.to = formatFromName(typed.to);
    }
    choices.read.ignoreChecksums = typed.ignoreChecksums;
    choices.read.allowTruncated = typed.allowTruncated;
    choices.layout.base = hexOf(typed.base, kAddressDigits);
    choices.layout.fill =
        static_cast<std::uint8_t>(hexOf(typed.fill, kFillDigits).value_or(ops::kDefaultFill));
    if (const auto span = hexOf(typed.maxSpan, kSpanDigits)) {
        choices.layout.maxSpan = *span;
    }
    choices.layout.overlap =
        typed.overlap == "last" ? ops::OverlapRule::LastWins : ops::OverlapRule::Refuse;
    ops::HexWriteChoices& write = choices.write;
    write.style = typed.style == "srec_cat" ? ops::HexStyle::SrecCat : ops::HexStyle::Objcopy;
    if (!typed.recordBytes.empty()) {
        write.recordBytes = static_cast<unsigned>(std::stoul(typed.recordBytes));
    }
    if (!typed.addressBytes.empty()) {
        write.addressBytes = static_cast<unsigned>(std::stoul(typed.addressBytes));
    }
    if (const auto start = hexOf(typed.start, kAddressDigits)) {
        write.start = static_cast<std::uint32_t>(*start);
    }
    if (write.start && typed.noStart) {
        return std::string("--start and --no-start exclude each other");
    }
    write.noStart = typed.noStart;
    write.header = typed.header;
    if (!typed.eol.empty()) {
        write.eol = typed.eol == "lf" ? ops::LineEnd::Lf : ops::LineEnd::CrLf;
    }
    return choices;
}

} // namespace morvane::cli
