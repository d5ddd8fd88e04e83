#pragma once

// The options of record files (Intel HEX, S-records, TI-TXT), which every job takes: how its
// FILEs are read and laid out, and in which format and style its results are written.

#include "run/records/image_source.h"

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <variant>

namespace morvane::cli {

// The texts as typed.
struct RecordTyped {
    std::string from;
    std::string to;
    std::string style;
    std::string base;
    std::string fill; // shared with fit's --fill, where both mean the byte of what has no data
    std::string maxSpan;
    std::string overlap;
    bool ignoreChecksums = false;
    bool allowTruncated = false;
    std::string recordBytes;
    std::string addressBytes;
    std::string start;
    bool noStart = false;
    std::optional<std::string> header;
    std::string eol;
};

// Declares the options on `app`; `addFlag` declares a flag as the other flags are.
using AddFlag =
    std::function<CLI::Option*(CLI::App&, const std::string&, bool&, const std::string&)>;
void addRecordOptions(CLI::App& app, RecordTyped& typed, const AddFlag& addFlag);

// The choices from the texts, or a usage error's text.
std::variant<run::RecordChoices, std::string> recordChoices(const RecordTyped& typed);

} // namespace morvane::cli
