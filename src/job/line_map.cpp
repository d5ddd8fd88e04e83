/*
 * Turns written descriptions of swapped address and data lines into permutations in which entry k
 * names the source bit for result bit k. readLineMap drives the work: pairs fill one shared Wiring
 * per kind of line, straight defaults complete it, swaps then exchange its pins, and a list may
 * replace all of that for its kind. Text is cut into views and checked piece by piece, and the
 * first problem found is thrown as a LineError whose message is built from the facts gathered on
 * the spot. The small permutation helpers invert, reverse or apply a result, while checkLineBlock
 * is a separate step for when the block size is known.
 */
#include "job/line_map.h"

#include "job/hex_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>
#include <utility>

namespace morvane {
namespace {

constexpr char kAddressLetter = 'A';
constexpr char kDataLetter = 'D';

// readLine is the source of these and has checked the number against the line count of its kind,
// so it can index the Wiring vectors directly.
struct Line {
    LineKind kind;
    unsigned number;
};

// The result is a view into the caller's text, so that text must outlive it. A text of blanks only
// gives an empty view.
std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kBlanks = " \t";
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The comma-separated items of `text`, trimmed; empty items are kept, to be refused.
std::vector<std::string_view> items(std::string_view text) {
    std::vector<std::string_view> parts;
    for (std::size_t at = 0;;) {
        const auto comma = text.find(',', at);
        // Without a further comma, comma - at is still a huge length, which substr cuts to the
        // rest of the text. An empty text therefore gives one empty item, and "7," gives "7" and
        // an empty one.
        parts.push_back(trimmed(text.substr(at, comma - at)));
        if (comma == std::string_view::npos) {
            return parts;
        }
        at = comma + 1;
    }
}

// A decimal number of digits only.
std::optional<unsigned> number(std::string_view text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars takes no sign or leading blank for an unsigned value and reports overflow as an
    // error. The end check refuses leftovers, as in "7x".
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::string kindName(LineKind kind) {
    return kind == LineKind::Data ? "data" : "address";
}

char letter(LineKind kind) {
    return kind == LineKind::Data ? kDataLetter : kAddressLetter;
}

std::string lineName(LineKind kind, unsigned number) {
    return letter(kind) + std::to_string(number);
}

// "D7..D0"
std::string span(LineKind kind, unsigned lines) {
    // Needs at least one line, since lines - 1 would wrap at zero.
    return lineName(kind, lines - 1) + ".." + lineName(kind, 0);
}

// How an entry of a list is named: "bit 3" for data, "line 3" for address.
std::string entryName(LineKind kind, unsigned number) {
    return (kind == LineKind::Data ? "bit " : "line ") + std::to_string(number);
}

std::string numberList(LineKind kind, const std::vector<unsigned>& numbers) {
    std::string text = kind == LineKind::Data ? "bit" : "line";
    text += numbers.size() > 1 ? "s " : " ";
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        text += (i == 0 ? "" : ", ") + std::to_string(numbers[i]);
    }
    return text;
}

// 0x20000 -> "128 KiB", 4 -> "4-byte": the size of a block.
std::string blockName(std::uint64_t bytes) {
    constexpr std::array<const char*, 4> kUnits = {"", "KiB", "MiB", "GiB"};
    constexpr std::uint64_t kStep = 1024;
    std::size_t unit = 0;
    // Divides only while nothing is lost, so 1536 stays "1536-byte" instead of being rounded to 1
    // KiB. The first condition keeps unit inside the table, so larger sizes stay in GiB.
    while (unit + 1 < kUnits.size() && bytes >= kStep && bytes % kStep == 0) {
        bytes /= kStep;
        ++unit;
    }
    return std::to_string(bytes) + (unit == 0 ? "-byte" : std::string(" ") + kUnits[unit]);
}

// Each fault reads only the fields its thrower filled, so a new use of a field here needs the
// matching assignment where that fault is raised. A value that no case handles ends in an empty
// text.
std::string describe(const LineFacts& e) {
    switch (e.fault) {
    case LineFault::BadEntry:
        switch (e.form) {
        case LineForm::List:
            return "'" + e.text + "' is not a line number or a range such as 15-8";
        case LineForm::Wiring:
            return "'" + e.text + "' is not a pair BOARD=CHIP such as A14=A15 or D0=D7";
        case LineForm::Swap:
            return "'" + e.text + "' is not two lines such as A14,A15 or D0,D1";
        }
        break;
    case LineFault::Count:
        if (e.kind == LineKind::Data) {
            return std::to_string(e.count) + " entries given, " + std::to_string(e.expected) +
                   " expected (" + span(e.kind, e.expected) + ")";
        }
        return std::to_string(e.count) + " lines given, 1 to " + std::to_string(kMaxAddressLines) +
               " expected";
    case LineFault::OutOfRange:
        if (e.form == LineForm::List) {
            return entryName(e.kind, e.line) + " is beyond the " + std::to_string(e.expected) +
                   " " + kindName(e.kind) + " lines " + span(e.kind, e.expected);
        }
        return lineName(e.kind, e.line) + " is not one of the " + std::to_string(e.expected) + " " +
               kindName(e.kind) + " lines " + span(e.kind, e.expected);
    case LineFault::Repeated:
        // For the data list 7,6,5,4,3,2,1,1 this gives "bit 1 appears twice and bit 0 is missing
        // (8 entries for D7..D0 expected)".
        return numberList(e.kind, e.twice) + (e.twice.size() > 1 ? " appear" : " appears") +
               " twice and " + numberList(e.kind, e.missing) +
               (e.missing.size() > 1 ? " are" : " is") + " missing (" + std::to_string(e.expected) +
               " entries for " + span(e.kind, e.expected) + " expected)";
    case LineFault::BlockSize:
        // Here expected holds the number of address lines, not a size: 17 lines make blocks of
        // 0x20000 bytes, shown as 128 KiB.
        return std::to_string(e.expected) + " address lines make " +
               blockName(std::uint64_t{1} << e.expected) + " blocks; the block is 0x" +
               hexTextForm(e.blockBytes) + " bytes, not a multiple of 0x" +
               hexTextForm(std::uint64_t{1} << e.expected);
    case LineFault::BoardTwice:
        // The roles of first and second depend on the fault: here they are chip pins claimed by
        // one board line, while for PinTwice they are board lines that meet at one chip pin.
        return "board " + lineName(e.kind, e.line) + " is named twice (to chip " +
               lineName(e.kind, e.first) + " and " + lineName(e.kind, e.second) + ")";
    case LineFault::PinTwice:
        return "chip " + lineName(e.kind, e.line) + " is reached twice (from " +
               lineName(e.kind, e.first) + " and " + lineName(e.kind, e.second) + ")";
    case LineFault::MixedKinds:
        return "'" + e.text + "' joins an address line to a data line, which no byte " +
               "rearrangement can undo";
    case LineFault::MixedForms:
        return "the " + kindName(e.kind) + " lines are given both as a list and as pairs";
    case LineFault::SameLine:
        return "'" + e.text + "' names the same line twice";
    case LineFault::OddWords:
        return "the block is 0x" + hexTextForm(e.blockBytes) +
               " bytes, not a whole number of 16-bit words";
    }
    return {};
}

// Control never comes back from here, so code after a failed check may rely on it, as readLine
// does when it dereferences value.
[[noreturn]] void fail(LineFacts facts) {
    throw LineError(std::move(facts));
}

// Sets only what every fault has in common; the caller adds the fields that describe reads for
// this fault.
LineFacts error(LineFault fault, LineForm form, LineKind kind) {
    LineFacts facts;
    facts.fault = fault;
    facts.form = form;
    facts.kind = kind;
    return facts;
}

unsigned lineCount(LineKind kind, unsigned dataLines) {
    return kind == LineKind::Data ? dataLines : kMaxAddressLines;
}

// "A14", "d0": a line of either kind, checked against the lines there are.
Line readLine(std::string_view text, std::string_view item, LineForm form, unsigned dataLines) {
    // Clearing bit 0x20 turns a lower-case letter into its capital: 'd' is 0x64 and becomes 0x44,
    // 'D'. The empty test comes first because front() needs a character.
    const char first = text.empty() ? '\0' : static_cast<char>(text.front() & ~0x20);
    const auto value = number(text.empty() ? text : text.substr(1));
    if ((first != kAddressLetter && first != kDataLetter) || !value) {
        // The kind is not known at this point, and the BadEntry message does not use it.
        auto e = error(LineFault::BadEntry, form, LineKind::Data);
        e.text = item;
        fail(std::move(e));
    }
    const LineKind kind = first == kDataLetter ? LineKind::Data : LineKind::Address;
    // Numbers start at 0, so with 8 data lines D7 is the last one accepted. The vectors in Wiring
    // are indexed by this number later without another check.
    if (*value >= lineCount(kind, dataLines)) {
        auto e = error(LineFault::OutOfRange, form, kind);
        e.line = *value;
        e.expected = lineCount(kind, dataLines);
        fail(std::move(e));
    }
    return {kind, *value};
}

// A list in MAME's order with ranges expanded, checked as a permutation of `expected` lines
// (for address lists, as many as the list names).
std::vector<unsigned> readList(std::string_view text, LineKind kind, unsigned expected) {
    struct Range {
        unsigned from;
        unsigned to;
    };
    std::vector<Range> ranges;
    // Entries are counted before any range is expanded, so a range like 0-4000000000 is refused by
    // its count and never fills memory.
    std::uint64_t count = 0;
    for (const std::string_view item : items(text)) {
        // Only the first dash splits the item. In "15-8-2" the second half is "8-2", which number
        // refuses, and "-5" fails on its empty first half.
        const auto dash = item.find('-');
        const auto from = number(trimmed(item.substr(0, dash)));
        const auto to =
            dash == std::string_view::npos ? from : number(trimmed(item.substr(dash + 1)));
        if (!from || !to) {
            auto e = error(LineFault::BadEntry, LineForm::List, kind);
            e.text = item;
            fail(std::move(e));
        }
        ranges.push_back({*from, *to});
        // The 64-bit one keeps the sum from wrapping: 0-4294967295 counts as 4294967296 entries,
        // not 0.
        count += (*from > *to ? *from - *to : *to - *from) + 1ull;
    }
    const bool countFits =
        kind == LineKind::Data ? count == expected : count >= 1 && count <= kMaxAddressLines;
    if (!countFits) {
        auto e = error(LineFault::Count, LineForm::List, kind);
        e.count = count;
        e.expected = kind == LineKind::Data ? expected : 0;
        fail(std::move(e));
    }
    const auto lines = static_cast<unsigned>(count);
    std::vector<unsigned> list;
    for (const Range range : ranges) {
        // A range runs the way it is written: 15-8 from the top down, 0-7 from the bottom up.
        for (unsigned at = range.from;; at = range.from > range.to ? at - 1 : at + 1) {
            list.push_back(at);
            if (at == range.to) {
                break;
            }
        }
    }
    // There are exactly `lines` entries, so once all are below `lines`, a missing number implies a
    // repeated one. Testing e.twice alone is therefore enough to prove a permutation.
    std::vector<unsigned> seen(lines, 0);
    for (const unsigned entry : list) {
        if (entry >= lines) {
            auto e = error(LineFault::OutOfRange, LineForm::List, kind);
            e.line = entry;
            e.expected = lines;
            fail(std::move(e));
        }
        ++seen[entry];
    }
    auto e = error(LineFault::Repeated, LineForm::List, kind);
    e.expected = lines;
    for (unsigned line = 0; line < lines; ++line) {
        if (seen[line] > 1) {
            e.twice.push_back(line);
        } else if (seen[line] == 0) {
            e.missing.push_back(line);
        }
    }
    if (!e.twice.empty()) {
        fail(std::move(e));
    }
    // The text names the highest bit first, while the result is indexed from bit 0. The list 1,0,2
    // becomes {2,0,1}, so result bit 0 comes from source bit 2.
    return listOrder(list);
}

// The wiring of one kind of line: which chip pin each board line reaches.
struct Wiring {
    std::vector<std::optional<unsigned>> named; // by board line, as the pairs name them
    std::vector<unsigned> pin;                  // by board line, after straight defaults
    bool given = false;                         // any pair or swap of the kind
    LineForm form = LineForm::Wiring;           // the first form that gave it
};

void name(Wiring& wiring, LineForm form) {
    if (!wiring.given) {
        wiring.form = form;
    }
    wiring.given = true;
}

void readPairs(std::string_view text, unsigned dataLines, std::array<Wiring, 2>& wirings) {
    for (const std::string_view item : items(text)) {
        // Only the first equals sign splits the pair, so "A1=A2=A3" leaves "A2=A3" as the chip
        // side, which readLine refuses.
        const auto equals = item.find('=');
        if (equals == std::string_view::npos) {
            auto e = error(LineFault::BadEntry, LineForm::Wiring, LineKind::Data);
            e.text = item;
            fail(std::move(e));
        }
        const Line board =
            readLine(trimmed(item.substr(0, equals)), item, LineForm::Wiring, dataLines);
        const Line chip =
            readLine(trimmed(item.substr(equals + 1)), item, LineForm::Wiring, dataLines);
        if (board.kind != chip.kind) {
            auto e = error(LineFault::MixedKinds, LineForm::Wiring, board.kind);
            e.text = item;
            fail(std::move(e));
        }
        Wiring& wiring = wirings[static_cast<std::size_t>(board.kind)];
        name(wiring, LineForm::Wiring);
        auto& slot = wiring.named[board.number];
        // The wirings are shared by all texts of a request, so a board line named in two different
        // texts is caught too, even when both name the same pin.
        if (slot) {
            auto e = error(LineFault::BoardTwice, LineForm::Wiring, board.kind);
            e.line = board.number;
            e.first = *slot;
            e.second = chip.number;
            fail(std::move(e));
        }
        slot = chip.number;
    }
}

// Fills the straight defaults and checks that no chip pin is reached twice.
void complete(Wiring& wiring, LineKind kind) {
    const auto lines = static_cast<unsigned>(wiring.named.size());
    std::vector<std::optional<unsigned>> reachedFrom(lines);
    wiring.pin.resize(lines);
    for (unsigned board = 0; board < lines; ++board) {
        // An unnamed board line takes the pin of its own number. A14=A15 alone therefore fails,
        // because board A15 also falls on chip A15; A15=A14 has to be given as well.
        const unsigned pin = wiring.named[board].value_or(board);
        wiring.pin[board] = pin;
        // With every pin in range and none reached twice, `pin` is a permutation, which
        // inversePermutation relies on.
        if (reachedFrom[pin]) {
            auto e = error(LineFault::PinTwice, LineForm::Wiring, kind);
            e.line = pin;
            e.first = *reachedFrom[pin];
            e.second = board;
            fail(std::move(e));
        }
        reachedFrom[pin] = board;
    }
}

// Needs `pin` as complete leaves it, and changes it in place, so swaps build on the pairs and on
// each other in the order given. From straight lines, D0,D1 and then D1,D2 give pins {1,2,0} for
// D0 to D2.
void readSwap(std::string_view text, unsigned dataLines, std::array<Wiring, 2>& wirings) {
    const auto parts = items(text);
    if (parts.size() != 2) {
        auto e = error(LineFault::BadEntry, LineForm::Swap, LineKind::Data);
        e.text = text;
        fail(std::move(e));
    }
    const Line x = readLine(parts[0], text, LineForm::Swap, dataLines);
    const Line y = readLine(parts[1], text, LineForm::Swap, dataLines);
    if (x.kind != y.kind) {
        auto e = error(LineFault::MixedKinds, LineForm::Swap, x.kind);
        e.text = text;
        fail(std::move(e));
    }
    if (x.number == y.number) {
        auto e = error(LineFault::SameLine, LineForm::Swap, x.kind);
        e.text = text;
        fail(std::move(e));
    }
    Wiring& wiring = wirings[static_cast<std::size_t>(x.kind)];
    name(wiring, LineForm::Swap);
    // The two board lines exchange the chip pins they reach.
    std::swap(wiring.pin[x.number], wiring.pin[y.number]);
}

bool isIdentity(const std::vector<unsigned>& from) {
    for (unsigned k = 0; k < from.size(); ++k) {
        if (from[k] != k) {
            return false;
        }
    }
    return true;
}

} // namespace

// The message is built before the facts are moved, since the base class is initialised ahead of
// the member.
LineError::LineError(LineFacts facts) : JobError(describe(facts)), facts_(std::move(facts)) {}

// `from` must be a permutation of 0 to size - 1, as its entries are used as indexes unchecked. For
// example, {2,0,1} gives {1,2,0}.
std::vector<unsigned> inversePermutation(const std::vector<unsigned>& from) {
    std::vector<unsigned> inverse(from.size());
    for (unsigned k = 0; k < from.size(); ++k) {
        inverse[from[k]] = k;
    }
    return inverse;
}

LineMap inverse(const LineMap& map) {
    return {map.dataLines, inversePermutation(map.data), inversePermutation(map.address)};
}

// Reversing is its own inverse, so the same call converts a written list to bit order and back.
std::vector<unsigned> listOrder(const std::vector<unsigned>& from) {
    return {from.rbegin(), from.rend()};
}

// Bits of value at or above the size of `from` do not reach the result, unless an entry names
// them, so a caller that needs upper address bits must carry them over itself. With {1,2,0}, the
// value 0b011 gives 0b101.
std::uint64_t applyPermutation(const std::vector<unsigned>& from, std::uint64_t value) {
    std::uint64_t result = 0;
    for (unsigned k = 0; k < from.size(); ++k) {
        result |= ((value >> from[k]) & 1u) << k;
    }
    return result;
}

LineMap readLineMap(const LineRequest& request) {
    LineMap map;
    map.dataLines = request.dataLines;
    std::array<Wiring, 2> wirings; // by LineKind
    wirings[static_cast<std::size_t>(LineKind::Data)].named.resize(request.dataLines);
    wirings[static_cast<std::size_t>(LineKind::Address)].named.resize(kMaxAddressLines);
    for (const std::string& text : request.wirings) {
        readPairs(text, request.dataLines, wirings);
    }
    // Both kinds are completed even when no pair names them, because a swap may be the first to
    // touch a kind and needs its pins in place.
    for (const LineKind kind : {LineKind::Data, LineKind::Address}) {
        complete(wirings[static_cast<std::size_t>(kind)], kind);
    }
    for (const std::string& text : request.swaps) {
        readSwap(text, request.dataLines, wirings);
    }

    for (const LineKind kind : {LineKind::Data, LineKind::Address}) {
        const Wiring& wiring = wirings[static_cast<std::size_t>(kind)];
        const auto& list = kind == LineKind::Data ? request.dataList : request.addressList;
        auto& from = kind == LineKind::Data ? map.data : map.address;
        // A swap sets `given` as well, so a list cannot be combined with swaps of the same kind
        // either.
        if (list && wiring.given) {
            fail(error(LineFault::MixedForms, wiring.form, kind));
        }
        if (list) {
            // For addresses the last argument has no effect. A straight address list such as 1-0
            // is kept as {0,1}, so checkLineBlock still asks for a multiple of 4 bytes.
            from = readList(*list, kind, request.dataLines);
        } else if (wiring.given && kind == LineKind::Data) {
            // Board bit k is read from the chip pin it reaches.
            from = wiring.pin;
        } else if (wiring.given) {
            // The chip sees bit k of the board's address on the pin it reaches; the result
            // byte at a board address is read from that chip address. Lines above the
            // highest that moves are left out, so that blocks are no larger than needed.
            from = inversePermutation(wiring.pin);
            // Dropping a last entry that maps to itself leaves a valid permutation of the rest.
            // Swapping only A0 and A1 ends as {1,0}, which means 4-byte blocks, and swaps that
            // cancel out leave nothing.
            while (!from.empty() && from.back() == from.size() - 1) {
                from.pop_back();
            }
        }
    }
    if (!map.address.empty() && isIdentity(map.address) && !request.addressList) {
        map.address.clear();
    }
    return map;
}

// readLineMap does not run this check, so it has to be called once the block size is known. A size
// of 0 passes both tests.
void checkLineBlock(const LineMap& map, std::uint64_t blockBytes) {
    if (map.dataLines == kWordDataLines && blockBytes % 2 != 0) {
        auto e = error(LineFault::OddWords, LineForm::List, LineKind::Data);
        e.blockBytes = blockBytes;
        fail(std::move(e));
    }
    const auto lines = static_cast<unsigned>(map.address.size());
    // A permutation of n address lines moves bytes within 2^n of them, so a partial block at the
    // end could not be rearranged. With 16 lines, 0x18000 bytes leave a remainder of 0x8000 and
    // are refused. No address lines means no limit.
    if (lines != 0 && blockBytes % (std::uint64_t{1} << lines) != 0) {
        auto e = error(LineFault::BlockSize, LineForm::List, LineKind::Address);
        e.expected = lines;
        e.blockBytes = blockBytes;
        fail(std::move(e));
    }
}

} // namespace morvane
