// The XML DAT reader: expat's callbacks walk a small state of where in the document they are,
// and hand each set and ROM to the sink as soon as its element has been read.
#include "ops/identify/xml_dat.h"

#include <expat.h>

#include <algorithm>
#include <new>
#include <string_view>
#include <vector>

namespace morvane::ops::identify {
namespace {

// Text gathered for an element (a description, a header's name) is cut here: DATs keep such
// texts short, and a document with a huge one must not grow the reader.
constexpr std::size_t kMaxText = 4096;
// expat takes lengths as int.
constexpr std::size_t kMaxFeed = std::size_t{1} << 30;

std::string_view attribute(const XML_Char** attributes, std::string_view name) {
    for (const XML_Char** pair = attributes; pair[0] != nullptr; pair += 2) {
        if (name == pair[0]) {
            return pair[1];
        }
    }
    return {};
}

bool hasAttribute(const XML_Char** attributes, std::string_view name) {
    for (const XML_Char** pair = attributes; pair[0] != nullptr; pair += 2) {
        if (name == pair[0]) {
            return true;
        }
    }
    return false;
}

// The text fields collected from child elements.
enum class TextField : std::uint8_t {
    None,
    HeaderName,
    HeaderVersion,
    SetDescription,
    DetectorName
};

SkipOffset skipOffset(std::string_view text, bool* ok) {
    SkipOffset offset;
    if (text.empty()) {
        return offset;
    }
    if (text == "EOF" || text == "eof") {
        offset.fromEnd = true;
        return offset;
    }
    if (text.front() == '-') {
        offset.fromEnd = true;
        text.remove_prefix(1);
    }
    const std::optional<std::uint64_t> value = parseHex(text);
    if (!value) {
        *ok = false;
        return offset;
    }
    offset.bytes = *value;
    return offset;
}

// "<name>" and what follows, for a fault's reason.
std::string element(std::string_view name, std::string_view rest) {
    std::string text = "<";
    text.append(name);
    text += '>';
    text.append(rest);
    return text;
}

bool hexBytes(std::string_view text, std::vector<std::uint8_t>& into) {
    if (text.size() % 2 != 0) {
        return false;
    }
    into.resize(text.size() / 2);
    return parseDigest(text, into);
}

} // namespace

struct XmlDatReader::State {
    DatSink& sink;
    std::string source;
    XML_Parser parser = nullptr;
    std::vector<std::string> path; // the open elements' names
    DatHeader header;
    bool headerGiven = false;
    DatFormat format = DatFormat::Logiqx;
    std::string listName; // a software list's name, the prefix of its sets
    SetRecord set;
    bool inSet = false;
    bool setGiven = false;
    std::string area; // the software list's data area, the listxml ROM's region
    Detector detector;
    TextField field = TextField::None;
    std::string text;
    std::string failure; // a fault found in a callback, raised after XML_Parse returns

    State(DatSink& sink_, std::string source_) : sink(sink_), source(std::move(source_)) {}

    std::uint64_t line() const { return XML_GetCurrentLineNumber(parser); }

    void fail(std::string reason) {
        if (failure.empty()) {
            failure = std::move(reason);
        }
        XML_StopParser(parser, XML_FALSE);
    }

    void giveHeader() {
        if (!headerGiven) {
            headerGiven = true;
            header.format = format;
            sink.header(header);
        }
    }

    void giveSet() {
        if (inSet && !setGiven) {
            giveHeader();
            setGiven = true;
            sink.set(set);
        }
    }

    void start(std::string_view name, const XML_Char** attributes) {
        const std::size_t depth = path.size();
        path.emplace_back(name);
        if (depth == 0) {
            startRoot(name, attributes);
            return;
        }
        if (format == DatFormat::Skipper) {
            startDetectorPart(name, attributes, depth);
            return;
        }
        if (depth == 1) {
            if (name == "header" && format == DatFormat::Logiqx) {
                return;
            }
            if (name == "game" || name == "machine" || name == "software" || name == "resource") {
                set = SetRecord{};
                set.name = std::string(attribute(attributes, "name"));
                if (format == DatFormat::SoftwareList) {
                    set.name = listName + ":" + set.name;
                }
                set.cloneOf = std::string(attribute(attributes, "cloneof"));
                inSet = true;
                setGiven = false;
            }
            return;
        }
        if (path[1] == "header") {
            if (depth == 2 && name == "name") {
                field = TextField::HeaderName;
                text.clear();
            } else if (depth == 2 && name == "version") {
                field = TextField::HeaderVersion;
                text.clear();
            } else if (name == "clrmamepro") {
                header.skipper = std::string(attribute(attributes, "header"));
            }
            return;
        }
        if (!inSet) {
            return;
        }
        if (depth == 2 && name == "description") {
            field = TextField::SetDescription;
            text.clear();
        } else if (name == "dataarea") {
            area = std::string(attribute(attributes, "name"));
        } else if (name == "rom") {
            startRom(attributes);
        }
    }

