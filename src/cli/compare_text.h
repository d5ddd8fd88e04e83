#pragma once

// The command line's words for the comparisons: the rung and its evidence, the commands that
// make each image from the other, what remains (per data bit, the faults it shows, the first
// differing addresses with rows of both images), the reads' majority and verify's check after
// burning, as text and as JSON fields.

#include "ops/compare/explanation.h"
#include "ops/compare/reads.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace morvane::cli {

// The morvane-cli words of one job of a chain: "lines --to-chip --data-bits 0,1,2,3,4,5,6,7".
std::string jobWords(const JobSpec& job);
// The chain as one shell line reading `input` and writing `output`: a pipe of commands through
// standard input and output; nothing when no chain does it; "" when nothing is to be done.
std::optional<std::string> chainCommand(const ops::compare::JobChain& chain,
                                        const std::string& input, const std::string& output);

// "identical", "byte-order", "data-lines", "address-lines", "lines", "mapping", "different".
std::string rungId(ops::compare::Rung rung);

// The report of OTHER against GOOD, a line each; `base` is added to the addresses shown.
std::string explanationText(const ops::compare::Explanation& e, const std::string& good,
                            const std::string& other, std::uint64_t base);
void addExplanationFields(const ops::compare::Explanation& e, const std::string& good,
                          const std::string& other, std::uint64_t base,
                          nlohmann::ordered_json& object);

// The same for a read-back: Buffer (the image) and Device (the chip), and the program check.
std::string verifyText(const ops::compare::Explanation& e,
                       const std::optional<ops::compare::ProgramCheck>& program,
                       std::uint64_t base);
void addVerifyFields(const ops::compare::Explanation& e,
                     const std::optional<ops::compare::ProgramCheck>& program, std::uint64_t base,
                     nlohmann::ordered_json& object);

std::string readsText(const ops::compare::ReadsReport& reads, std::uint64_t base);
void addReadsFields(const ops::compare::ReadsReport& reads, std::uint64_t base,
                    nlohmann::ordered_json& object);

} // namespace morvane::cli
