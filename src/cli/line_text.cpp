#include "cli/line_text.h"

namespace morvane::cli {
namespace {

// The option the fault is in; none for the block's.
std::string optionOf(const LineFacts& facts) {
    if (facts.fault == LineFault::BlockSize || facts.fault == LineFault::OddWords) {
        return {};
    }
    switch (facts.form) {
    case LineForm::List:
        return facts.kind == LineKind::Data ? "--data-bits" : "--address-bits";
    case LineForm::Wiring:
        return "--wire";
    case LineForm::Swap:
        return "--swap";
    }
    return {};
}

std::string line(const LineFacts& facts, unsigned number) {
    // Appended rather than prefixed: GCC 12 at -O3 reports a false -Wrestrict on a literal
    // placed before a temporary string.
    std::string name(1, facts.kind == LineKind::Data ? 'D' : 'A');
    return name.append(std::to_string(number));
}

std::string hint(const LineFacts& facts) {
    const bool data = facts.kind == LineKind::Data;
    switch (facts.fault) {
    case LineFault::BadEntry:
        switch (facts.form) {
        case LineForm::List:
            return "write the source of each line from the top one down, with ranges such as "
                   "15-8: --data-bits 7,6,5,4,3,2,0,1";
        case LineForm::Wiring:
            return "write BOARD=CHIP pairs, the line on the board first: --wire A14=A15,A15=A14";
        case LineForm::Swap:
            return "write the two lines to exchange: --swap A14,A15";
        }
        break;
    case LineFault::Count:
        return data ? "one entry per data line, the source of the top one first; --word takes "
                      "16 lines"
                    : "one entry per address line, the source of the top one first";
    case LineFault::OutOfRange:
        if (data && facts.form != LineForm::List && facts.expected == kByteDataLines &&
            facts.line < kWordDataLines) {
            return "--word takes the 16 data lines D15..D0";
        }
        return facts.form == LineForm::List ? "entries count from 0, each line once"
                                            : "lines are A0 to A31 and D0 to D15";
    case LineFault::Repeated:
        return "name each line once";
    case LineFault::BlockSize:
        return "select whole blocks with --begin and --end or --length";
    case LineFault::BoardTwice:
        return "name each board line once; lines not named are wired straight";
    case LineFault::PinTwice:
        return "for a swap write " + line(facts, facts.first) + "=" + line(facts, facts.line) +
               "," + line(facts, facts.line) + "=" + line(facts, facts.first) + " or --swap " +
               line(facts, facts.first) + "," + line(facts, facts.line);
    case LineFault::MixedKinds:
        return "pair address lines with address lines and data lines with data lines";
    case LineFault::MixedForms:
        return data ? "give the data lines either by --data-bits or by --wire and --swap"
                    : "give the address lines either by --address-bits or by --wire and --swap";
    case LineFault::SameLine:
        return "a swap names two different lines";
    case LineFault::OddWords:
        return "--word works on whole words: select an even number of bytes with --end or "
               "--length";
    }
    return {};
}

} // namespace

std::string lineFaultText(const LineError& error) {
    const LineFacts& facts = error.facts();
    const std::string option = optionOf(facts);
    return (option.empty() ? "" : option + ": ") + error.what() + "; " + hint(facts);
}

} // namespace morvane::cli