    void startRoot(std::string_view name, const XML_Char** attributes) {
        if (name == "datafile") {
            format = DatFormat::Logiqx;
        } else if (name == "mame") {
            format = DatFormat::MameListXml;
            header.name = "MAME";
            header.version = std::string(attribute(attributes, "build"));
            giveHeader();
        } else if (name == "softwarelist") {
            format = DatFormat::SoftwareList;
            listName = std::string(attribute(attributes, "name"));
            const std::string_view description = attribute(attributes, "description");
            header.name = description.empty() ? listName : std::string(description);
            giveHeader();
        } else if (name == "detector") {
            format = DatFormat::Skipper;
        } else {
            fail(element(name,
                         " is not the start of a DAT (datafile, mame, softwarelist or detector)"));
        }
    }

    void startRom(const XML_Char** attributes) {
        RomRecord rom;
        rom.name = std::string(attribute(attributes, "name"));
        const std::string_view loadflag = attribute(attributes, "loadflag");
        rom.loadFlag = loadFlagFromName(loadflag);
        if (rom.name.empty() || rom.loadFlag == LoadFlag::Other) {
            return; // a software list's continue, fill or reload: no chip of its own
        }
        const std::string_view status = attribute(attributes, "status");
        if (status == "baddump") {
            rom.status = RomStatus::BadDump;
        } else if (status == "nodump") {
            rom.status = RomStatus::NoDump;
        } else if (status == "verified") {
            rom.status = RomStatus::Verified;
        }
        const std::string_view size = attribute(attributes, "size");
        if (!size.empty() && size != "-") {
            rom.size = parseSize(size);
            if (!rom.size) {
                warn("ROM " + rom.name + ": size \"" + std::string(size) + "\" is not a number");
                return;
            }
        }
        const std::string_view crc = attribute(attributes, "crc");
        if (!crc.empty()) {
            const std::optional<std::uint64_t> value = parseHex(crc, 8);
            if (!value) {
                warn("ROM " + rom.name + ": crc \"" + std::string(crc) + "\" is not 8 hex digits");
                return;
            }
            rom.crc = static_cast<std::uint32_t>(*value);
        }
        const std::string_view sha1 = attribute(attributes, "sha1");
        if (!sha1.empty()) {
            Sha1Digest digest{};
            if (parseDigest(sha1, digest)) {
                rom.sha1 = digest;
            } else {
                warn("ROM " + rom.name + ": sha1 is not 40 hex digits; matched by CRC-32 alone");
            }
        }
        const std::string_view md5 = attribute(attributes, "md5");
        if (!md5.empty()) {
            Md5Digest digest{};
            if (parseDigest(md5, digest)) {
                rom.md5 = digest;
            }
        }
        if (hasAttribute(attributes, "region")) {
            rom.region = std::string(attribute(attributes, "region"));
        } else {
            rom.region = area;
        }
        const std::string_view offset = attribute(attributes, "offset");
        if (!offset.empty()) {
            // listxml writes offsets as bare hex, software lists in decimal or 0x hex.
            rom.offset = format == DatFormat::MameListXml ? parseHex(offset) : parseSize(offset);
        }
        const std::string_view headerBytes = attribute(attributes, "header");
        if (!headerBytes.empty()) {
            std::string digits;
            for (const char c : headerBytes) {
                if (c != ' ') {
                    digits += c;
                }
            }
            if (!hexBytes(digits, rom.header)) {
                rom.header.clear();
            }
        }
        giveSet();
        sink.rom(rom);
    }

