#include "cli/checksum_text.h"

#include "cli/commands/words_terms.h"
#include "cli/suggest.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace morvane::cli {
namespace {

std::string hexOfWidth(std::uint64_t value, unsigned bytes) {
    return ops::upperHex(ops::bigEndianBytes(value, bytes));
}

} // namespace

std::variant<std::vector<std::string>, std::string> checksumList(const std::string& list) {
    try {
        std::vector<std::string> names;
        for (const ops::ChecksumAlgorithm* algorithm : ops::findChecksums(list)) {
            names.emplace_back(algorithm->name);
        }
        return names;
    } catch (const ops::AmbiguousChecksumError& e) {
        return "--algo: " + std::string(e.what());
    } catch (const ops::UnknownChecksumError& e) {
        const std::vector<std::string> names = ops::checksumNames();
        const std::optional<std::string> match = closestMatch(e.name, names);
        return "--algo: unknown algorithm '" + e.name + "'" +
               (match ? "; did you mean " + *match + "?" : std::string()) +
               " (sum --algo list names them all)";
    }
}

std::string checksumListing() {
    constexpr std::size_t kNameWidth = 20;
    constexpr std::size_t kCheckWidth = 16;
    std::string text;
    for (const ops::ChecksumAlgorithm& algorithm : ops::checksumAlgorithms()) {
        std::string line = std::string(algorithm.name);
        line.resize(std::max(kNameWidth, line.size() + 1), ' ');
        line += std::to_string(algorithm.bits) + " bits, check " + algorithm.check;
        if (algorithm.crc != nullptr && algorithm.check.size() < kCheckWidth) {
            line.resize(kNameWidth + std::string(" bits, check ").size() + 3 + kCheckWidth, ' ');
        }
        if (const ops::CrcModel* crc = algorithm.crc) {
            const unsigned bytes = crc->width / 8;
            line += " poly " + hexOfWidth(crc->poly, bytes) + " init " +
                    hexOfWidth(crc->init, bytes) + " refin " + (crc->refIn ? "yes" : "no") +
                    " refout " + (crc->refOut ? "yes" : "no") + " xorout " +
                    hexOfWidth(crc->xorOut, bytes);
        }
        if (!algorithm.aliases.empty()) {
            line += "; also " + std::string(algorithm.aliases);
        }
        if (!algorithm.note.empty()) {
            line += " (" + std::string(algorithm.note) + ")";
        }
        while (line.back() == ' ') {
            line.pop_back();
        }
        text += line + "\n";
    }
    return text;
}

std::string headerTargetsText() {
    std::string text;
    for (const std::string& name : ops::headerTargetNames()) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
}

std::optional<std::string> systemProblem(const std::string& system) {
    if (system.empty() || ops::findHeaderTarget(system)) {
        return std::nullopt;
    }
    const std::optional<std::string> match = closestMatch(system, ops::headerTargetNames());
    return "--system: unknown system '" + system + "'" +
           (match ? "; did you mean " + *match + "?" : std::string()) + " (one of " +
           headerTargetsText() + ")";
}

void addCrcParameters(const ops::CrcModel& model, nlohmann::ordered_json& object) {
    const unsigned bytes = model.width / 8;
    object["width"] = model.width;
    object["poly"] = hexOfWidth(model.poly, bytes);
    object["init"] = hexOfWidth(model.init, bytes);
    object["refin"] = model.refIn;
    object["refout"] = model.refOut;
    object["xorout"] = hexOfWidth(model.xorOut, bytes);
}

std::string headerValuesText(const std::vector<ops::HeaderValue>& values) {
    std::string text;
    for (const ops::HeaderValue& value : values) {
        if (!text.empty()) {
            text += ' ';
        }
        text.append(value.name).append(" ").append(hexOfWidth(value.value, value.bytes));
    }
    return text;
}

std::string headerName(const ops::HeaderCheck& check) {
    const std::string name(ops::systemName(check.system));
    std::string layout = check.layout;
    if (check.copierHeader != 0) {
        layout += ", after a " + std::to_string(check.copierHeader) + "-byte copier header";
    }
    return layout.empty() ? name : name + " (" + layout + ")";
}

std::string byteSwappedText(const ops::HeaderError& error) {
    // The job's name and, unless it is the page's default, the flag of its option.
    std::string command = "morvane-cli " + std::string(wordJobName(error.fixJob));
    const std::size_t option = error.fixJob & 0xFF;
    for (const PageFlags& page : pages()) {
        if (page.name == wordJobName(error.fixJob) && option > 0 && option < page.options.size()) {
            command += std::string(" ") + page.options[option];
        }
    }
    return std::string(error.what()) + " (" + command + ")";
}

} // namespace morvane::cli
