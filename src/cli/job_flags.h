#pragma once

// The command line's names for the word jobs: one subcommand per page of the window, its
// option flags in item order.

#include "ops/words/job_table.h"

#include <cstdint>
#include <string_view>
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

} // namespace morvane::cli
