// The byte-order guess's evaluation (run by scripts/guess-eval.sh): reads lines
//   SET <TAB> KIND <TAB> FILE
// from standard input and judges every case in memory. KIND is
//   all        the file is a right image: scramble it by each candidate transform's inverse and
//              expect that transform back;
//   abstain    judge the file as it is and expect an abstention;
//   expect=ID  judge the file as it is and expect transform ID.
// Prints, per set, coverage (answered / cases), precision (right / answered; a tie counts as
// wrong) and the confusion of the transform cases, as Markdown, and every wrong answer.

#include "ops/guess/guess.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace guess = morvane::ops::guess;

namespace {

struct Tally {
    int cases = 0;
    int answered = 0;
    int right = 0;
    int controls = 0;                                            // abstain and expect= cases
    int controlsRight = 0;                                       // of which ended as expected
    std::map<std::string, std::map<std::string, int>> confusion; // truth -> answer or "abstain"
    std::vector<std::string> wrong;
};

std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string outcome(const guess::Judgement& j) {
    return j.answered() ? guess::transformId(j.ranking[0].transform) : "abstain";
}

void judgeCase(Tally& t, const std::string& file, const std::string& truth,
               const std::vector<std::uint8_t>& image, bool control) {
    const guess::Judgement j = guess::judgeImage(image);
    const std::string got = outcome(j);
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
    std::printf("| cases | answered | coverage | right when answered | precision |\n");
    std::printf("|---|---|---|---|---|\n");
    std::printf("| %d | %d | %.1f %% | %d | %.1f %% |\n", t.cases, t.answered,
                t.cases ? 100.0 * t.answered / t.cases : 0.0, t.right,
                t.answered ? 100.0 * t.right / t.answered : 0.0);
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
        std::vector<std::uint8_t> image = readFile(file);
        if (kind == "all") {
            image.resize(image.size() / 8 * 8); // whole 4-byte groups in each half
            for (const guess::Transform c : guess::candidates()) {
                judgeCase(t, file, guess::transformId(c), guess::undoTransform(c, image), false);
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
