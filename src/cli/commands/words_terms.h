#pragma once

// The word jobs from texts as typed, and their names on the command line: one subcommand per
// page of the window's table, its option flags in item order.
//
// A face that holds the texts builds the job with `wordJob`: texts in, a WordJob (in the JobSpec)
// or the usage error's text out, checked by the rules of cli/validators.h:
//
//   WordTexts texts{.page = ops::kLogic, .optionIndex = 1, .data = "00FF"};
//   std::variant<JobSpec, std::string> job = wordJob(texts);

#include "cli/validators.h"
#include "job/job_value.h"
#include "ops/words/job_table.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace morvane::cli {

// Flags of a page's "Options" group, in item order; the help texts are the window's items.
struct PageFlags {
    const char* name;
    ops::Page page;
    std::vector<const char*> options;
    const char* modeFlag; // selects the page's second mode item; nullptr where there is none
    const char* description;
};

const std::vector<PageFlags>& pages();

// The name of the subcommand that runs a word job ("swap" for 101).
std::string_view wordJobName(std::uint16_t code);

// A word job as typed: the page, the option and mode items chosen on it (0: the first), the
// operands the page takes (empty: their default) and the block.
struct WordTexts {
    ops::Page page = ops::kBit15;
    int optionIndex = 0;
    int modeIndex = 0;
    std::string data{};     // logic's --data, hex
    std::string bits{};     // shift's --bits, decimal
    std::string oldValue{}; // replace's --old, hex
    std::string newValue{}; // replace's --new, hex
    RangeTexts block{};
};

std::variant<JobSpec, std::string> wordJob(const WordTexts& texts);

} // namespace morvane::cli
