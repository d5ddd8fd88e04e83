/*
 * Words the outcome of identifying a dump, as plain text and as JSON, along with the commands that
 * apply it. Both forms choose in the same order: a blank dump, then an answer that is not a lane,
 * then the first lane layout, then a lane answer on its own. A hit holds only a reference into the
 * DAT index, so the index passed in must be the one the search was made with. For a view,
 * orderedHits decides which hit speaks first; a set of chip dumps has its own two functions and an
 * interleave command.
 */
#include "cli/identify_text.h"

#include "cli/shell_word.h"
#include "ops/identify/apply_command.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

namespace morvane::cli {
namespace {

using namespace ops::identify;

std::string hex32(std::uint32_t value) {
    char text[16];
    // Leading zeros are kept, so the text has eight digits: 0x1A2B gives 00001a2b.
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

std::string hexBytes(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 0xF];
    }
    return text;
}

std::string datLabel(const DatInfo& dat) {
    // A DAT whose header has no name is called by its source, so the label still tells where the
    // entry came from.
    std::string label = dat.header.name.empty() ? dat.source : dat.header.name;
    if (!dat.header.version.empty()) {
        label += " " + dat.header.version;
    }
    return label;
}

std::string inQuotes(std::string_view text) {
    std::string out = "\"";
    out.append(text);
    out += '"';
    return out;
}

std::string entryText(const RomView& rom) {
    std::string text = inQuotes(rom.set) + " (" + datLabel(*rom.dat) + ")";
    if (rom.status == RomStatus::BadDump) {
        text += " (baddump)";
    }
    return text;
}

std::string confirmationText(Confirmation confirmed) {
    switch (confirmed) {
    case Confirmation::Sha1:
        return "confirmed by SHA-1";
    case Confirmation::Md5:
        return "confirmed by MD5: the DAT has no SHA-1";
    case Confirmation::CrcOnly:
        // Leaves the switch for the last return, which then also covers a value outside the
        // enumeration.
        break;
    }
    return "CRC-32 only: the DAT has no SHA-1";
}

std::string confirmationId(Confirmation confirmed) {
    return confirmed == Confirmation::Sha1  ? "sha1"
           : confirmed == Confirmation::Md5 ? "md5"
                                            : "crc32";
}

// The hits of a view, parents before clones, DAT order otherwise.
std::vector<Hit> orderedHits(const DatIndex& index, const ViewResult& view) {
    // A copy is sorted and the view keeps its own order. The comparison tells only parents from
    // clones, and the stable sort leaves equals as they were: clone A, parent B, parent C come out
    // as B, C, A.
    std::vector<Hit> hits = view.hits;
    std::stable_sort(hits.begin(), hits.end(), [&](const Hit& a, const Hit& b) {
        return index.rom(a.rom).cloneOf.empty() && !index.rom(b.rom).cloneOf.empty();
    });
    return hits;
}

std::string commandLine(const CommandStep& step, const std::string& file,
                        const IdentifyWording& wording) {
    // Appended word by word: GCC 12 at -O3 reports a false -Wrestrict on " " + a string.
    std::string line = "morvane-cli";
    const auto add = [&](const std::string& word) {
        line += ' ';
        line += shellWord(word);
    };
    for (const std::string& word : step.words) {
        add(word);
    }
    // A step that identifies again needs the same DATs, so each is repeated behind a --dat of its
    // own. Other steps take none.
    if (step.identifyApply) {
        for (const std::string& dat : wording.datArgs) {
            add("--dat");
            add(dat);
        }
    }
    // The suffix is joined to the path before shellWord sees it, so that the two are treated as a
    // single word.
    add(file + step.inputSuffix);
    return line;
}

std::vector<std::string> commandLines(const std::vector<CommandStep>& steps,
                                      const std::string& file, const IdentifyWording& wording) {
    std::vector<std::string> lines;
    for (const CommandStep& step : steps) {
        lines.push_back(commandLine(step, file, wording));
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines, std::string_view separator) {
    std::string text;
    for (const std::string& line : lines) {
        // Tests the text so far and not a position, so no separator is put at the front.
        if (!text.empty()) {
            text.append(separator);
        }
        text += line;
    }
    return text;
}

bool wholeAnswer(const Identification& id) {
    // An answer is an index into the views. One that is a lane covers only part of the dump, so it
    // does not count as whole and a layout of all the lanes goes before it.
    return id.answer && id.views[*id.answer].view.view.kind != ViewKind::Lane;
}

std::string laneName(const LaneLayout& layout, std::size_t lane) {
    // Even and odd describe two lanes of one byte each. With more lanes or wider ones the lane is
    // numbered from 0.
    if (layout.ways == 2 && layout.width == 1) {
        return lane == 0 ? "even lane" : "odd lane";
    }
    return "lane " + std::to_string(lane);
}

std::string layoutText(const LaneAnswer& answer) {
    // Two one-byte lanes in four banks of a swapped dump read "byte lanes of 2 in 4 banks after
    // swap16". A single bank is not mentioned.
    std::string text = std::string(answer.layout.width == 1 ? "byte" : "16-bit") + " lanes of " +
                       std::to_string(answer.layout.ways);
    if (answer.banks > 1) {
        text += " in " + std::to_string(answer.banks) + " banks";
    }
    if (answer.layout.swapped) {
        text += " after swap16";
    }
    return text;
}

std::string triedText(const Identification& id) {
    std::vector<std::string> ids;
    for (const ViewResult& view : id.views) {
        std::string name = viewId(view.view.view);
        // The size is part of a padded view's name, so pads to two sizes are both listed. Views
        // whose names are equal are listed once, where the first of them stood.
        if (view.view.view.kind == ViewKind::Pad) {
            name += " to " + std::to_string(view.view.view.size);
        }
        if (std::find(ids.begin(), ids.end(), name) == ids.end()) {
            ids.push_back(name);
        }
    }
    return joined(ids, ", ");
}

nlohmann::ordered_json hitJson(const DatIndex& index, const Hit& hit) {
    const RomView rom = index.rom(hit.rom);
    nlohmann::ordered_json object;
    object["dat"] = rom.dat->header.name;
    object["dat_version"] = rom.dat->header.version;
    object["dat_path"] = rom.dat->source;
    object["set"] = std::string(rom.set);
    object["rom"] = std::string(rom.name);
    object["status"] = std::string(statusName(rom.status));
    object["confirmed"] = confirmationId(hit.confirmed);
    // Region and offset are left out when the entry has none. An offset of 0 is still written,
    // since the test is for its presence and not for its value.
    if (!rom.region.empty()) {
        object["region"] = std::string(rom.region);
    }
    if (rom.offset) {
        object["offset"] = *rom.offset;
    }
    return object;
}

} // namespace

bool identified(const run::DumpIdentity& identity) {
    const Identification& id = identity.identification;
    // A blank dump does not count even if it has hits, as its content says nothing about which
    // chip it came from. Otherwise a lane layout is enough without an answering view.
    return !id.blank && (id.answer || !id.lanes.empty());
}

std::vector<std::string> answerCommands(const run::DumpIdentity& identity, const std::string& file,
                                        const IdentifyWording& wording) {
    const Identification& id = identity.identification;
    if (id.blank) {
        return {};
    }
    if (wholeAnswer(id)) {
        return commandLines(applyCommand(id.views[*id.answer].view.view, id.size), file, wording);
    }
    if (!id.lanes.empty()) {
        return commandLines(laneCommand(id.lanes.front(), id.size), file, wording);
    }
    // Reached only with an answer that is a single lane and no layout to put before it; the whole
    // answers and the layouts have returned above.
    if (id.answer) {
        return commandLines(applyCommand(id.views[*id.answer].view.view, id.size), file, wording);
    }
    return {};
}

std::string identifyText(const run::DumpIdentity& identity, const DatIndex& index,
                         const std::string& file, const IdentifyWording& wording) {
    const Identification& id = identity.identification;
    std::string text;
    if (id.blank) {
        // The dump as it is: its other views of a blank are blanks of other sizes.
        const ViewResult& asIs = id.views.front();
        const std::uint64_t matches = asIs.hits.size();
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02X", *id.blank);
        text = file + ": all bytes " + byte + ": matches " + std::to_string(matches) +
               " blank-chip entries; not an identification\n";
        if (wording.all) {
            // The entries are listed on request only. The count in the line above is given either
            // way.
            for (const Hit& hit : orderedHits(index, asIs)) {
                const RomView rom = index.rom(hit.rom);
                text += "  " + inQuotes(rom.name) + " of " + entryText(rom) + "\n";
            }
        }
        return text;
    }
    // Empty when there is nothing to run, and then the headline ends without an apply part.
    // Several steps are joined in the order they were given.
    const std::vector<std::string> commands = answerCommands(identity, file, wording);
    const std::string apply = commands.empty() ? "" : "; apply: " + joined(commands, "; ");
    // Beside an empty list of lanes the answer is tested too, because the next line reads it.
    if (wholeAnswer(id) || (id.answer && id.lanes.empty())) {
        const ViewResult& view = id.views[*id.answer];
        const std::vector<Hit> hits = orderedHits(index, view);
        // Needs a hit in the answering view. The first one after sorting gives the headline, so a
        // parent is named rather than its clone.
        const RomView rom = index.rom(hits.front().rom);
        const bool asIs = view.view.view.kind == ViewKind::AsIs;
        text = file + ": " + entryText(rom) +
               (asIs ? " as it is" : " after " + viewName(view.view.view)) + apply + "\n";
        text += "  entry " + inQuotes(rom.name) + " of " + inQuotes(rom.set);
        // A description equal to the set's name would only repeat it.
        if (!rom.setDescription.empty() && rom.setDescription != rom.set) {
            text += " (" + std::string(rom.setDescription) + ")";
        }
        text += ", " + rom.dat->source + "\n";
        text += "  view " + viewName(view.view.view) + ": " + std::to_string(view.view.size) +
                " bytes, crc32 " + hex32(view.view.crc);
        // A view without digests is shown by its CRC-32 alone.
        if (view.digests) {
            text += ", sha1 " + hexBytes(view.digests->sha1);
        }
        text += " (" + confirmationText(hits.front().confirmed) + ")\n";
        if (hits.size() > 1) {
            if (wording.all) {
                // Starts at 1, since the first hit is the headline already.
                for (std::size_t k = 1; k < hits.size(); ++k) {
                    const RomView other = index.rom(hits[k].rom);
                    text += "  also " + inQuotes(other.name) + " of " + entryText(other) + "\n";
                }
            } else {
                text += "  and " + std::to_string(hits.size() - 1) + " more (--all lists them)\n";
            }
        }
        if (!view.refuted.empty()) {
            text += "  " + std::to_string(view.refuted.size()) +
                    " more had its CRC-32 but not its SHA-1 (or MD5): not matches\n";
        }
        return text;
    }
    if (!id.lanes.empty()) {
        const LaneAnswer& answer = id.lanes.front();
        // Set, DAT and region are read from the first chip and stand for the whole layout, so its
        // chips are taken to belong together.
        const RomView first = index.rom(answer.chips.front().rom);
        text = file + ": " + entryText(first);
        if (!first.region.empty()) {
            text += " " + std::string(first.region);
        }
        text += ", as " + layoutText(answer) + apply + "\n";
        for (std::uint8_t bank = 0; bank < answer.banks; ++bank) {
            std::vector<std::string> lanes;
            for (std::size_t lane = 0; lane < answer.layout.ways; ++lane) {
                // The chips lie bank by bank, with the lanes of a bank side by side: with 2 ways,
                // lane 1 of bank 1 is chip 1 * 2 + 1 = 3. The list must hold banks times ways
                // entries.
                const Hit& chip = answer.chips[bank * answer.layout.ways + lane];
                const RomView rom = index.rom(chip.rom);
                lanes.push_back(laneName(answer.layout, lane) + " = " + std::string(rom.name) +
                                " (crc32 " + hex32(rom.crc) +
                                (rom.status == RomStatus::BadDump ? ", baddump" : "") + ")");
            }
            // The bank's number is shown only when there is more than one.
            text += (answer.banks > 1 ? "  bank " + std::to_string(bank) + ": " : "  ") +
                    joined(lanes, ", ") + "\n";
        }
        if (id.lanes.size() > 1) {
            text +=
                "  and " + std::to_string(id.lanes.size() - 1) + " more sets hold these chips\n";
        }
        return text;
    }
    text = file + ": no match among " + std::to_string(index.romCount()) + " ROMs in " +
           std::to_string(index.dats().size()) + " DATs\n";
    text += "  tried: " + triedText(id) + "\n";
    // Counts entries of the dump's own size; the sizes of its padded or split views play no part,
    // and the list of a near set below uses the same size.
    text += "  same size (" + std::to_string(id.size) +
            " bytes): " + std::to_string(index.countOfSize(id.size)) + " entries";
    if (wording.nearSet) {
        const std::vector<std::uint32_t> entries = index.entriesOfSet(*wording.nearSet, id.size);
        text += "; in " + inQuotes(*wording.nearSet) + ": " + std::to_string(entries.size()) + "\n";
        for (const std::uint32_t entry : entries) {
            // These are listed for comparison by name and CRC-32 and are not matches.
            const RomView rom = index.rom(entry);
            text += "    " + inQuotes(rom.name) + " crc32 " + hex32(rom.crc) + " (" +
                    datLabel(*rom.dat) + ")\n";
        }
    } else {
        text += " (--near SET lists a set's entries of this size)\n";
    }
    std::size_t refuted = 0;
    for (const ViewResult& view : id.views) {
        refuted += view.refuted.size();
    }
    if (refuted != 0) {
        text += "  " + std::to_string(refuted) +
                " entries had a view's CRC-32 but not its SHA-1 (or MD5): not matches\n";
    }
    text += "  a DAT holds only hashes: how near the dump is to an entry needs that entry's file\n";
    return text;
}

nlohmann::ordered_json identifyJson(const run::DumpIdentity& identity, const DatIndex& index,
                                    const std::string& file, const IdentifyWording& wording) {
    const Identification& id = identity.identification;
    nlohmann::ordered_json object;
    object["source"] = file;
    object["size"] = id.size;
    object["identified"] = identified(identity);
    if (id.blank) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02X", *id.blank);
        // Two hex digits as a string, or null below, so the key is there in both cases.
        object["blank"] = byte;
    } else {
        object["blank"] = nullptr;
    }
    nlohmann::ordered_json headers = nlohmann::ordered_json::array();
    for (const SkipResult& header : identity.headers) {
        // The library turns a braced list of pairs that start with a string into an object, so
        // each header is one object and not an array of arrays.
        headers.push_back(
            {{"rule", header.detector}, {"begin", header.begin}, {"end", header.end}});
    }
    object["headers"] = headers;
    nlohmann::ordered_json views = nlohmann::ordered_json::array();
    for (const ViewResult& view : id.views) {
        nlohmann::ordered_json entry;
        entry["view"] = viewId(view.view.view);
        entry["name"] = viewName(view.view.view);
        const View& v = view.view.view;
        // Only a lane has a place to tell; views of other kinds go without these three keys.
        if (v.kind == ViewKind::Lane) {
            entry["lane"] = v.lane;
            entry["bank"] = v.bank;
            entry["banks"] = v.banks;
        }
        entry["size"] = view.view.size;
        entry["crc32"] = hex32(view.view.crc);
        // The dump as it is takes its SHA-1 from the digests of the identity, so it has one even
        // when the view carries no digests. Another view gives a SHA-1 only when it has digests of
        // its own.
        if (v.kind == ViewKind::AsIs) {
            entry["sha1"] = hexBytes(identity.digests.sha1);
        } else if (view.digests) {
            entry["sha1"] = hexBytes(view.digests->sha1);
        }
        // Read from the view's digests for each kind of view, the dump as it is included, and left
        // out when there is no MD5.
        if (view.digests && view.digests->md5) {
            entry["md5"] = hexBytes(*view.digests->md5);
        }
        nlohmann::ordered_json hits = nlohmann::ordered_json::array();
        // Sorted as in the plain text, so the first hit here is the one the text names.
        for (const Hit& hit : orderedHits(index, view)) {
            hits.push_back(hitJson(index, hit));
        }
        entry["hits"] = hits;
        // Left out when it would be 0.
        if (!view.refuted.empty()) {
            entry["refuted"] = view.refuted.size();
        }
        views.push_back(entry);
    }
    object["views"] = views;
    nlohmann::ordered_json lanes = nlohmann::ordered_json::array();
    for (const LaneAnswer& answer : id.lanes) {
        const RomView first = index.rom(answer.chips.front().rom);
        nlohmann::ordered_json entry;
        entry["set"] = std::string(first.set);
        entry["dat"] = first.dat->header.name;
        entry["region"] = std::string(first.region);
        entry["ways"] = answer.layout.ways;
        entry["width"] = answer.layout.width;
        entry["swapped"] = answer.layout.swapped;
        entry["banks"] = answer.banks;
        nlohmann::ordered_json chips = nlohmann::ordered_json::array();
        for (std::size_t k = 0; k < answer.chips.size(); ++k) {
            nlohmann::ordered_json chip = hitJson(index, answer.chips[k]);
            // Undoes the bank-by-bank order of the chips: with 2 ways, chip 3 is bank 3 / 2 = 1
            // and lane 3 % 2 = 1.
            chip["bank"] = k / answer.layout.ways;
            chip["lane"] = k % answer.layout.ways;
            chips.push_back(chip);
        }
        entry["chips"] = chips;
        // Each layout gets its own commands, while the plain text gives those of the first only.
        entry["commands"] = commandLines(laneCommand(answer, id.size), file, wording);
        lanes.push_back(entry);
    }
    object["lanes"] = lanes;
    const std::vector<std::string> commands = answerCommands(identity, file, wording);
    // A blank dump is tested first and has a null answer, even though its views above may show
    // hits.
    if (id.blank || (!id.answer && id.lanes.empty())) {
        object["answer"] = nullptr;
    } else if (wholeAnswer(id) || id.lanes.empty()) {
        // The second condition is enough to read the answer, because the branch above has taken
        // the case with neither an answer nor lanes.
        const ViewResult& view = id.views[*id.answer];
        // The fields of the best hit, with the view and the commands added to them.
        nlohmann::ordered_json answer = hitJson(index, orderedHits(index, view).front());
        answer["view"] = viewName(view.view.view);
        answer["commands"] = commands;
        object["answer"] = answer;
    } else {
        // The first set of "lanes".
        const LaneAnswer& lanes = id.lanes.front();
        const RomView first = index.rom(lanes.chips.front().rom);
        // A layout is made of several chips, so no single entry or confirmation is given here; the
        // chips stand under "lanes".
        object["answer"] = {{"dat", first.dat->header.name},
                            {"set", std::string(first.set)},
                            {"view", layoutText(lanes)},
                            {"commands", commands}};
    }
    object["roms"] = index.romCount();
    return object;
}

