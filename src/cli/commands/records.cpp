// The record files on the command line: the options every job takes for them, and convert.

#include "cli/commands.h"
#include "cli/commands/records_terms.h"

namespace morvane::cli {
namespace {

std::string formatList(bool withAuto) {
    std::string list;
    for (const std::string& name : formatChoices(withAuto)) {
        list += (list.empty() ? "" : "|") + name;
    }
    return list;
}

CLI::Validator oneOf(std::vector<std::string> names) {
    return checkedBy(
        [names = std::move(names)](const std::string& text) { return oneOfProblem(text, names); });
}

class ConvertCommand final : public JobCommand {
  public:
    ConvertCommand()
        : JobCommand(
              {"Formats",
               "convert",
               "Write each FILE in another format: Intel HEX, S-records, TI-TXT or a binary",
               "Results: NAME.hex, NAME.s19/.s28/.s37 (by the highest address), NAME.txt or "
               "NAME.bin "
               "(or -o PATH). A record FILE is read as a flat image from its lowest address "
               "(--base "
               "chooses another), holes filled with --fill; --begin, --end and --length name "
               "addresses "
               "of it. --base places a binary FILE at an address.\n"
               "Exit codes: 0 every FILE done or skipped, 1 some FILE failed, 2 bad command line.",
               {"First address of the part to write, hex (default: the image's first)",
                "Address past the part, hex (default: the image's end)",
                "Bytes of the part from --begin, hex (not with --end)",
                "Result of the one FILE: PATH, or - for standard output (not with --out)",
                "Directory for the results, created when missing (default: each FILE's own "
                "directory)",
                "Leave existing results as they are and report them as skipped",
                "Do everything but write; print what would be, with a record FILE's address "
                "ranges",
                "Print one JSON object per result (JSON Lines), with its digests",
                "Print neither result paths, dry-run lines, skips nor progress (--json still "
                "prints)"},
               "FILE",
               "Files to convert (never written); - for standard input",
               {},
               "morvane-cli convert --to bin fw.hex    writes fw.hex.bin"}) {}

    void addOptions(CLI::App& app, CommonTexts& common, FlagNames& flags) override {
        flags.add(app, "--keep-holes", common.records.keepHoles,
                  "Records of a record FILE's data only: its holes stay holes, as srec_cat and "
                  "objcopy leave them (default: written as --fill)");
    }

    std::variant<JobSpec, std::string> build(const CommonTexts& common) const override {
        const ConvertTexts texts{common.records.to, common.range};
        if (texts.to.empty()) {
            return convertJob(texts); // its usage error: no format
        }
        if (auto problem = filesProblem(common.files, !common.output.empty())) {
            return *problem;
        }
        return convertJob(texts);
    }
};

} // namespace

void addRecordOptions(CLI::App& app, RecordTexts& texts, FlagNames& flags) {
    const auto hex = [](int digits) { return hexNumber(digits); };
    app.add_option("--from", texts.from,
                   "Format of the FILEs: " + formatList(true) +
                       " (default auto: from the content, never the name)")
        ->check(oneOf(formatChoices(true)))
        ->type_name("FMT");
    app.add_option("--to", texts.to,
                   "Format of the results: " + formatList(false) +
                       " (default: the FILE's; split's chips bin)")
        ->check(oneOf(formatChoices(false)))
        ->type_name("FMT");
    app.add_option("--hex-style", texts.style,
                   "Write records as objcopy or srec_cat does, byte for byte (default objcopy)")
        ->check(oneOf(styleChoices()))
        ->type_name("STYLE");
    app.add_option("--base", texts.base,
                   "Address of the image's first byte, hex (record FILEs: default the lowest "
                   "address; a binary: default 0)")
        ->check(hex(kAddressDigits))
        ->type_name("HEX");
    if (app.get_option_no_throw("--fill") == nullptr) {
        app.add_option("--fill", texts.fill, "Byte of the holes of a record FILE, hex (default FF)")
            ->check(hex(kHoleFillDigits))
            ->type_name("HEX");
    }
    app.add_option("--max-span", texts.maxSpan,
                   "Largest image a record FILE may make, hex bytes (default 10000000, 256 MiB)")
        ->check(hex(kSpanDigits))
        ->type_name("HEX");
    app.add_option("--overlap", texts.overlap,
                   "A byte given twice with two values: error (default) or last (the later wins)")
        ->check(oneOf(overlapChoices()))
        ->type_name("RULE");
    flags.add(app, "--ignore-checksums", texts.ignoreChecksums,
              "Read records whose checksum is wrong");
    flags.add(app, "--allow-truncated", texts.allowTruncated,
              "Read a record FILE without its end-of-file record");
    app.add_option("--record-bytes", texts.recordBytes,
                   "Data bytes per record written, decimal (default: the style's, 16 or 32)")
        ->check(checkedBy([](const std::string& text) { return smallDecimalProblem(text); }))
        ->type_name("N");
    app.add_option("--address-bytes", texts.addressBytes,
                   "Address bytes of records written: 2, 3 or 4 (Intel: none, 02 or 04 records; "
                   "S-records: S1, S2 or S3; default: as the style and the highest address say)")
        ->check(oneOf(addressBytesChoices()))
        ->type_name("N");
    app.add_option("--start", texts.start,
                   "Start address written, hex (default: the record FILE's own)")
        ->check(hex(kAddressDigits))
        ->type_name("HEX");
    flags.add(app, "--no-start", texts.noStart, "Write no start address");
    app.add_option("--header", texts.header,
                   "S0 header text of S-records ('' leaves S0 out; default: objcopy style the "
                   "result's name)")
        ->type_name("TEXT");
    app.add_option("--eol", texts.eol,
                   "Line ends of records written: crlf or lf (default: the "
                   "style's, objcopy crlf, srec_cat lf)")
        ->check(oneOf(eolChoices()))
        ->type_name("EOL");
}

void hideRecordOutputOptions(CLI::App& app) {
    for (const char* name : {"--to", "--hex-style", "--record-bytes", "--address-bytes", "--start",
                             "--no-start", "--header", "--eol"}) {
        app.get_option(name)->group("");
    }
}

JobCommands recordCommands() {
    JobCommands commands;
    commands.push_back(std::make_unique<ConvertCommand>());
    return commands;
}

} // namespace morvane::cli
