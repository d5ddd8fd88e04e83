/*
 * Turns the results of image comparisons into what the command line prints, once as text and once
 * as JSON fields. Each report starts with its verdict: the rung for an explanation, equal or not
 * for a verify, consistent or unstable for repeated reads. Explanations add shell commands that
 * rebuild one image from the other, which chainCommand joins from the words jobWords gives for
 * each job. Explanations and verifies share residualText and residualJson for the bytes that still
 * differ. The functions keep no state between calls: text comes back as a string, JSON fields go
 * into an object the caller owns, and `base` is added to addresses just as they are written.
 */
#include "cli/compare_text.h"

#include "cli/shell_word.h"
#include "cli/stream_names.h"
#include "job/hex_text.h"
#include "run/results.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <variant>

namespace morvane::cli {
namespace {

using Json = nlohmann::ordered_json;
using ops::compare::Explanation;
using ops::compare::FaultKind;
using ops::compare::MappingKind;
using ops::compare::Residual;
using ops::compare::Rung;

constexpr int kAddressDigits = 8;
constexpr int kByteDigits = 2;
constexpr unsigned kDataBits = 8;

// Gives bare digits to the callers: sentences put their own "0x" in front, while command words,
// byte rows and JSON strings use the result as it is.
std::string hex(std::uint64_t value, int digits = 0) {
    return hexTextForm(value, digits);
}

// A list in MAME's order, descending runs of three or more written as ranges ("27-21,0,19-1").
std::string listText(const std::vector<unsigned>& list) {
    std::string text;
    // Each turn writes one number or one range and then steps over what it covered. For 27 down to
    // 21, then 0, then 19 down to 1: a run of 7 gives "27-21", 0 stands alone because 19 + 1 is
    // not 0, and a run of 19 gives "19-1".
    for (std::size_t i = 0; i < list.size();) {
        std::size_t run = 1;
        // Adds `run` to the later number instead of subtracting it from the first, so a list
        // passing through 0 does not wrap around in unsigned arithmetic.
        while (i + run < list.size() && list[i + run] + run == list[i]) {
            ++run;
        }
        if (!text.empty()) {
            text += ',';
        }
        text += std::to_string(list[i]);
        if (run >= 3) {
            text += '-';
            text += std::to_string(list[i + run - 1]);
        } else {
            // A run of two is written as single numbers: the step goes back to 1 so that the
            // second number gets its own turn. 1,0 comes out as "1,0", not "1-0".
            run = 1;
        }
        i += run;
    }
    return text;
}

// The options that limit a job to a block, each with a leading space so that the result can be
// appended directly to a command. A begin of 0 and an unset end are left out; an end that is set
// is written even when it is 0.
std::string blockWords(const ByteRange& block) {
    std::string words;
    if (block.begin != 0) {
        words += " --begin " + hex(block.begin);
    }
    if (block.end) {
        words += " --end " + hex(*block.end);
    }
    return words;
}

// Pairs a word job's code with the subcommand and flag that run it. Codes without an entry are
// still printable, since jobWords falls back to "job" and the code in hex.
struct WordJobWords {
    std::uint16_t code;
    const char* words;
};
constexpr WordJobWords kWordJobWords[] = {
    {0x100, "swap --word"},
    {0x101, "swap --long"},
    {0x300, "reverse --byte"},
};

// Phrases without a capital or full stop, because transformText sets them inside brackets and may
// join two with ", then ". A new step needs its case here, or its description comes out empty.
std::string stepText(ops::guess::Step step) {
    using ops::guess::Step;
    switch (step) {
    case Step::Id:
        return "nothing";
    case Step::Swap16:
        return "the bytes of every 16-bit word swapped";
    case Step::Rev32:
        return "every 32-bit long back to front";
    case Step::Wswap32:
        return "the 16-bit words of every long swapped";
    case Step::Bitrev:
        return "the bits of every byte reversed (D7..D0 wired backwards)";
    case Step::Xorff:
        return "every byte inverted";
    case Step::Deint2:
        return "the two chips of a 16-bit bus one after the other, not interleaved";
    case Step::Halfswap:
        return "the two halves swapped (the top address line inverted)";
    }
    return {};
}

// Builds the id followed by the description in brackets. The second step is described just for a
// pair; a single step closes the bracket after the first.
std::string transformText(ops::guess::Transform t) {
    std::string text = ops::guess::transformId(t) + " (" + stepText(t.first);
    if (t.isPair()) {
        text += ", then " + stepText(t.second);
    }
    return text + ")";
}

// BOARD=CHIP pairs of the lines that move: what the board's line reaches on the chip.
std::string wiringText(const LineMap& map) {
    std::string text;
    // Appends one pair and puts the comma before it, so that skipping unmoved lines leaves no
    // stray separators.
    const auto add = [&text](char kind, unsigned board, unsigned chip) {
        if (!text.empty()) {
            text += ',';
        }
        text += kind + std::to_string(board) + '=' + kind + std::to_string(chip);
    };
    // The address list is indexed by chip line and holds the board line, so the entry goes in as
    // the board side: address[3] = 5 gives "A5=A3". An empty list adds nothing.
    for (unsigned k = 0; k < map.address.size(); ++k) {
        if (map.address[k] != k) {
            add('A', map.address[k], k);
        }
    }
    // The data list runs the other way round, indexed by board line and holding the chip line:
    // data[0] = 7 gives "D0=D7". Swapping the arguments to match the loop above would print the
    // inverse wiring.
    for (unsigned j = 0; j < map.data.size(); ++j) {
        if (map.data[j] != j) {
            add('D', j, map.data[j]);
        }
    }
    return text;
}

std::string mappingText(const Explanation& e, const std::string& good, const std::string& other) {
    const ops::compare::Mapping& m = e.mapping;
    switch (m.kind) {
    case MappingKind::Overdump:
        return "an overdump: " + other + " is " + good + " " + std::to_string(m.copies) +
               " times (read as a larger chip, or the wrong chip type chosen)";
    // The line named is the one that tells the halves apart, taken from the size of the half. For
    // a half of 0x8000 bytes, bit_width is 16, so the text names A15.
    case MappingKind::Half:
        return "one half: " + other + " is the " + (m.offset == 0 ? "lower" : "upper") +
               " half of " + good + " (A" + std::to_string(std::bit_width(e.otherSize) - 1) +
               " stuck, or read as a chip of half the size)";
    case MappingKind::TopStuck:
        return "the top address line A" + std::to_string(m.line) + " stuck at " +
               (m.level ? "1" : "0") + ": " + other + " holds " + good + "'s " +
               (m.level ? "upper" : "lower") + " half twice";
    case MappingKind::Mirror:
        return "address line A" + std::to_string(m.line) + " stuck at " + (m.level ? "1" : "0") +
               " (an open line): where A" + std::to_string(m.line) + "=" + (m.level ? "0" : "1") +
               " " + other + " mirrors the bytes at A" + std::to_string(m.line) + "=" +
               (m.level ? "1" : "0");
    // The offset is a position in the good image: with an offset of 0x100, the other image's byte
    // 0 is the good image's byte 0x100.
    case MappingKind::Rotated:
        return "a rotated block: " + other + " is " + good + " turned by 0x" + hex(m.offset) +
               " bytes (" + other + "'s byte 0 is " + good + "'s byte 0x" + hex(m.offset) + ")";
    case MappingKind::PartOf:
        return "a part: " + other + " is " + good + "'s 0x" + hex(e.otherSize) + " bytes from 0x" +
               hex(m.offset);
    // The subtraction relies on the other image being at least as large as the good one, as it
    // must be to contain it.
    case MappingKind::Contains:
        return good + " lies in " + other + " from 0x" + hex(m.offset) + " (" + other +
               "'s other 0x" + hex(e.otherSize - e.goodSize) + " bytes are not compared)";
    case MappingKind::None:
        break;
    }
    return {};
}

// Fixed identifiers for the JSON "kind" field, kept apart from the sentences of mappingText so
// that rewording those does not change the JSON. The one caller handles None itself and writes
// null in its place.
std::string mappingId(MappingKind kind) {
    switch (kind) {
    case MappingKind::Overdump:
        return "overdump";
    case MappingKind::Half:
        return "half";
    case MappingKind::TopStuck:
        return "top-line-stuck";
    case MappingKind::Mirror:
        return "mirror";
    case MappingKind::Rotated:
        return "rotated";
    case MappingKind::PartOf:
        return "part";
    case MappingKind::Contains:
        return "contains";
    case MappingKind::None:
        break;
    }
    return "none";
}

// Fixed identifiers for the JSON "class" field. An enumerator added without a case here would give
// an empty string.
std::string faultId(FaultKind kind) {
    switch (kind) {
    case FaultKind::StuckLow:
        return "stuck-low";
    case FaultKind::StuckHigh:
        return "stuck-high";
    case FaultKind::OnlyUp:
        return "only-0-to-1";
    case FaultKind::OnlyDown:
        return "only-1-to-0";
    case FaultKind::Scattered:
        return "both-ways";
    case FaultKind::AddressHigh:
        return "address-line";
    }
    return {};
}

// The words of one fault class; `a` and `b` name the two images as the face calls them.
std::string faultText(const ops::compare::FaultClass& f, const std::string& b) {
    // `f.line` is a data line for the two stuck kinds but an address line for AddressHigh, which
    // therefore builds its own "A" name. The count changes its unit too: bits for the stuck kinds,
    // bytes for AddressHigh.
    const std::string line = "D" + std::to_string(f.line);
    switch (f.kind) {
    case FaultKind::StuckLow:
        return line + " stuck at 0 in " + b + " (" + std::to_string(f.count) + " bits 1->0)";
    case FaultKind::StuckHigh:
        return line + " stuck at 1 in " + b + " (" + std::to_string(f.count) + " bits 0->1)";
    case FaultKind::OnlyUp:
        return "only 0->1 flips (" + std::to_string(f.count) +
               "): charge loss, a programmed 0 that reads 1 as an erased cell does";
    case FaultKind::OnlyDown:
        return "only 1->0 flips (" + std::to_string(f.count) +
               "): cells that read 0 where 1 is expected (programmed too far, or a weak read)";
    case FaultKind::Scattered:
        return "flips both ways (" + std::to_string(f.count) + " bits)";
    case FaultKind::AddressHigh:
        return "every difference lies where A" + std::to_string(f.line) + "=1 (" +
               std::to_string(f.count) + " bytes): a fault of address line A" +
               std::to_string(f.line);
    }
    return {};
}

// Puts a space before each byte, so a row can follow a padded name without a separator of its own.
std::string bytesRow(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    for (const std::uint8_t b : bytes) {
        text.append(" ").append(hex(b, kByteDigits));
    }
    return text;
}

// What remains after the rung, `a` and `b` the names of the expected and the read image.
std::string residualText(const Residual& r, std::uint64_t base, const std::string& a,
                         const std::string& b) {
    // Returns before the per-bit list is built, because the code below trims a trailing separator
    // that would not be there without flips.
    if (r.none()) {
        return "\n  remains: nothing (0x" + hex(r.compared()) + " bytes compared)";
    }
    std::string text = "\n  remains: " + std::to_string(r.differing) + " of " +
                       std::to_string(r.compared()) + " bytes differ, " +
                       std::to_string(r.flippedBits()) + " bits:";
    // Counts from D7 down to D0. The test comes before the decrement, so the unsigned counter ends
    // the loop after bit 0 instead of wrapping and going on.
    for (unsigned bit = kDataBits; bit-- > 0;) {
        const ops::compare::BitFlips& flips = r.bits[bit];
        if (flips.up + flips.down != 0) {
            text += " D" + std::to_string(bit) + " " + std::to_string(flips.up) + " up " +
                    std::to_string(flips.down) + " down;";
        }
    }
    // Removes the semicolon left after the last bit's counts, so "D3 5 up 0 down;" ends without
    // it.
    text.pop_back();
    for (const ops::compare::FaultClass& f : r.faults) {
        text += "\n    " + faultText(f, b);
    }
    text += "\n  first differences (" + a + " -> " + b + "):";
    for (const ops::compare::Difference& d : r.first) {
        text += "\n    " + hex(base + d.address, kAddressDigits) + ": " + hex(d.expected, 2) +
                " -> " + hex(d.actual, 2);
    }
    // Both names are padded to the longer one so that the expected and actual bytes stand in the
    // same columns. For names of 5 and 8 characters the shorter gets 3 spaces.
    const std::size_t width = std::max(a.size(), b.size());
    for (const ops::compare::DumpRow& row : r.rows) {
        const std::string address = hex(base + row.address, kAddressDigits);
        text += "\n    " + address + "  " + a + std::string(width - a.size(), ' ') +
                bytesRow(row.expected);
        // The second row leaves the address blank, using the length of the address actually
        // printed, so the columns hold even if that text is longer than kAddressDigits.
        text += "\n    " + std::string(address.size(), ' ') + "  " + b +
                std::string(width - b.size(), ' ') + bytesRow(row.actual);
    }
    return text;
}

// The same remainder as residualText, for programs: addresses and counts are numbers, byte values
// are hex strings, and the dump rows are left out. ordered_json keeps insertion order, so the
// order of these statements is the order of the keys in the output.
Json residualJson(const Residual& r, std::uint64_t base) {
    Json object;
    object["begin"] = base + r.begin;
    object["end"] = base + r.end;
    object["differing"] = r.differing;
    object["flipped_bits"] = r.flippedBits();
    Json bits = Json::array();
    // Unlike the text, this lists the eight bits from 0 upwards and keeps those without flips, so
    // the index in the array equals the bit number.
    for (unsigned bit = 0; bit < kDataBits; ++bit) {
        bits.push_back({{"bit", bit}, {"up", r.bits[bit].up}, {"down", r.bits[bit].down}});
    }
    object["bits"] = bits;
    // Created as an array because a default Json is null: with no faults the field is then [] and
    // not null.
    Json faults = Json::array();
    for (const ops::compare::FaultClass& f : r.faults) {
        Json fault;
        fault["class"] = faultId(f.kind);
        // A line number has a meaning for these three kinds alone; the direction and both-ways
        // classes describe the whole image, so the field is absent there.
        if (f.kind == FaultKind::StuckLow || f.kind == FaultKind::StuckHigh ||
            f.kind == FaultKind::AddressHigh) {
            fault["line"] = f.line;
        }
        fault["count"] = f.count;
        faults.push_back(fault);
    }
    object["faults"] = faults;
    Json first = Json::array();
    for (const ops::compare::Difference& d : r.first) {
        first.push_back({{"address", base + d.address},
                         {"expected", hex(d.expected, kByteDigits)},
                         {"actual", hex(d.actual, kByteDigits)}});
    }
    object["first"] = first;
    return object;
}

// Goes through listOrder like the lists in the text and the printed commands, so the three agree
// on the order of the lines.
Json listJson(const std::vector<unsigned>& from) {
    return listOrder(from);
}

// Where a printed command writes what it makes of `path`: beside it, or for standard input to
// standard output, as every job writes a result of standard input.
std::string madeFrom(const std::string& path, const char* extension) {
    // For "dump.bin" and ".made" this gives "dump.bin.made". The standard stream's name gets no
    // extension, as that would turn it into the name of a file.
    return path == run::kStandardStream ? path : path + extension;
}

} // namespace

// Tries the job kinds in turn and writes the options that differ from the defaults, with the block
// words last. A JobSpec holding a kind not handled here comes out as "?", so a new kind needs its
// own branch before chains with it can be printed.
std::string jobWords(const JobSpec& job) {
    if (const auto* word = std::get_if<WordJob>(&job)) {
        for (const WordJobWords& entry : kWordJobWords) {
            if (entry.code == word->code) {
                return entry.words + blockWords(word->block);
            }
        }
        return "job " + hex(word->code, 3) + blockWords(word->block);
    }
    if (const auto* lines = std::get_if<LinesJob>(&job)) {
        std::string words = "lines";
        if (lines->direction == LineDirection::ToChip) {
            words += " --to-chip";
        }
        // The width of the data bus decides how the data list and the key are to be read, so the
        // flag goes in before them.
        if (lines->map.dataLines == kWordDataLines) {
            words += " --word";
        }
        // An empty list stands for lines left straight and needs no option; the same holds for the
        // address list.
        if (!lines->map.data.empty()) {
            words += " --data-bits " + listText(listOrder(lines->map.data));
        }
        if (!lines->map.address.empty()) {
            words += " --address-bits " + listText(listOrder(lines->map.address));
        }
        if (lines->key != 0) {
            // One hex digit covers four data lines: 8 lines give a key of 2 digits, 16 lines give
            // 4.
            words += " --xor " + hex(lines->key, static_cast<int>(lines->map.dataLines / 4));
        }
        return words + blockWords(lines->block);
    }
    if (const auto* fit = std::get_if<FitJob>(&job)) {
        std::string words = "fit --size " + hex(fit->size);
        if (fit->mirror) {
            words += " --mirror";
        }
        if (fit->crop) {
            words += " --crop";
        }
        return words + blockWords(fit->image);
    }
    return "?";
}

// Two jobs from a.bin to b.bin become "morvane-cli JOB1 -o - a.bin | morvane-cli JOB2 -o b.bin -".
// A single job is first and last at once and names both files. An empty chain skips the loop and
// gives "", which callers must keep apart from nullopt, the answer when there is no chain.
std::optional<std::string> chainCommand(const ops::compare::JobChain& chain,
                                        const std::string& input, const std::string& output) {
    if (!chain) {
        return std::nullopt;
    }
    std::string line;
    for (std::size_t i = 0; i < chain->size(); ++i) {
        const bool first = i == 0;
        const bool last = i + 1 == chain->size();
        if (!first) {
            line += " | ";
        }
        // Just the real paths go through shellWord; the "-" between two commands is written as it
        // is.
        line += "morvane-cli " + jobWords((*chain)[i]) + " -o " +
                (last ? shellWord(output) : std::string("-")) + " " +
                (first ? shellWord(input) : std::string("-"));
    }
    return line;
}

std::string rungId(Rung rung) {
    switch (rung) {
    case Rung::Identical:
        return "identical";
    case Rung::ByteOrder:
        return "byte-order";
    case Rung::DataLines:
        return "data-lines";
    case Rung::AddressLines:
        return "address-lines";
    case Rung::Lines:
        return "lines";
    case Rung::Mapping:
        return "mapping";
    case Rung::Different:
        return "different";
    }
    return {};
}

std::string explanationText(const Explanation& e, const std::string& goodPath,
                            const std::string& otherPath, std::uint64_t base) {
    // The short names serve the sentences and the labels of the rows. The commands further down
    // take the full paths, since they have to find the files when pasted into a shell.
    const std::string good = sourceName(goodPath);
    const std::string other = sourceName(otherPath);
    std::string text = other + ": ";
    switch (e.rung) {
    case Rung::Identical:
        // Leaves early: equal images need neither commands nor a list of remaining differences.
        return text + "identical to " + good + " (0x" + hex(e.goodSize) + " bytes)";
    case Rung::ByteOrder:
        text += "is " + good + " in another byte order: " + transformText(e.byteOrder);
        break;
    case Rung::DataLines:
    case Rung::AddressLines:
    case Rung::Lines: {
        text += e.rung == Rung::DataLines      ? "its data lines are "
                : e.rung == Rung::AddressLines ? "its address lines are "
                                               : "its lines are ";
        text += good + "'s permuted";
        // A default Transform means that the byte order was not changed, so there is nothing to
        // mention.
        if (e.byteOrder != ops::guess::Transform{}) {
            text += ", after " + transformText(e.byteOrder);
        }
        if (!e.lines.data.empty()) {
            text += "\n  data lines (MAME order): " + listText(listOrder(e.lines.data));
        }
        if (e.key != 0) {
            text += "\n  inverted lines (XOR key): " +
                    hex(e.key, static_cast<int>(e.lines.dataLines / 4));
        }
        if (!e.lines.address.empty()) {
            text += "\n  address lines (MAME order): " + listText(listOrder(e.lines.address));
        }
        if (const std::string wiring = wiringText(e.lines); !wiring.empty()) {
            text += "\n  wiring (board=chip): " + wiring;
        }
        // These inversions lie outside what a lines job can express, so they are reported apart
        // from the permutation and the key.
        if (e.mask != 0) {
            text += "\n  address lines inverted besides (no job names them): mask 0x" + hex(e.mask);
        }
        if (e.dataAgreement) {
            // The agreement is a fraction: 0.987 prints as "98.7". The longest value expected,
            // "100.0", fits easily, and snprintf cuts off anything longer instead of writing past
            // the buffer.
            char share[16];
            std::snprintf(share, sizeof share, "%.1f", *e.dataAgreement * 100);
            text += std::string("\n  evidence: every data line agrees with one of ") + good +
                    "'s, or its inverse (the weakest at " + share + "% of the bytes)";
        }
        if (e.addressDistance) {
            text += "\n  evidence: each address line of " + good +
                    " holds its values' positions as one of " + other + "'s does (" +
                    std::to_string(*e.addressDistance) + " counts off)";
        }
        break;
    }
    case Rung::Mapping:
        text += mappingText(e, good, other);
        if (e.anchors) {
            text += "\n  evidence: " + std::to_string(*e.anchors) +
                    " distinctive runs of 32 bytes found at that offset";
        }
        break;
    case Rung::Different:
        // `searched` tells two cases apart: the explanations were tried and none fits, or the
        // images were close enough to be called different in a few bits without that search.
        text += "differs from " + good +
                (e.searched ? "; no byte order, line permutation or mapping explains it"
                            : " in a few bits, at the same addresses");
        if (e.goodSize != e.otherSize) {
            text += " (sizes 0x" + hex(e.goodSize) + " and 0x" + hex(e.otherSize) +
                    "; the first 0x" + hex(std::min(e.goodSize, e.otherSize)) + " compared)";
        }
        break;
    }
    // With no explanation there is no job chain to offer, so Different goes straight on to the
    // remaining differences.
    if (e.rung != Rung::Different) {
        // Both results are named after the other image, so "dump.bin" leads to "dump.bin.made" and
        // "dump.bin.good", and neither command writes over one of the two inputs.
        const std::optional<std::string> make =
            chainCommand(e.toOther, goodPath, madeFrom(otherPath, ".made"));
        const std::optional<std::string> back =
            chainCommand(e.toGood, otherPath, madeFrom(otherPath, ".good"));
        text +=
            "\n  " + good + " -> " + other + ": " + (make ? *make : std::string("no job makes it"));
        // A mapping with no way back read only part of GOOD; a byte order may have no job.
        const std::string noBack =
            e.rung == Rung::Mapping ? "no job makes it (" + other + " lacks part of " + good + ")"
                                    : std::string("no job makes it");
        text += "\n  " + other + " -> " + good + ": " + (back ? *back : noBack);
    }
    return text + residualText(e.residual, base, good, other);
}

// Adds to the caller's object without clearing it, so fields set earlier stay. `good` and `other`
// must be the paths as given, not shortened names, because they also go into the commands.
void addExplanationFields(const Explanation& e, const std::string& good, const std::string& other,
                          std::uint64_t base, Json& object) {
    object["good"] = good;
    object["rung"] = rungId(e.rung);
    object["transform"] = e.byteOrder == ops::guess::Transform{}
                              ? Json(nullptr)
                              : Json(ops::guess::transformId(e.byteOrder));
    Json permutation = Json::object();
    // As the lines job gives it: data lines left straight as the straight list.
    Json data = listJson(e.lines.data);
    if (e.lines.data.empty()) {
        // For 8 data lines this pushes 7 down to 0. The address list has no such filling and stays
        // [] when empty.
        for (unsigned line = e.lines.dataLines; line-- > 0;) {
            data.push_back(line);
        }
    }
    permutation["data"] = data;
    permutation["address"] = listJson(e.lines.address);
    object["permutation"] = permutation;
    object["data_lines"] = e.lines.dataLines;
    // Written even when the key is 0, as zeros of the bus width, whereas the text mentions a key
    // just when it inverts something.
    object["xor"] = hex(e.key, static_cast<int>(e.lines.dataLines / 4));
    const std::string wiring = wiringText(e.lines);
    object["wiring"] = wiring.empty() ? Json(nullptr) : Json(wiring);
    if (e.mask != 0) {
        object["inverted_address_lines"] = hex(e.mask);
    }
    if (e.mapping.kind != MappingKind::None) {
        Json mapping;
        mapping["kind"] = mappingId(e.mapping.kind);
        if (e.mapping.kind == MappingKind::TopStuck || e.mapping.kind == MappingKind::Mirror) {
            mapping["line"] = e.mapping.line;
            mapping["level"] = e.mapping.level ? 1 : 0;
        }
        // An overdump is described by its number of copies; the other kinds carry the offset,
        // including the stuck lines, which have a line and level as well.
        if (e.mapping.kind == MappingKind::Overdump) {
            mapping["copies"] = e.mapping.copies;
        } else {
            mapping["offset"] = e.mapping.offset;
        }
        object["mapping"] = mapping;
    } else {
        object["mapping"] = nullptr;
    }
    object["good_bytes"] = e.goodSize;
    object["other_bytes"] = e.otherSize;
    // Starts as an object so that a rung without evidence gives {} and not null. Each measure
    // appears just when it was taken, so a reader must test for the key.
    Json evidence = Json::object();
    if (e.dataAgreement) {
        evidence["data_agreement"] = *e.dataAgreement;
    }
    if (e.addressDistance) {
        evidence["address_distance"] = *e.addressDistance;
    }
    if (e.anchors) {
        evidence["anchors"] = *e.anchors;
    }
    object["evidence"] = evidence;
    object["remains"] = residualJson(e.residual, base);
    Json commands = Json::object();
    // Keeps the two empty answers of chainCommand apart: null where no chain exists, "" where
    // nothing has to be done.
    const auto command = [](const std::optional<std::string>& line) {
        return line ? Json(*line) : Json(nullptr);
    };
    commands["to_other"] = command(chainCommand(e.toOther, good, madeFrom(other, ".made")));
    commands["to_good"] = command(chainCommand(e.toGood, other, madeFrom(other, ".good")));
    object["commands"] = commands;
}

// Writes the size note first, then one verdict line, the differences, and the program check if
// there is one. Buffer takes the place of the good image and Device that of the other.
std::string verifyText(const Explanation& e,
                       const std::optional<ops::compare::ProgramCheck>& program,
                       std::uint64_t base) {
    std::string text;
    if (e.goodSize != e.otherSize) {
        text += "Buffer and Device differ in size (0x" + hex(e.goodSize) + " and 0x" +
                hex(e.otherSize) + " bytes); the first 0x" +
                hex(std::min(e.goodSize, e.otherSize)) + " compared\n";
    }
    if (!e.residual.none()) {
        text += "Verify error: " + std::to_string(e.residual.differing) + " bytes differ";
    } else if (e.goodSize != e.otherSize) {
        // The residual covers just the common length, so two images that match there but differ in
        // size must still fail.
        text += "Verify error: the part compared is equal, the sizes are not";
    } else {
        text += "Verify OK: Device equals Buffer";
    }
    if (!e.residual.none()) {
        // The details begin with a line break of their own, so they follow the verdict without a
        // separator here.
        std::string details = residualText(e.residual, base, "Buffer", "Device");
        text += details;
    }
    if (program) {
        // Size is tested before canProgram, because a chip too small for the image cannot take it
        // whatever its bits are.
        if (program->missing != 0) {
            text += "\nCannot program: the Device (0x" + hex(e.otherSize) +
                    " bytes) is smaller than the Buffer (0x" + hex(e.goodSize) + " bytes)";
        } else if (program->canProgram()) {
            text += "\nCan program: the chip can take the Buffer without erasing (" +
                    std::to_string(program->changed) + " bytes to program)";
        } else {
            // Programming clears bits from 1 to 0, so a byte that needs a 0 turned back into 1
            // blocks it until an erase. The sentence ends in "first at" and the loop below adds
            // the addresses.
            text += "\nCannot program without erasing: " + std::to_string(program->blocked) +
                    " bytes need " + std::to_string(program->bits) + " bits from 0 to 1, first at";
            for (const std::uint64_t at : program->first) {
                text.append(" ").append(hex(base + at, kAddressDigits));
            }
        }
    }
    return text;
}

void addVerifyFields(const Explanation& e, const std::optional<ops::compare::ProgramCheck>& program,
                     std::uint64_t base, Json& object) {
    // Must match the verdict of verifyText: no remaining difference and equal sizes, not one of
    // them alone.
    object["equal"] = e.residual.none() && e.goodSize == e.otherSize;
    object["buffer_bytes"] = e.goodSize;
    object["device_bytes"] = e.otherSize;
    object["remains"] = residualJson(e.residual, base);
    // Without a check the "program" key is absent, not null.
    if (program) {
        Json check;
        check["can_program"] = program->canProgram();
        check["blocked_bytes"] = program->blocked;
        check["blocked_bits"] = program->bits;
        check["bytes_to_program"] = program->changed;
        Json first = Json::array();
        for (const std::uint64_t at : program->first) {
            first.push_back(base + at);
        }
        check["first_blocked"] = first;
        check["missing_bytes"] = program->missing;
        object["program"] = check;
    }
}

// Returns early when the reads agree, which also keeps the trimming further down from running
// without a list of bits. Otherwise it gives the unstable addresses per bit, D7 first and bits
// without any left out, then the first such addresses with the value from each read and the
// majority.
std::string readsText(const ops::compare::ReadsReport& reads, std::uint64_t base) {
    if (reads.consistent()) {
        return "consistent: every read gives the same 0x" + hex(reads.bytes) + " bytes";
    }
    std::string text = "unstable: " + std::to_string(reads.unstable) + " of " +
                       std::to_string(reads.bytes) + " addresses differ between reads; by bit:";
    for (unsigned bit = kDataBits; bit-- > 0;) {
        if (reads.bits[bit] != 0) {
            text += " D" + std::to_string(bit) + " " + std::to_string(reads.bits[bit]) + ";";
        }
    }
    text.pop_back();
    text += "\n  first unstable addresses (each read, then the majority):";
    for (const ops::compare::UnstableByte& byte : reads.first) {
        text += "\n    " + hex(base + byte.address, kAddressDigits) + ":";
        for (const std::uint8_t v : byte.values) {
            text.append(" ").append(hex(v, kByteDigits));
        }
        text += " -> " + hex(byte.majority, kByteDigits);
    }
    return text;
}

// Writes the same fields whether or not the reads agree, so a consistent result still has its
// eight bit entries and a "first" array. Addresses are numbers with `base` added; values and
// majority are hex strings.
void addReadsFields(const ops::compare::ReadsReport& reads, std::uint64_t base, Json& object) {
    object["consistent"] = reads.consistent();
    object["unstable"] = reads.unstable;
    Json bits = Json::array();
    for (unsigned bit = 0; bit < kDataBits; ++bit) {
        bits.push_back({{"bit", bit}, {"unstable", reads.bits[bit]}});
    }
    object["bits"] = bits;
    Json first = Json::array();
    for (const ops::compare::UnstableByte& byte : reads.first) {
        Json values = Json::array();
        for (const std::uint8_t v : byte.values) {
            values.push_back(hex(v, kByteDigits));
        }
        first.push_back({{"address", base + byte.address},
                         {"values", values},
                         {"majority", hex(byte.majority, kByteDigits)}});
    }
    object["first"] = first;
}

} // namespace morvane::cli
