#include "cli/bank_text.h"

#include "cli/stream_names.h"
#include "job/errors.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace morvane::cli {
namespace {

std::string hexOffset(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%04llX", static_cast<unsigned long long>(value));
    return text;
}

std::string nameOf(const std::vector<std::string>& names, std::size_t index) {
    return index < names.size() ? sourceName(names[index]) : "image " + std::to_string(index + 1);
}

// How an error names image `index`: by its path as the table names it (the paths the error
// carries when none are given), with its number too where two images share a path.
std::string errorNameOf(const ops::BankError& error, const std::vector<std::string>& names,
                        std::size_t index) {
    std::vector<std::string> shown;
    for (const std::string& path : names.empty() ? error.paths : names) {
        shown.push_back(sourceName(path));
    }
    return ops::bankImageName(shown, index);
}

std::string lineName(unsigned line) {
    std::string name = std::to_string(line);
    name.insert(name.begin(), 'A');
    return name;
}

// "A15=1 A14=0", with active-low switches "(switches: A15 off, A14 on)": a closed switch pulls
// its line to ground.
std::string linesText(const std::vector<ops::LineLevel>& lines, bool activeLow) {
    if (lines.empty()) {
        return "always";
    }
    std::string text;
    std::string switches;
    for (const ops::LineLevel& line : lines) {
        const std::string name = lineName(line.line);
        text.append(text.empty() ? "" : " ").append(name).append(line.high ? "=1" : "=0");
        switches.append(switches.empty() ? "" : ", ")
            .append(name)
            .append(line.high ? " off" : " on");
    }
    return activeLow ? text + " (switches: " + switches + ")" : text;
}

} // namespace

std::string bankTable(const run::BankDetails& details, const std::vector<std::string>& names,
                      bool split) {
    std::string text = std::to_string(details.banks.size()) + " bank" +
                       (details.banks.size() == 1 ? "" : "s") + " in " +
                       bytesText(details.chipBytes) + ":";
    for (const run::BankEntry& bank : details.banks) {
        const std::string where =
            hexOffset(bank.begin) + "-" + hexOffset(bank.begin + bank.bytes - 1);
        const std::string name =
            split ? "bank " + std::to_string(bank.image) : nameOf(names, bank.image);
        // A bank that no lines select is its range alone.
        text += "\n  " + (bank.lines ? linesText(*bank.lines, details.activeLow) + "  " : "") +
                where + "  " + name + " (";
        if (split) {
            text += bank.mirror ? "a " + bytesText(bank.imageBytes) + " image repeated"
                                : bytesText(bank.bytes);
        } else {
            text += bytesText(bank.imageBytes);
            if (bank.mirror) {
                text += ", repeated";
            } else if (bank.imageBytes < bank.bytes) {
                text += ", then fill";
            }
            if (bank.swapWord) {
                text += ", words swapped";
            }
        }
        text += ")  CRC-32 " + bank.crc32 + "  SHA-1 " + bank.sha1;
    }
    return text;
}

void addBankFields(const run::BankDetails& details, const std::vector<std::string>& names,
                   nlohmann::ordered_json& object) {
    nlohmann::ordered_json banks = nlohmann::ordered_json::array();
    for (const run::BankEntry& bank : details.banks) {
        nlohmann::ordered_json entry;
        entry["begin"] = bank.begin;
        entry["bytes"] = bank.bytes;
        if (names.empty()) {
            entry["bank"] = bank.image;
        } else {
            entry["image"] = nameOf(names, bank.image);
        }
        entry["image_bytes"] = bank.imageBytes;
        entry["mirror"] = bank.mirror;
        entry["swap_word"] = bank.swapWord;
        if (bank.lines) {
            nlohmann::ordered_json lines = nlohmann::ordered_json::object();
            for (const ops::LineLevel& line : *bank.lines) {
                lines[lineName(line.line)] = line.high ? 1 : 0;
            }
            entry["lines"] = lines;
        } else {
            entry["lines"] = nullptr;
        }
        entry["crc32"] = bank.crc32;
        entry["sha1"] = bank.sha1;
        banks.push_back(entry);
    }
    object["chip_bytes"] = details.chipBytes;
    object["active_low"] = details.activeLow;
    object["banks"] = banks;
}

std::string bankErrorText(const ops::BankError& error, const std::vector<std::string>& names) {
    using F = ops::BankError::Fault;
    const std::string image = errorNameOf(error, names, error.image);
    switch (error.fault) {
    case F::ImageLargerThanBank:
        return image + " (" + bytesText(error.bytes) + ") is larger than its bank (" +
               bytesText(error.limit) + " at " + hexOffset(error.offset) +
               "); a larger --size or fewer images make room";
    case F::Overlap:
        return image + " at " + hexOffset(error.offset) + " overlaps " +
               errorNameOf(error, names, error.other) +
               "; give them offsets (IMAGE@HEX) that keep them apart";
    case F::OutsideChip:
        return image + "'s offset " + hexOffset(error.offset) + " lies past the chip's " +
               bytesText(error.limit);
    case F::MirrorNotMultiple:
        return ":mirror repeats " + image + " (" + bytesText(error.bytes) +
               ") whole, so its bank (" + bytesText(error.limit) + ") must be a multiple of it";
    case F::EmptyImage:
        return image + " is empty";
    case F::OddImageForSwap:
        return image + " (" + bytesText(error.bytes) +
               ") is not whole 16-bit words, so --swap-word cannot swap it";
    case F::NotChipSize:
        return "the image (" + bytesText(error.bytes) + ") is not the size of the chip (--size, " +
               bytesText(error.limit) + ")";
    case F::BanksNotWhole:
        return "a chip of " + bytesText(error.limit) + " does not cut into --banks " +
               std::to_string(error.bytes) + " equal banks";
    case F::NoImages:
    case F::TooManyImages:
        break;
    }
    return error.what();
}

} // namespace morvane::cli