namespace {

std::vector<std::string> interleaveWords(const run::ChipSetMatch& match,
                                         const std::vector<std::string>& chips) {
    std::vector<std::string> words = {"morvane-cli", "interleave"};
    // A width of 1 goes unsaid. Two plain file names at width 2 give: morvane-cli interleave
    // --width 2 -o OUT a.bin b.bin.
    if (match.width != 1) {
        words.push_back("--width");
        words.push_back(std::to_string(match.width));
    }
    words.push_back("-o");
    words.push_back("OUT");
    // The order of the chips is the order of the interleave, so it must be the one the match was
    // found with. Each path is quoted here, which lets the callers join the words with plain
    // spaces.
    for (const std::string& chip : chips) {
        words.push_back(shellWord(chip));
    }
    return words;
}

} // namespace

std::string chipSetText(const run::ChipSetMatch& match, const std::vector<std::string>& chips,
                        const DatIndex& index) {
    // Needs at least one hit and takes the first as it comes; parents are not moved ahead of
    // clones here.
    const RomView rom = index.rom(match.hits.front().rom);
    std::string text = joined(chips, " + ");
    text +=
        ": " + entryText(rom) + " as their interleave (" +
        (match.width == 1 ? std::string("a byte") : std::to_string(match.width) + " bytes") +
        " from each in turn, in this order); apply: " + joined(interleaveWords(match, chips), " ");
    text += "\n  entry " + inQuotes(rom.name) + ", " + std::to_string(match.size) +
            " bytes, crc32 " + hex32(match.crc) + ", sha1 " + hexBytes(match.sha1) + " (" +
            confirmationText(match.hits.front().confirmed) + ")";
    if (match.hits.size() > 1) {
        text += "\n  and " + std::to_string(match.hits.size() - 1) + " more";
    }
    // Ends without a line break, unlike identifyText, so the caller has to add one.
    return text;
}

