// The builders from typed texts to job values, called as a window calls them (no argv, no
// CLI11): the values they build, and refusals in the very words of the command line.

#include "cli/commands/checksums_terms.h"
#include "cli/commands/chips_terms.h"
#include "cli/commands/guess_terms.h"
#include "cli/commands/lines_terms.h"
#include "cli/commands/records_terms.h"
#include "cli/commands/words_terms.h"
#include "cli_test_support.h"
#include "job/job_code.h"

#include <gtest/gtest.h>

#include <functional>

namespace morvane::cli {
namespace {

using testing_support::runCli;
using Built = std::variant<JobSpec, std::string>;

// The error text is recorded with ADD_FAILURE before std::get<JobSpec> runs, because on a refusal
// that std::get throws std::bad_variant_access and ends the test; without the first step the log
// would show the exception but not the builder's words. Asking for the wrong Job type throws the
// same way.
template <class Job> Job jobOf(const Built& built) {
    if (const std::string* error = std::get_if<std::string>(&built)) {
        ADD_FAILURE() << *error;
    }
    return std::get<Job>(std::get<JobSpec>(built));
}

TEST(CliTerms, BuildTheJobValuesFromTypedTexts) {
    // Block texts are hex and stand in the order begin, end, length. An empty end with length 20
    // gives the end 0x10 + 0x20 = 0x30.
    const WordJob logic = jobOf<WordJob>(wordJob(
        {.page = ops::kLogic, .optionIndex = 1, .data = "0x0F0F", .block = {"10", "", "20"}}));
    EXPECT_EQ(logic.code, 0x401); // Logic, XOR
    EXPECT_EQ(logic.operands.data, 0x0F0F);
    EXPECT_EQ(logic.block.begin, 0x10u);
    EXPECT_EQ(logic.block.end, std::optional<std::uint64_t>(0x30));

    // The shift count is decimal, unlike the hex texts: "12" must come out as 12, where hex would
    // give 18. No block text is typed, so the end stays an empty optional.
    const WordJob shift = jobOf<WordJob>(
        wordJob({.page = ops::kShift, .optionIndex = 1, .modeIndex = 1, .bits = "12"}));
    EXPECT_EQ(shift.code, jobCode(ops::kShift, ops::optionCode(ops::kShift, 1, 1)));
    EXPECT_EQ(shift.operands.shift, 12u);
    EXPECT_FALSE(shift.block.end);

    // A part name is taken in place of a hex size: this one resolves to 0x8000 bytes, which is 256
    // Kbit / 8.
    const FitJob fit = jobOf<FitJob>(fitJob({.size = "AM27C256-15", .fill = "00", .crop = true}));
    EXPECT_EQ(fit.size, 0x8000u);
    EXPECT_EQ(fit.fill, 0x00);
    EXPECT_TRUE(fit.crop);
    // A fill that is not typed becomes 0xFF, so the typed 00 above must not be taken for a missing
    // one.
    EXPECT_EQ(jobOf<FitJob>(fitJob({.size = "0x100"})).fill, 0xFF);

    const SplitJob split = jobOf<SplitJob>(splitJob({.ways = "4", .width = "2"}));
    EXPECT_EQ(split.ways, 4u);
    EXPECT_EQ(split.width, 2u);

    // A balance target of 0 must arrive as an engaged optional; an empty one would compare unequal
    // to optional(0). The typed part length is what sets partGiven.
    const StampJob stamp = jobOf<StampJob>(stampJob({.algo = "sum8",
                                                     .at = "7FFF",
                                                     .balance = true,
                                                     .target = "0",
                                                     .part = {.length = "8000"}}));
    EXPECT_EQ(stamp.at, std::optional<std::uint64_t>(0x7FFF));
    EXPECT_EQ(stamp.balanceTarget, std::optional<std::uint64_t>(0));
    EXPECT_TRUE(stamp.partGiven);

    EXPECT_EQ(jobOf<SumJob>(sumJob({})).algorithms.size(), 2u); // the default pair
    EXPECT_EQ(jobOf<ConvertJob>(convertJob({.to = "srec"})).to, ImageFormat::SRecord);
    EXPECT_TRUE(jobOf<GuessJob>(guessJob({.apply = true})).apply);
    EXPECT_EQ(jobOf<FixsumJob>(fixsumJob({.system = "genesis", .check = true})).system, "genesis");

    const LinesJob lines =
        jobOf<LinesJob>(linesJob({.swaps = {"A0,A1"}, .xorKey = "FF", .toChip = true}));
    EXPECT_EQ(lines.key, 0xFF);
    EXPECT_EQ(lines.direction, LineDirection::ToChip);
    EXPECT_FALSE(lines.map.address.empty());

    // The variant returned here holds RecordChoices and not a JobSpec, so jobOf does not fit.
    // ASSERT_TRUE comes first since the std::get calls below would throw on a refusal.
    const auto choices = recordChoices({.from = "ihex", .base = "8000", .fill = "00"});
    ASSERT_TRUE(std::holds_alternative<run::RecordChoices>(choices));
    EXPECT_EQ(std::get<run::RecordChoices>(choices).from, ImageFormat::IntelHex);
    EXPECT_EQ(std::get<run::RecordChoices>(choices).layout.base,
              std::optional<std::uint64_t>(0x8000));
    EXPECT_EQ(std::get<run::RecordChoices>(choices).layout.fill, 0x00);
}

// A builder's refusal is the command line's usage error for the same texts, word for word: the
// window and morvane-cli refuse alike.
struct Refusal {
    // Becomes the suffix of the test's name, so googletest needs it unique within the table and
    // free of blanks and punctuation.
    const char* name;
    // Held as a function so that the builder runs inside the test body and not while the table is
    // being put together.
    std::function<std::string()> built; // the builder's error ("" when it built a job)
    std::vector<std::string> args;      // the same texts on the command line
};

// A template over the variant, so that it serves the job builders and recordChoices alike. An
// empty string stands for a built value, which is why the test asserts a non-empty error before it
// compares.
template <class Built> std::string errorOf(const Built& built) {
    const std::string* error = std::get_if<std::string>(&built);
    return error != nullptr ? *error : std::string();
}

class CliTermsRefusal : public ::testing::TestWithParam<Refusal> {};

// Runs the program on the row's texts, calls the builder with the same ones and compares the two
// refusals. Exit code 2 is asserted first, so a row that the command line accepts, or that fails
// later on its file, is not compared.
TEST_P(CliTermsRefusal, SaysWhatTheCommandLineSays) {
    const testing_support::TempDir dir;
    // An existing file holding whole 16-bit words, so that the typed text and not the FILE is what
    // gets refused.
    testing_support::writeFile(dir / "f", testing_support::Bytes(16, 0));
    std::vector<std::string> args = GetParam().args;
    args.push_back(dir / "f");
    const testing_support::CliResult cli = runCli(args);
    ASSERT_EQ(cli.exitCode, 2) << cli.err;
    const std::string error = GetParam().built();
    ASSERT_FALSE(error.empty());
    // Just the first line is compared, because a usage error goes on with a pointer to the help.
    // The + 1 keeps the newline; without a newline in the output, npos + 1 wraps to 0 and the
    // comparison fails against an empty text.
    EXPECT_EQ("morvane-cli: " + error + "\n", cli.err.substr(0, cli.err.find('\n') + 1));
}

// A row states one mistake twice, as fields for the builder and as options for the program, and
// the two must be changed together: {"1G"} fills the block's begin, so its command line uses
// --begin.
INSTANTIATE_TEST_SUITE_P(
    Table, CliTermsRefusal,
    ::testing::Values(
        Refusal{"HexOffset",
                [] { return errorOf(wordJob({.page = ops::kSwap, .block = {"1G"}})); },
                {"swap", "--begin", "1G"}},
        Refusal{"EndAndLength",
                [] {
                    // Begin is left empty, end is 8 and length is 4: the two ways of bounding a
                    // block clash even when no begin is typed.
                    return errorOf(wordJob({.page = ops::kSwap, .block = {"", "8", "4"}}));
                },
                {"swap", "--end", "8", "--length", "4"}},
        Refusal{"Operand",
                [] { return errorOf(wordJob({.page = ops::kLogic, .data = "12345"})); },
                {"logic", "--data", "12345"}},
        Refusal{"ShiftCount",
                [] { return errorOf(wordJob({.page = ops::kShift, .bits = "010"})); },
                {"shift", "--bits", "010"}},
        Refusal{"Ways", [] { return errorOf(splitJob({.ways = "1"})); }, {"split", "--ways", "1"}},
        Refusal{"Width",
                [] { return errorOf(interleaveJob({.width = "3"})); },
                {"split", "--width", "3"}},
        Refusal{"UnknownPart",
                [] { return errorOf(fitJob({.size = "27C257"})); },
                {"fit", "--size", "27C257"}},
        Refusal{"NoSize", [] { return errorOf(fitJob({})); }, {"fit"}},
        Refusal{"MirrorAndFill",
                [] { return errorOf(fitJob({.size = "100", .fill = "00", .mirror = true})); },
                {"fit", "--size", "100", "--mirror", "--fill", "00"}},
        Refusal{"RecordHex",
                [] { return errorOf(recordChoices({.base = "1G"})); },
                {"convert", "--to", "bin", "--base", "1G"}},
        Refusal{"RecordName",
                [] { return errorOf(recordChoices({.eol = "cr"})); },
                {"convert", "--to", "bin", "--eol", "cr"}},
        Refusal{"StartTwice",
                [] { return errorOf(recordChoices({.start = "0", .noStart = true})); },
                {"convert", "--to", "ihex", "--start", "0", "--no-start"}},
        Refusal{"NoFormat", [] { return errorOf(convertJob({})); }, {"convert"}},
        Refusal{"Algorithm",
                [] { return errorOf(sumJob({.algo = "crc16"})); },
                {"sum", "--algo", "crc16"}},
        Refusal{"AtAndAppend",
                [] { return errorOf(stampJob({.algo = "crc32", .at = "0", .append = true})); },
                {"stamp", "--algo", "crc32", "--at", "0", "--append"}},
        Refusal{"Balance",
                [] { return errorOf(stampJob({.algo = "sum8", .at = "0", .balance = true})); },
                {"stamp", "--algo", "sum8", "--at", "0", "--balance"}},
        Refusal{"System",
                [] { return errorOf(fixsumJob({.system = "snes-x"})); },
                {"fixsum", "--system", "snes-x"}},
        Refusal{"NoLines", [] { return errorOf(linesJob({})); }, {"lines"}},
        Refusal{"LineTwice",
                [] { return errorOf(linesJob({.wirings = {"A14=A15,A15=A15"}})); },
                {"lines", "--wire", "A14=A15,A15=A15"}},
        Refusal{"KeyTooWide",
                [] { return errorOf(linesJob({.xorKey = "123"})); },
                {"lines", "--xor", "123"}}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

} // namespace
} // namespace morvane::cli
