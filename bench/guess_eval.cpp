// The byte-order guess's evaluation (run by scripts/guess-eval.sh): reads lines
//   SET <TAB> KIND <TAB> FILE
// from standard input and judges every case in memory. KIND is
//   all        the file is a right image: scramble it by each candidate transform's inverse and
//              expect that transform back;
//   abstain    judge the file as it is and expect an abstention;
//   expect=ID  judge the file as it is and expect transform ID;
//   headers    (FILE unused) one synthetic image per console header of the checksum rules,
//              messages and filler around a header whose checksum is made valid, each handled
//              as "all".
// Prints, per set, coverage (answered / cases), precision (right / answered; a tie counts as
// wrong; an answer that gives the same bytes as the truth is the truth) and the confusion of the
// transform cases, as Markdown, and every wrong answer.

#include "ops/checksums/headers/header_checksums.h"
#include "ops/guess/guess.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace guess = morvane::ops::guess;

namespace {

struct Tally {
    int cases = 0;
    int answered = 0;
    int right = 0;
    int controls = 0;      // abstain and expect= cases
    int controlsRight = 0; // of which ended as expected
    // Abstentions by cause: no candidate with enough evidence; the best two scoring the same
    // (the content cannot tell them apart); the best two differing only by swapped halves with
    // no layout clue (by the halves' cost alone); the rest.
    int noSignal = 0;
    int ties = 0;
    int halvesOnly = 0;
    std::map<std::string, std::map<std::string, int>> confusion; // truth -> answer or "abstain"
    // Cases and abstentions by the kind of image ("sh", "mips"), read from a file name
    // rom-KIND-...; the other files count under their own name.
    std::map<std::string, std::pair<int, int>> byKind;
    std::vector<std::string> wrong;
};

std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Messages and low-entropy filler, as a ROM's data might be.
std::vector<std::uint8_t> filler(std::size_t size, unsigned seed) {
    static const char* const kMessages[] = {"Game over, press start to continue",
                                            "High scores of the week",
                                            "Insert coin to play again",
                                            "Loading the next level, please wait",
                                            "Player one is ready",
                                            "The castle gate is locked"};
    std::mt19937 random(seed);
    std::vector<std::uint8_t> out;
    std::size_t m = 0;
    while (out.size() < size) {
        for (unsigned i = random() % 200; i > 0; --i) {
            out.push_back(static_cast<std::uint8_t>(random() % 12));
        }
        const std::string text = kMessages[m++ % std::size(kMessages)];
        out.insert(out.end(), text.begin(), text.end());
        out.push_back(0);
    }
    out.resize(size);
    return out;
}

void put(std::vector<std::uint8_t>& image, std::size_t at, std::initializer_list<std::uint8_t> b) {
    std::copy(b.begin(), b.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
}

// One image per header system, its checksum made valid by the checksum rules (N64: the start
// word only, since its checksum needs a known boot chip's code).
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> headerImages() {
    using morvane::ops::HeaderSystem;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> images;
    const auto fixed = [](std::vector<std::uint8_t> image, HeaderSystem system,
                          std::optional<std::uint32_t> variant) {
        const auto check = morvane::ops::checkHeader(image, {system, variant});
        morvane::ops::applyHeaderFix(image, check);
        return image;
    };
    auto genesis = filler(128 << 10, 1);
    const std::string sega = "SEGA MEGA DRIVE (C)SEGA 1991.APR";
    std::copy(sega.begin(), sega.end(), genesis.begin() + 0x100);
    images.emplace_back("Genesis", fixed(genesis, HeaderSystem::Genesis, std::nullopt));

    auto snes = filler(512 << 10, 2);
    const std::string title = "SYNTHETIC TEST ROM   ";
    std::copy(title.begin(), title.end(), snes.begin() + 0x7FC0);
    put(snes, 0x7FD5, {0x20, 0x00, 0x09});
    put(snes, 0x7FFC, {0x00, 0x80});
    images.emplace_back("SNES LoROM", fixed(snes, HeaderSystem::Snes, 0x7FC0));

    auto kickstart = filler(256 << 10, 3);
    put(kickstart, 0, {0x11, 0x11, 0x4E, 0xF9, 0x00, 0xFC, 0x00, 0xD2});
    put(kickstart, kickstart.size() - 20, {0x00, 0x04, 0x00, 0x00});
    images.emplace_back("Kickstart", fixed(kickstart, HeaderSystem::Kickstart, std::nullopt));

    auto option = filler(8 << 10, 4);
    put(option, 0, {0x55, 0xAA, 0x10, 0xE9, 0x20, 0x00});
    images.emplace_back("x86 option ROM", fixed(option, HeaderSystem::OptionRom, std::nullopt));

    auto n64 = filler((1 << 20) + (64 << 10), 5);
    put(n64, 0, {0x80, 0x37, 0x12, 0x40});
    images.emplace_back("N64", n64);
    return images;
}

std::string outcome(const guess::Judgement& j) {
    return j.answered() ? guess::transformId(j.ranking[0].transform) : "abstain";
}

std::optional<guess::Transform> byId(const std::string& id) {
    for (const guess::Transform c : guess::candidates()) {
        if (guess::transformId(c) == id) {
            return c;
        }
    }
    return std::nullopt;
}

void judgeCase(Tally& t, const std::string& file, const std::string& truth,
               const std::vector<std::uint8_t>& image, bool control) {
    const guess::Judgement j = guess::judgeImage(image);
    std::string got = outcome(j);
    // An answer that gives the same bytes as the truth on this image is the truth (both halves
    // of a mirrored dump the same: id and halfswap are one).
    const auto truthStep = byId(truth);
    if (j.answered() && got != truth && truthStep &&
        guess::applyTransform(j.ranking[0].transform, image) ==
            guess::applyTransform(*truthStep, image)) {
        got = truth;
    }
    if (control) {
        ++t.controls;
        t.controlsRight += got == truth;
        if (got != truth) {
            t.wrong.push_back(file + ": expected " + truth + ", got " + got + " (" +
                              guess::reasonText(j) + ")");
        }
        return;
    }
    ++t.cases;
    t.confusion[truth][got]++;
    {
        std::string kind = file.substr(file.find_last_of('/') + 1);
        if (kind.rfind("rom-", 0) == 0) {
            kind = kind.substr(4, kind.find('-', 4) - 4);
        }
        auto& [cases, abstained] = t.byKind[kind];
        ++cases;
        abstained += !j.answered();
    }
    if (!j.answered() && j.ranking.size() > 1) {
        constexpr double kTie = 0.01; // nats
        const guess::Transform a = j.ranking[0].transform;
        const guess::Transform b = j.ranking[1].transform;
        // The step within groups, for a candidate that swaps halves and one that does not.
        const auto local = [](guess::Transform t) { return t.swapsHalves() ? t.second : t.first; };
        const bool twins = a.swapsHalves() != b.swapsHalves() && local(a) == local(b) &&
                           !(a.swapsHalves() ? b : a).isPair();
        if (j.reason == guess::Reason::NoSignal) {
            ++t.noSignal;
        } else if (j.margin < kTie) {
            ++t.ties;
        } else if (twins && std::abs(j.margin - guess::kHalfswapCost) < kTie) {
            ++t.halvesOnly;
        }
    }
    if (j.answered()) {
        ++t.answered;
        t.right += got == truth;
        if (got != truth) {
            t.wrong.push_back(file + ": scrambled by " + truth + ", answered " + got + " (" +
                              guess::reasonText(j) + ")");
        }
    }
}

void report(const std::string& name, const Tally& t) {
    std::printf("\n### %s\n\n", name.c_str());
    if (t.cases) {
        std::printf("| cases | answered | coverage | right when answered | precision |\n");
        std::printf("|---|---|---|---|---|\n");
        std::printf("| %d | %d | %.1f %% | %d | %.1f %% |\n", t.cases, t.answered,
                    100.0 * t.answered / t.cases, t.right,
                    t.answered ? 100.0 * t.right / t.answered : 0.0);
        std::printf("\nAbstentions: %d; no candidate with enough evidence %d, the best two "
                    "scoring the same %d, the best two differing only by swapped halves with no "
                    "layout clue %d, other %d.\n",
                    t.cases - t.answered, t.noSignal, t.ties, t.halvesOnly,
                    t.cases - t.answered - t.noSignal - t.ties - t.halvesOnly);
    }
    if (t.byKind.size() > 1) {
        std::printf("\nAbstentions by image kind:");
        for (const auto& [kind, counts] : t.byKind) {
            std::printf(" %s %d of %d;", kind.c_str(), counts.second, counts.first);
        }
        std::printf("\n");
    }
    if (t.controls) {
        std::printf("\nControls (negatives and headers): %d of %d as expected.\n", t.controlsRight,
                    t.controls);
    }
    if (!t.confusion.empty()) {
        std::vector<std::string> columns;
        for (const guess::Transform c : guess::candidates()) {
            columns.push_back(guess::transformId(c));
        }
        columns.push_back("abstain");
        std::printf("\nConfusion (rows: the transform that rights the image; columns: the "
                    "answer):\n\n| |");
        for (const auto& c : columns) {
            std::printf(" %s |", c.c_str());
        }
        std::printf("\n|---|");
        for (std::size_t i = 0; i < columns.size(); ++i) {
            std::printf("---|");
        }
        std::printf("\n");
        for (const guess::Transform c : guess::candidates()) {
            const auto row = t.confusion.find(guess::transformId(c));
            if (row == t.confusion.end()) {
                continue;
            }
            std::printf("| %s |", row->first.c_str());
            for (const auto& col : columns) {
                const auto cell = row->second.find(col);
                std::printf(" %d |", cell == row->second.end() ? 0 : cell->second);
            }
            std::printf("\n");
        }
    }
    for (const auto& w : t.wrong) {
        std::printf("\n- wrong: %s", w.c_str());
    }
    std::printf("\n");
}

} // namespace

// --show ID FILE: the ranking for FILE scrambled by ID's inverse, with the evidence.
int show(const std::string& id, const std::string& file) {
    std::vector<std::uint8_t> image = readFile(file);
    image.resize(image.size() / 8 * 8);
    for (const guess::Transform c : guess::candidates()) {
        if (guess::transformId(c) == id) {
            image = guess::undoTransform(c, image);
        }
    }
    const guess::Judgement j = guess::judgeImage(image);
    std::printf("%s: %s\n", outcome(j).c_str(), guess::reasonText(j).c_str());
    for (const auto& c : j.ranking) {
        std::printf("  %-16s %8.1f\n", guess::transformId(c.transform).c_str(), c.score);
        for (const auto& e : c.evidence) {
            std::printf("      %s\n", e.c_str());
        }
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--show") {
        return show(argv[2], argv[3]);
    }
    std::map<std::string, Tally> sets;
    std::vector<std::string> order;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream fields(line);
        std::string set, kind, file;
        if (!std::getline(fields, set, '\t') || !std::getline(fields, kind, '\t') ||
            !std::getline(fields, file)) {
            continue;
        }
        if (!sets.count(set)) {
            order.push_back(set);
        }
        Tally& t = sets[set];
        std::vector<std::uint8_t> image =
            kind == "headers" ? std::vector<std::uint8_t>{} : readFile(file);
        if (kind == "all") {
            image.resize(image.size() / 8 * 8); // whole 4-byte groups in each half
            for (const guess::Transform c : guess::candidates()) {
                judgeCase(t, file, guess::transformId(c), guess::undoTransform(c, image), false);
            }
        } else if (kind == "headers") {
            for (const auto& [name, right] : headerImages()) {
                for (const guess::Transform c : guess::candidates()) {
                    judgeCase(t, name, guess::transformId(c), guess::undoTransform(c, right),
                              false);
                }
            }
        } else if (kind == "abstain") {
            judgeCase(t, file, "abstain", image, true);
        } else if (kind.rfind("expect=", 0) == 0) {
            judgeCase(t, file, kind.substr(7), image, true);
        }
    }
    for (const auto& name : order) {
        report(name, sets[name]);
    }
    return 0;
}
