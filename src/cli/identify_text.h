#pragma once

// The command line's words for identify: a dump's block of lines (the entry, the DAT, the view
// and the command that makes it), and its JSON object with every view tried.

#include "run/identify/chip_set.h"
#include "run/identify/identify_run.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace morvane::cli {

struct IdentifyWording {
    bool all = false;                   // every entry of a hit, not the first and a count
    std::optional<std::string> nearSet; // a set whose entries of the dump's size are listed
    std::vector<std::string> datArgs;   // the --dat words, for an identify --apply command
};

// Whether the dump was identified (its exit code: 0, else 1).
bool identified(const run::DumpIdentity& identity);

// The morvane-cli command lines that make the answering view of `file`; none for the dump as
// it is or without an answer.
std::vector<std::string> answerCommands(const run::DumpIdentity& identity, const std::string& file,
                                        const IdentifyWording& wording);

// The report's lines for `file` (its path as the user gave it), each ending with a line break.
std::string identifyText(const run::DumpIdentity& identity, const ops::identify::DatIndex& index,
                         const std::string& file, const IdentifyWording& wording);

// source, size, views (each with its hashes and hits), answer, lanes, blank, dats.
nlohmann::ordered_json identifyJson(const run::DumpIdentity& identity,
                                    const ops::identify::DatIndex& index, const std::string& file,
                                    const IdentifyWording& wording);

// Chip files that are one merged entry, `chips` their paths in bus order: the entry, and the
// interleave that makes it.
std::string chipSetText(const run::ChipSetMatch& match, const std::vector<std::string>& chips,
                        const ops::identify::DatIndex& index);
// Its JSON fields after the chips' paths (which the report adds, with their bytes where a name
// is not UTF-8).
void addChipSetFields(const run::ChipSetMatch& match, const std::vector<std::string>& chips,
                      const ops::identify::DatIndex& index, nlohmann::ordered_json& object);

// "dats/x.dat:12: reason", or without the line when there is none.
std::string datFailureText(const run::DatFailure& failure);
// "dats/x.dat:12: warning: what was skipped", or without the line when there is none.
std::string datWarningText(const ops::identify::DatWarning& warning);

} // namespace morvane::cli
