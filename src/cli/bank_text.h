#pragma once

// The bank jobs' words: the selection table (which high address lines, at which levels, select
// each bank, and what the bank holds), printed and in JSON.

#include "run/bank_run.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

namespace morvane::cli {

// The table, one line per bank after a heading; `names`: the images' paths (bank --split: the
// results' paths), by the entries' `image`.
std::string bankTable(const run::BankDetails& details, const std::vector<std::string>& names,
                      bool split);

// "banks": one object per bank (begin, bytes, image, image_bytes, mirror, lines, crc32, sha1).
void addBankFields(const run::BankDetails& details, const std::vector<std::string>& names,
                   nlohmann::ordered_json& object);

// A bank job's own errors in the command line's words.
std::string bankErrorText(const ops::BankError& error, const std::vector<std::string>& names);

} // namespace morvane::cli