void addChipSetFields(const run::ChipSetMatch& match, const std::vector<std::string>& chips,
                      const DatIndex& index, nlohmann::ordered_json& object) {
    // Adds to the object it is given and leaves its other keys alone; an existing key of the same
    // name is overwritten.
    object["job"] = "identify";
    object["chip_set"] = true;
    object["width"] = match.width;
    object["size"] = match.size;
    object["crc32"] = hex32(match.crc);
    object["sha1"] = hexBytes(match.sha1);
    nlohmann::ordered_json hits = nlohmann::ordered_json::array();
    for (const Hit& hit : match.hits) {
        hits.push_back(hitJson(index, hit));
    }
    object["hits"] = hits;
    // One string, where the answer for a single dump has a list, since an interleave takes one
    // command.
    object["command"] = joined(interleaveWords(match, chips), " ");
}

std::string datWarningText(const ops::identify::DatWarning& warning) {
    std::string text = warning.source;
    if (warning.line != 0) {
        text += ":" + std::to_string(warning.line);
    }
    return text + ": warning: " + warning.text;
}

std::string datFailureText(const run::DatFailure& failure) {
    std::string text = failure.source;
    if (failure.line != 0) {
        text += ":" + std::to_string(failure.line);
    }
    return text + ": " + failure.reason;
}

} // namespace morvane::cli