    void startDetectorPart(std::string_view name, const XML_Char** attributes, std::size_t depth) {
        if (depth == 1 && name == "name") {
            field = TextField::DetectorName;
            text.clear();
            return;
        }
        bool ok = true;
        if (depth == 1 && name == "rule") {
            SkipRule rule;
            rule.start = skipOffset(attribute(attributes, "start_offset"), &ok);
            if (hasAttribute(attributes, "end_offset")) {
                rule.end = skipOffset(attribute(attributes, "end_offset"), &ok);
            }
            const std::string_view operation = attribute(attributes, "operation");
            if (operation == "bitswap") {
                rule.operation = SkipOperation::Bitswap;
            } else if (operation == "byteswap") {
                rule.operation = SkipOperation::Byteswap;
            } else if (operation == "wordswap") {
                rule.operation = SkipOperation::Wordswap;
            } else if (!operation.empty() && operation != "none") {
                ok = false;
            }
            detector.rules.push_back(std::move(rule));
        } else if (depth == 2 && path[1] == "rule" && !detector.rules.empty()) {
            SkipTest test;
            if (name == "data") {
                test.kind = SkipTest::Kind::Data;
            } else if (name == "or") {
                test.kind = SkipTest::Kind::Or;
            } else if (name == "xor") {
                test.kind = SkipTest::Kind::Xor;
            } else if (name == "and") {
                test.kind = SkipTest::Kind::And;
            } else if (name == "file") {
                test.kind = SkipTest::Kind::File;
            } else {
                fail(element(name, " is no test of a header rule"));
                return;
            }
            test.offset = skipOffset(attribute(attributes, "offset"), &ok);
            test.result = attribute(attributes, "result") != "false";
            if (test.kind == SkipTest::Kind::File) {
                const std::string_view size = attribute(attributes, "size");
                if (size == "PO2" || size == "po2") {
                    test.powerOfTwo = true;
                } else if (const std::optional<std::uint64_t> value = parseHex(size)) {
                    test.size = *value;
                } else {
                    ok = false;
                }
                const std::string_view compare = attribute(attributes, "operator");
                test.compare = compare == "less"      ? SkipTest::Compare::Less
                               : compare == "greater" ? SkipTest::Compare::Greater
                                                      : SkipTest::Compare::Equal;
            } else {
                ok = ok && hexBytes(attribute(attributes, "value"), test.value);
                if (test.kind != SkipTest::Kind::Data) {
                    ok = ok && hexBytes(attribute(attributes, "mask"), test.mask) &&
                         test.mask.size() == test.value.size();
                }
            }
            detector.rules.back().tests.push_back(std::move(test));
        }
        if (!ok) {
            fail(element(name, " has an offset, size, value or mask that is not hex"));
        }
    }

    void end() {
        const std::size_t depth = path.size() - 1;
        const std::string& name = path.back();
        if (field != TextField::None) {
            switch (field) {
            case TextField::HeaderName:
                header.name = text;
                break;
            case TextField::HeaderVersion:
                header.version = text;
                break;
            case TextField::SetDescription:
                set.description = text;
                break;
            case TextField::DetectorName:
                detector.name = text;
                break;
            case TextField::None:
                break;
            }
            field = TextField::None;
        }
        if (depth == 1 && name == "header" && format == DatFormat::Logiqx) {
            giveHeader();
        } else if (depth == 1 && inSet) {
            giveSet(); // a set without ROMs is still a set
            inSet = false;
        } else if (name == "dataarea") {
            area.clear();
        } else if (depth == 0) {
            if (format == DatFormat::Skipper) {
                header.name = detector.name;
                giveHeader();
                sink.detector(detector);
            } else {
                giveHeader();
            }
        }
        path.pop_back();
    }

    void characters(std::string_view data) {
        if (field != TextField::None && text.size() < kMaxText) {
            text.append(data.substr(0, kMaxText - text.size()));
        }
    }

    void warn(const std::string& what) { sink.warning(line(), what); }
};

namespace {

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    static_cast<XmlDatReader::State*>(data)->start(name, attributes);
}

void XMLCALL onEnd(void* data, const XML_Char*) {
    static_cast<XmlDatReader::State*>(data)->end();
}

void XMLCALL onText(void* data, const XML_Char* text, int length) {
    static_cast<XmlDatReader::State*>(data)->characters(
        std::string_view(text, static_cast<std::size_t>(length)));
}

} // namespace

XmlDatReader::XmlDatReader(DatSink& sink, std::string source)
    : state_(std::make_unique<State>(sink, std::move(source))) {
    state_->parser = XML_ParserCreate(nullptr);
    if (state_->parser == nullptr) {
        throw std::bad_alloc();
    }
    XML_SetUserData(state_->parser, state_.get());
    XML_SetElementHandler(state_->parser, onStart, onEnd);
    XML_SetCharacterDataHandler(state_->parser, onText);
}

XmlDatReader::~XmlDatReader() {
    XML_ParserFree(state_->parser);
}

void XmlDatReader::feed(std::span<const std::uint8_t> bytes, bool last) {
    do {
        const std::size_t part = std::min(bytes.size(), kMaxFeed);
        const bool final = last && part == bytes.size();
        const XML_Status status =
            XML_Parse(state_->parser, reinterpret_cast<const char*>(bytes.data()),
                      static_cast<int>(part), final ? XML_TRUE : XML_FALSE);
        if (!state_->failure.empty()) {
            throw DatError(state_->source, state_->line(), state_->failure);
        }
        if (status != XML_STATUS_OK) {
            throw DatError(state_->source, state_->line(),
                           XML_ErrorString(XML_GetErrorCode(state_->parser)));
        }
        bytes = bytes.subspan(part);
    } while (!bytes.empty());
}

} // namespace morvane::ops::identify
