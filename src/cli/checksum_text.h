#pragma once

// The command line's words for the checksum jobs: algorithm and system names checked with
// suggestions, the algorithm list, and the values as reports print them.

#include "ops/checksums/catalogue.h"
#include "ops/checksums/headers/header_checksums.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace morvane::cli {

// The canonical names of a comma list, or the text of its usage error (an unknown name with a
// suggestion, an ambiguous one with its candidates).
std::variant<std::vector<std::string>, std::string> checksumList(const std::string& list);

// Every algorithm on a line: name, width, parameters, check value, aliases.
std::string checksumListing();

// "genesis, snes, ..." for the help.
std::string headerTargetsText();
// The usage error of an unknown --system, or nothing (also for none given).
std::optional<std::string> systemProblem(const std::string& system);

// A CRC's parameters as JSON (width, poly, init, refin, refout, xorout).
void addCrcParameters(const ops::CrcModel& model, nlohmann::ordered_json& object);

// "genesis checksum 1234" / "snes complement FE37 checksum 01C8", of the stored or expected values.
std::string headerValuesText(const std::vector<ops::HeaderValue>& values);
std::string headerName(const ops::HeaderCheck& check); // "snes (LoROM)"

// The byte-order refusal with the command that restores the order.
std::string byteSwappedText(const ops::HeaderError& error);

} // namespace morvane::cli
