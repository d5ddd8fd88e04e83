// morvane-cli end to end, through the built program: the jobs, the command line's forms, the
// reports and the messages.

#include "cli_test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>

namespace morvane {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// Splits a table's words at blanks and appends `files`.
Args args(const std::string& words, const Args& files = {}) {
    // Example: "swap --long" with the file "/t/my f" gives swap, --long and /t/my f. The files are
    // appended unsplit, so a path with a blank in it stays one argument.
    Args result;
    std::size_t start = 0;
    while (start < words.size()) {
        // For the last word find returns npos, which min cuts to the text's length; start then
        // becomes size + 1 and the loop ends.
        const std::size_t end = std::min(words.find(' ', start), words.size());
        // Two blanks in a row give end == start; skipping that case keeps an empty argument off
        // the command line.
        if (end > start) {
            result.push_back(words.substr(start, end - start));
        }
        start = end + 1;
    }
    result.insert(result.end(), files.begin(), files.end());
    return result;
}

// Strings joined by append: GCC 12 misreads some operator+ chains at -O3 (-Wrestrict).
std::string cat(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (const std::string_view part : parts) {
        text.append(part);
    }
    return text;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The jobs the usage cases below name.
const std::string kJobNames[] = {"bit15", "swap",    "negate", "reverse",    "logic",
                                 "shift", "replace", "split",  "interleave", "fit"};

// Read as big-endian words these bytes are 0001 0203 0405 0607, as longs 00010203 04050607. Bit 15
// is clear in each word and no word has two equal bytes, so setting the bit or swapping changes
// four words out of four.
const Bytes kCounting = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
const Bytes kCountingSwapped = {0x01, 0x00, 0x03, 0x02, 0x05, 0x04, 0x07, 0x06};

struct JobCase {
    const char* name;
    const char* args;
    // Three digits that end the result's name: with swap --long, f.bin gives f.bin.101.
    const char* code;
    Bytes expected; // of kCounting, whole file
};

class CliJobs : public testing::TestWithParam<JobCase> {};

// Runs the row's command on one file and checks that stdout names the result and nothing else,
// that the result holds the expected bytes and that the source is unchanged.
TEST_P(CliJobs, FlagsSelectTheJob) {
    TempDir dir;
    writeFile(dir / "f.bin", kCounting);
    const CliResult r = runCli(args(GetParam().args, {dir / "f.bin"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string result = dir / (std::string("f.bin.") + GetParam().code);
    EXPECT_EQ(outputLines(r.out), Args{result});
    EXPECT_EQ(readFile(result), GetParam().expected);
    EXPECT_EQ(readFile(dir / "f.bin"), kCounting);
}

// Traced from the word 0203: negated it is FDFD; shifted left by 10 it is 0C00, the upper bits
// lost; rotated left by 15 it is 8101, the same as right by 1, so those two rows expect equal
// bytes. The long 00010203 negates to FFFEFDFD, where two separate words would give FFFF FDFD.
// Short hex values are extended with zeros on the left: ff is 00FF, and 0X1 as a long is 00000001.
// Bit15Clear gets its input back because the bit is clear already.
INSTANTIATE_TEST_SUITE_P(
    Table, CliJobs,
    testing::Values(
        JobCase{"Bit15Default", "bit15", "000", {0x80, 0x01, 0x82, 0x03, 0x84, 0x05, 0x86, 0x07}},
        JobCase{"Bit15SetInvert", "bit15 --invert", "001", {0x80, 1, 0x82, 3, 0x84, 5, 0x86, 7}},
        JobCase{"Bit15Clear", "bit15 --clear", "002", kCounting},
        JobCase{"Bit15ClearInvert",
                "bit15 --clear --invert",
                "003",
                {0x80, 1, 0x82, 3, 0x84, 5, 0x86, 7}},
        JobCase{"SwapWord", "swap", "100", kCountingSwapped},
        JobCase{"SwapLong", "swap --long", "101", {3, 2, 1, 0, 7, 6, 5, 4}},
        JobCase{
            "NegateByte", "negate --byte", "200", {0x00, 0xFF, 0xFE, 0xFD, 0xFC, 0xFB, 0xFA, 0xF9}},
        JobCase{
            "NegateWord", "negate --word", "201", {0xFF, 0xFF, 0xFD, 0xFD, 0xFB, 0xFB, 0xF9, 0xF9}},
        JobCase{
            "NegateLong", "negate --long", "202", {0xFF, 0xFE, 0xFD, 0xFD, 0xFB, 0xFA, 0xF9, 0xF9}},
        JobCase{"ReverseByte", "reverse", "300", {7, 6, 5, 4, 3, 2, 1, 0}},
        JobCase{"ReverseWord", "reverse --word", "301", {6, 7, 4, 5, 2, 3, 0, 1}},
        JobCase{"ReverseLong", "reverse --long", "302", {4, 5, 6, 7, 0, 1, 2, 3}},
        JobCase{"LogicOr", "logic --data ff", "400", {0, 0xFF, 2, 0xFF, 4, 0xFF, 6, 0xFF}},
        JobCase{"LogicXor",
                "logic --xor --data FFFF",
                "401",
                {0xFF, 0xFE, 0xFD, 0xFC, 0xFB, 0xFA, 0xF9, 0xF8}},
        JobCase{"LogicAndDefaultData", "logic --and", "402", {0, 0, 0, 0, 0, 0, 0, 0}},
        JobCase{"LogicXorPrefixedData",
                "logic --xor --data 0xff00",
                "401",
                {0xFF, 0x01, 0xFD, 0x03, 0xFB, 0x05, 0xF9, 0x07}},
        JobCase{
            "ShiftLeft", "shift --bits 4", "500", {0, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70}},
        JobCase{"RotateLeft",
                "shift --cyclic --bits 15",
                "501",
                {0x80, 0x00, 0x81, 0x01, 0x82, 0x02, 0x83, 0x03}},
        JobCase{"ShiftRight", "shift --right", "502", {0, 0, 1, 1, 2, 2, 3, 3}},
        JobCase{"RotateRight",
                "shift --right --cyclic --bits 1",
                "503",
                {0x80, 0x00, 0x81, 0x01, 0x82, 0x02, 0x83, 0x03}},
        JobCase{"ShiftTenIsDecimal",
                "shift --bits 10",
                "500",
                {0x04, 0x00, 0x0C, 0x00, 0x14, 0x00, 0x1C, 0x00}},
        JobCase{
            "ReplaceWord", "replace --old 0203 --new abcd", "600", {0, 1, 0xAB, 0xCD, 4, 5, 6, 7}},
        JobCase{"ReplaceLong",
                "replace --long --old 0x04050607 --new 0X1",
                "601",
                {0, 1, 2, 3, 0, 0, 0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// Compares results with stored ones byte for byte. The block starts at 6, so the bytes ahead of
// it, which the job must leave alone, are part of the comparison too.
TEST(Cli, GoldenFiles) {
    TempDir dir;
    // Works on a copy, so that the run takes place away from the golden files.
    fs::copy_file(std::string(MORVANE_GOLDEN_DIR) + "/rom.bin", dir / "rom.bin");
    for (const auto& [words, code] : std::vector<std::pair<std::string, std::string>>{
             {"bit15 --clear", "002"},
             {"swap --long", "101"},
             {"negate --long", "202"},
             {"reverse --byte", "300"},
             {"logic --xor --data A55A", "401"},
             {"shift --right --cyclic --bits 5", "503"},
             {"replace --long --old 12345678 --new AABBCCDD", "601"}}) {
        // The paths go in through the second parameter of args(), since a directory with a blank
        // in its name would be torn apart if it were part of the words.
        const CliResult r = runCli(
            args(words + " --begin 6 --end 1F --quiet", {"--out", dir / "out", dir / "rom.bin"}));
        ASSERT_EQ(r.exitCode, 0) << words << ": " << r.err;
        EXPECT_TRUE(r.out.empty()) << "--quiet printed " << r.out;
        // The code links the two names: out/rom.bin.101 is compared with the golden rom.bin.101.
        EXPECT_EQ(readFile(dir / ("out/rom.bin." + code)),
                  readFile(std::string(MORVANE_GOLDEN_DIR) + "/rom.bin." + code))
            << words;
    }
}

struct UsageCase {
    Args args;        // "f" names an existing file of the test directory
    const char* says; // a part of the message
};

// Each line must end with exit code 2, print nothing on stdout and give a message that starts with
// the program's name, contains the row's text and closes with a pointer to the help.
TEST(Cli, BadCommandLinesAreUsageErrorsThatSayWhat) {
    TempDir dir;
    writeFile(dir / "f", kCounting);
    writeFile(dir / "g", kCounting);
    // A row gives the part of the message that matters, so the wording around it may change.
    // Limits are tried one step outside: 5 digits where 4 fit, 9 where 8 fit, 17 where 16 fit, and
    // --bits with 0 and 16 around the range 1 to 15. A leading zero is refused, so 010 is read
    // neither as 8 nor as 10.
    const std::vector<UsageCase> cases = {
        {{}, "no job given"},
        {{"frob", "f"}, "unknown job 'frob'"},
        {{"swpa", "f"}, "unknown job 'swpa'; did you mean swap?"},
        {{"--quiet", "revrese", "f"}, "did you mean reverse?"},
        {{"swap", "--lng", "f"}, "unknown option --lng; did you mean --long?"},
        {{"swap", "--dry", "f"}, "did you mean --dry-run?"},
        {{"logic", "--dta=1", "f"}, "unknown option --dta; did you mean --data?"},
        {{"swap"}, "no FILE given"},
        {{"f", "swap", "g"}, "before the job name; FILEs come after it"},
        {{"swap", "--word", "--long", "f"}, "--word excludes --long"},
        {{"negate", "--byte", "--long", "f"}, "excludes"},
        {{"logic", "--or", "--and", "f"}, "excludes"},
        {{"shift", "--left", "--right", "f"}, "excludes"},
        // Hex values: 0x allowed, 1 to N significant digits, nothing else.
        {{"logic", "--data", "12345", "f"}, "1 to 4 hex digits"},
        {{"logic", "--data", "", "f"}, "hex digits"},
        {{"logic", "--data", "xy", "f"}, "hex digits"},
        {{"logic", "--data", "0x", "f"}, "hex digits"},
        {{"replace", "--old", "123456789", "f"}, "1 to 8 hex digits"},
        {{"replace", "--new", "-1", "f"}, "hex digits"},
        {{"swap", "--begin", "1G", "f"}, "no decimal form"},
        {{"swap", "--begin", "0x0x1", "f"}, "hex digits"},
        {{"swap", "--end", "12345678901234567", "f"}, "1 to 16 hex digits"},
        {{"swap", "--length", "+4", "f"}, "hex digits"},
        {{"swap", "--end", "8", "--length", "4", "f"}, "--end and --length exclude each other"},
        // --bits: plain decimal 1 to 15.
        {{"shift", "--bits", "0", "f"}, "decimal number from 1 to 15"},
        {{"shift", "--bits", "16", "f"}, "decimal number from 1 to 15"},
        {{"shift", "--bits", "010", "f"}, "not '010'"},
        {{"shift", "--bits", "015", "f"}, "not '015'"},
        {{"shift", "--bits", "0x3", "f"}, "not '0x3'"},
        {{"shift", "--bits", "+3", "f"}, "not '+3'"},
        {{"shift", "--bits", " 3", "f"}, "not ' 3'"},
        {{"shift", "--bits", "3 ", "f"}, "not '3 '"},
        {{"shift", "--bits", "3.0", "f"}, "not '3.0'"},
        // A flag takes no value.
        {{"bit15", "--clear=false", "f"}, "--clear takes no value"},
        {{"bit15", "--invert=false", "f"}, "--invert takes no value"},
        {{"swap", "--long=0", "f"}, "--long takes no value"},
        {{"swap", "--quiet=true", "f"}, "--quiet takes no value"},
        {{"--dry-run=1", "swap", "f"}, "--dry-run takes no value"},
        {{"swap", "-n=1", "f"}, "-n takes no value"},
        {{"swap", "-n1", "f"}, "-n takes no value"},
        // Results.
        {{"swap", "-o", "x", "f", "g"}, "-o names the result of one FILE"},
        {{"swap", "-o", "x", "--out", "d", "f"}, "-o and --out exclude each other"},
        {{"swap", "-", "f"}, "- (standard input) must be the only FILE"},
        {{"swap", "--json", "-o", "-", "f"}, "--json and a result on standard output"},
        // An empty path is not "no path".
        {{"swap", "-o", "", "f"}, "must name a path, not be empty"},
        {{"swap", "--output", "", "f"}, "must name a path, not be empty"},
        {{"swap", "--out", "", "f"}, "must name a path, not be empty"},
        {{"--out", "", "swap", "f"}, "must name a path, not be empty"},
    };
    for (const UsageCase& c : cases) {
        Args line;
        for (const std::string& arg : c.args) {
            // An argument that is exactly f or g becomes a path in the test's directory; others
            // pass unchanged.
            line.push_back(arg == "f" || arg == "g" ? dir / arg : arg);
        }
        const CliResult r = runCli(line);
        EXPECT_EQ(r.exitCode, 2) << testing::PrintToString(c.args);
        EXPECT_TRUE(r.err.starts_with("morvane-cli: ")) << r.err;
        // The pointer to help: the job's own where the line names one.
        const auto job = std::find_if(c.args.begin(), c.args.end(), [](const std::string& arg) {
            // Takes the first argument that is a job's name, wherever it stands: "f swap g" points
            // to swap --help, while swpa matches nothing and leaves the general --help.
            return std::find(std::begin(kJobNames), std::end(kJobNames), arg) !=
                   std::end(kJobNames);
        });
        const std::string help = job == c.args.end() ? "--help" : *job + " --help";
        // ends_with pins the pointer as the last line, newline included, whatever the message
        // before it says.
        EXPECT_TRUE(r.err.ends_with("\nTry 'morvane-cli " + help + "'.\n"))
            << testing::PrintToString(c.args) << ": " << r.err;
        EXPECT_TRUE(contains(r.err, c.says)) << testing::PrintToString(c.args) << ": " << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    // Checked once after the loop, since a result written by one of the lines would still be here.
    EXPECT_EQ(entries(dir.str()), (Args{"f", "g"}));
}

TEST(Cli, VersionAndHelp) {
    const CliResult version = runCli({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(outputLines(version.out), Args{"morvane-cli 1.2.0"});
    for (const Args& help : {Args{"--help"}, Args{"swap", "--help"}}) {
        const CliResult r = runCli(help);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(contains(r.out, "there is no decimal form")) << r.out;
        EXPECT_TRUE(contains(r.out, "--dry-run")) << r.out;
    }
    // The synopsis with the FILEs first, then what the program does; each job with its codes
    // and what it does; one example.
    const Args top = outputLines(runCli({"--help"}).out);
    ASSERT_GE(top.size(), 3u);
    EXPECT_EQ(top[0], "Usage: morvane-cli JOB [options] FILE...");
    EXPECT_EQ(top[1], "");
    EXPECT_TRUE(top[2].starts_with("Writes a changed copy of each FILE as NAME.XYZ")) << top[2];
    // Counts instead of searching, so that a line printed twice fails just as an absent one does.
    const auto listed = [&top](const std::string& start) {
        return std::count_if(top.begin(), top.end(),
                             [&start](const std::string& line) { return line.starts_with(start); });
    };
    // The entries that end in blanks pin the job, its range of codes and the column where the
    // description starts, and leave the description free.
    for (const std::string line :
         {"  bit15     000-003   Set, clear or toggle bit 15 of each word",
          "  swap      100-101   Swap the bytes of each word, or reverse each long",
          "  negate    200-202   ", "  reverse   300-302   ", "  logic     400-402   ",
          "  shift     500-503   ", "  replace   600-601   ",
          "  morvane-cli swap --long --out converted rom.bin   writes converted/rom.bin.101"}) {
        EXPECT_EQ(listed(line), 1) << line;
    }
    EXPECT_EQ(listed("Example:"), 1);
    const Args job = outputLines(runCli({"shift", "--help"}).out);
    ASSERT_GE(job.size(), 3u);
    EXPECT_EQ(job[0], "Usage: morvane-cli shift [options] FILE...");
    EXPECT_EQ(job[2], "Shift or rotate each word left or right by --bits");
}

// The version anywhere; "help [JOB]" as --help; each help in its own words, 80 columns wide when
// it does not go to a terminal, with an example, listing only the options the job takes.
TEST(Cli, HelpAndVersionConventions) {
    // fit lacks the --size it needs here, yet the version is printed: it is answered before the
    // job's own terms are checked.
    for (const Args& line : {Args{"-V"}, Args{"swap", "--version"}, Args{"fit", "-V", "f"},
                             Args{"--quiet", "sum", "--version"}}) {
        const CliResult r = runCli(line);
        EXPECT_EQ(r.exitCode, 0) << line.front();
        EXPECT_EQ(outputLines(r.out), Args{"morvane-cli 1.2.0"});
    }
    EXPECT_EQ(runCli({"help"}).out, runCli({"--help"}).out);
    EXPECT_EQ(runCli({"help", "lines"}).out, runCli({"lines", "--help"}).out);
    const CliResult unknown = runCli({"help", "swpa"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(contains(unknown.err, "unknown job 'swpa'; did you mean swap?")) << unknown.err;
    // help takes one job at most; a second name is a usage error.
    EXPECT_EQ(runCli({"help", "swap", "shift"}).exitCode, 2);

    // The empty name stands for the program's own help, which is asked for with --help alone.
    const std::vector<std::string> jobs = {"",           "bit15", "swap",    "logic",    "split",
                                           "interleave", "fit",   "convert", "sum",      "stamp",
                                           "fixsum",     "guess", "lines",   "identify", "patch"};
    for (const std::string& name : jobs) {
        const CliResult r = runCli(name.empty() ? Args{"--help"} : Args{name, "--help"});
        ASSERT_EQ(r.exitCode, 0) << name;
        const Args lines = outputLines(r.out);
        for (const std::string& line : lines) {
            EXPECT_LE(line.size(), 80u) << name << ": " << line;
        }
        // CLI11's stock formatter prints Excludes lists and the form -h,--help; finding either
        // means that its text came through unchanged.
        EXPECT_FALSE(contains(r.out, "Excludes")) << name;
        EXPECT_FALSE(contains(r.out, "-h,--help")) << name;
        EXPECT_TRUE(contains(r.out, "  -h, --help ")) << name;
        const auto example = std::find(lines.begin(), lines.end(), "Example:");
        // The heading needs a line after it, because the checks below read that line.
        ASSERT_LT(std::next(example), lines.end()) << name << r.out;
        // With the empty name this asks just for the program's name, so the general help may show
        // a command of whichever job it likes.
        EXPECT_TRUE(std::next(example)->starts_with("  morvane-cli " + name)) << name;
        // The closing paragraphs are wrapped once: no short line whose sentence runs on below.
        for (auto line = example; std::next(line) < lines.end(); ++line) {
            const std::string& next = *std::next(line);
            // Flags a non-empty line under 50 characters without a full stop when the next one
            // starts in lower case: the trace of a text wrapped twice. The cast is needed because
            // std::islower is undefined for a negative char.
            EXPECT_FALSE(!line->empty() && line->size() < 50 && !line->ends_with('.') &&
                         !next.empty() && std::islower(static_cast<unsigned char>(next.front())))
                << name << ": " << *line << " | " << next;
        }
    }
    // sum writes nothing: neither a result's options nor how records are written.
    const std::string sum = runCli({"sum", "--help"}).out;
    // The blank in "--to " keeps the search to that option and off longer words with the same
    // start.
    for (const char* option : {"--dry-run", "--no-clobber", "--to ", "--hex-style", "--eol"}) {
        EXPECT_FALSE(contains(sum, option)) << option;
    }
    EXPECT_TRUE(contains(sum, "--from FMT"));
    // Still accepted, as by every job.
    TempDir dir;
    writeFile(dir / "f", kCounting);
    // Both options are absent from sum's help, but giving them is no usage error, which would exit
    // with 2.
    EXPECT_EQ(runCli({"sum", "--dry-run", "-n", dir / "f"}).exitCode, 0);
}

// Every hex value of a JSON report is upper case, whatever the job: digests, sums, parameters,
// fields written, keys. (A value made of hex digits alone is taken for one.)
TEST(Cli, JsonHexIsUpperCaseEverywhere) {
    TempDir dir;
    // 32 KB of one value, half the size of the 27C512 that the fit run asks for, so that run has
    // space to fill.
    Bytes rom(0x8000, 0xEA);
    writeFile(dir / "rom.bin", rom);
    // The key ab is typed in lower case for --xor, so a report that merely echoed the typed text
    // would fail. --dry-run keeps the jobs that write results from leaving files behind.
    const std::vector<Args> runs = {
        {"swap", "--json", "--dry-run", dir / "rom.bin"},
        {"split", "--json", "--dry-run", dir / "rom.bin"},
        {"fit", "--json", "--dry-run", "--size", "27C512", dir / "rom.bin"},
        {"convert", "--json", "--dry-run", "--to", "ihex", dir / "rom.bin"},
        {"sum", "--json", "--algo", "crc16/xmodem,md5,sha256,adler32", dir / "rom.bin"},
        {"stamp", "--json", "--dry-run", "--algo", "crc32", "--append", dir / "rom.bin"},
        {"lines", "--json", "--dry-run", "--swap", "D0,D7", "--xor", "ab", dir / "rom.bin"},
        {"guess", "--json", dir / "rom.bin"},
    };
    // Without this count the test would pass if no value were recognised as hex.
    std::size_t hexValues = 0;
    // A std::function, since a lambda has no name by which to call itself; the capture by
    // reference lets it reach walk and the counter. With each level `where` grows by a step, as in
    // swap/job, to place a failure.
    const std::function<void(const nlohmann::json&, const std::string&)> walk =
        [&](const nlohmann::json& value, const std::string& where) {
            if (value.is_object() || value.is_array()) {
                for (auto it = value.begin(); it != value.end(); ++it) {
                    // key() throws on an iterator that is not over an object, so the elements of
                    // an array are shown as #.
                    walk(*it, where + "/" + (value.is_object() ? it.key() : std::string("#")));
                }
                return;
            }
            if (!value.is_string()) {
                return;
            }
            const std::string text = value.get<std::string>();
            // Needs two or more characters, hex digits throughout: C3299525 qualifies and
            // "written" does not. A text of plain digits such as 100 is counted too, but has no
            // letter that could be in the wrong case.
            const bool hexOnly =
                text.size() >= 2 && std::all_of(text.begin(), text.end(), [](char c) {
                    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                });
            if (hexOnly) {
                ++hexValues;
                EXPECT_TRUE(std::none_of(text.begin(), text.end(),
                                         [](char c) { return c >= 'a' && c <= 'f'; }))
                    << where << ": " << text;
            }
        };
    for (const Args& run : runs) {
        const CliResult r = runCli(run);
        ASSERT_EQ(r.exitCode, 0) << run.front() << ": " << r.err;
        // Each line is a JSON document of its own; parse throws on anything else, so stray text on
        // stdout fails the test.
        for (const std::string& line : outputLines(r.out)) {
            walk(nlohmann::json::parse(line), run.front());
        }
    }
    EXPECT_GT(hexValues, 20u); // digests, sums and parameters were seen
}

// 16 bytes, words 0001 0203 … 0E0F; the block [4, 12) swapped.
TEST(Cli, BlockBoundsTakeHexWithOrWithoutPrefixAndLengthInsteadOfEnd) {
    TempDir dir;
    Bytes source(16);
    // Byte i holds the value i, so a value in the result tells the offset it came from.
    for (std::size_t i = 0; i < source.size(); ++i) {
        source[i] = static_cast<std::uint8_t>(i);
    }
    writeFile(dir / "f", source);
    const Bytes expected = {0, 1, 2, 3, 5, 4, 7, 6, 9, 8, 11, 10, 12, 13, 14, 15};
    // Six spellings of one block. With a length, 4 + 8 = 12 = c. The begin 5 with length 8 is the
    // special one: 5 and 5 + 8 = 13 both lie in the middle of a word, and the block changed is
    // still [4, 12), in whole words.
    for (const std::string bounds :
         {"--begin 4 --end c", "--begin 0x4 --end 0XC", "--begin 0x0004 --length 0x8",
          "--begin 5 --length 8", "--end 0000000C --begin 4", "--begin 4 --length 08"}) {
        // Removes the result of the round before, which would otherwise satisfy the check below
        // even if this run wrote nothing. In the first round there is nothing to remove, and that
        // is no error.
        fs::remove(dir / "f.100");
        const CliResult r = runCli(args("swap " + bounds, {dir / "f"}));
        ASSERT_EQ(r.exitCode, 0) << bounds << ": " << r.err;
        EXPECT_EQ(readFile(dir / "f.100"), expected) << bounds;
    }
    // An end past the file, up to 16 digits, is the end of the file.
    const CliResult whole = runCli(
        {"swap", "--begin", "0", "--end", "0xFFFFFFFFFFFFFFFF", "-o", dir / "whole", dir / "f"});
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    EXPECT_EQ(readFile(dir / "whole"),
              (Bytes{1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14}));
}

// "@out" stands for a path that is known only once the test has its directory. The two option
// lists may spell one request differently: --begin 2 --length 4 and --begin 2 --end 6 both mean
// [2, 6).
struct FrontCase {
    const char* name;
    Args front;  // options before the job name
    Args after;  // the same options after it
    bool prints; // something on stdout
};

class CliCommonOptions : public testing::TestWithParam<FrontCase> {};

// The options every job takes work the same before and after the job name.
TEST_P(CliCommonOptions, AreTakenBeforeTheJobNameAsAfterIt) {
    // Index 0 is the run with the options in front, index 1 the one with them after the job name.
    std::vector<CliResult> runs;
    std::vector<Bytes> results;
    for (const bool before : {true, false}) {
        // A fresh directory for each order, so that the second run does not meet the first one's
        // result; with -n that would turn it into a skip.
        TempDir dir;
        writeFile(dir / "f", kCounting);
        Args line = before ? GetParam().front : Args{};
        line.push_back("swap");
        if (!before) {
            line.insert(line.end(), GetParam().after.begin(), GetParam().after.end());
        }
        line.push_back(dir / "f");
        for (std::string& arg : line) {
            if (arg == "@out") {
                arg = dir / "out";
            }
        }
        CliResult r = runCli(line);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Paths differ between the two directories; compare what is printed without them (as
        // printed, and as a JSON string spells them).
        const std::string quoted = nlohmann::json(dir.str()).dump();
        for (const std::string& prefix : {dir.str(), quoted.substr(1, quoted.size() - 2)}) {
            std::string out;
            std::size_t from = 0;
            // Copies the text between matches and puts @ for each match: with the directory /t,
            // /t/f.100 becomes @/f.100. The loop moves `from` past a match before it searches
            // again, and what follows the last match is appended after the loop. Where both
            // spellings of the path are equal, the second pass finds nothing.
            for (auto at = r.out.find(prefix); at != std::string::npos;
                 from = at + prefix.size(), at = r.out.find(prefix, from)) {
                out.append(r.out, from, at - from).append("@");
            }
            r.out = out.append(r.out, from);
        }
        runs.push_back(r);
        // Read inside the loop because dir goes out of scope with the round. With --out the result
        // lies in out; otherwise the path beside the source is read.
        results.push_back(fs::exists(dir / "out/f.100") ? readFile(dir / "out/f.100")
                                                        : readFile(dir / "f.100"));
    }
    EXPECT_EQ(runs[0].out, runs[1].out);
    EXPECT_EQ(results[0], results[1]);
    // Two equal outputs could both be empty; `prints` says whether that is right, as it is for
    // --quiet.
    EXPECT_EQ(!runs[0].out.empty(), GetParam().prints) << runs[0].out;
}

INSTANTIATE_TEST_SUITE_P(Table, CliCommonOptions,
                         testing::Values(FrontCase{"Quiet", {"--quiet"}, {"--quiet"}, false},
                                         FrontCase{
                                             "Out", {"--out", "@out"}, {"--out", "@out"}, true},
                                         FrontCase{"Json", {"--json"}, {"--json"}, true},
                                         FrontCase{"DryRun", {"--dry-run"}, {"--dry-run"}, true},
                                         FrontCase{"NoClobber", {"-n"}, {"--no-clobber"}, true},
                                         FrontCase{"Block",
                                                   {"--begin", "2", "--length", "4"},
                                                   {"--begin", "2", "--end", "6"},
                                                   true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A FILE of - reads standard input, and its result goes to standard output unless -o names a path;
// -o - sends the result of a file on disk there too.
TEST(Cli, StandardInputAndOutput) {
    TempDir dir;
    writeFile(dir / "f", kCounting);
    struct Case {
        Args args;
        bool toStdout; // the result's bytes on stdout, else in dir/out
    };
    for (const Case& c : std::vector<Case>{{{"swap", "-o", dir / "out", "-"}, false},
                                           {{"swap", "-"}, true},
                                           {{"swap", "-o", "-", "-"}, true},
                                           {{"swap", "-o", "-", dir / "f"}, true}}) {
        // The second argument is the file fed to standard input. The last case is given it as
        // well, though it names dir/f itself.
        const CliResult r = runCli(c.args, dir / "f");
        ASSERT_EQ(r.exitCode, 0) << testing::PrintToString(c.args) << r.err;
        if (c.toStdout) {
            // The whole of stdout is compared, so a reported path mixed in with the result's bytes
            // would fail.
            EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), kCountingSwapped);
        } else {
            EXPECT_EQ(outputLines(r.out), Args{dir / "out"});
            EXPECT_EQ(readFile(dir / "out"), kCountingSwapped);
        }
    }
    // Reverse needs the block's end before its first output byte: a stream is spooled.
    const CliResult reversed = runCli({"reverse", "-"}, dir / "f");
    ASSERT_EQ(reversed.exitCode, 0) << reversed.err;
    EXPECT_EQ(Bytes(reversed.out.begin(), reversed.out.end()), (Bytes{7, 6, 5, 4, 3, 2, 1, 0}));
    // out comes from the first case above; a spool file left in this directory would show up as a
    // further entry.
    EXPECT_EQ(entries(dir.str()), (Args{"f", "out"}));
}

TEST(Cli, OutputNamesTheResultOfOneFile) {
    TempDir dir;
    writeFile(dir / "f", kCounting);
    fs::create_directory(dir / "d");
    // The name is used as it stands: no .100 is added, and the blank in it is kept.
    const CliResult r = runCli({"swap", "--output", dir / "d/any name.bin", dir / "f"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(outputLines(r.out), Args{dir / "d/any name.bin"});
    EXPECT_EQ(readFile(dir / "d/any name.bin"), kCountingSwapped);
    EXPECT_EQ(entries(dir / "d"), Args{"any name.bin"});
}

TEST(Cli, NoClobberLeavesAnExistingResultAndSkipsItsFile) {
    TempDir dir;
    writeFile(dir / "a", kCounting);
    writeFile(dir / "b", kCounting);
    // Two bytes that a swap of kCounting cannot produce, so finding them afterwards shows that the
    // file was not rewritten.
    writeFile(dir / "a.100", {9, 9});
    const CliResult r = runCli({"swap", "-n", dir / "a", dir / "b"});
    // A skip is not a failure, so the exit code stays 0.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(dir / "a.100"), (Bytes{9, 9}));
    EXPECT_EQ(readFile(dir / "b.100"), kCountingSwapped);
    // The skipped result is named on stderr; stdout lists just what was written.
    EXPECT_EQ(outputLines(r.out), Args{dir / "b.100"});
    // The / binds tighter than the +, so dir / "a.100" is a finished path before the texts are
    // joined to it.
    EXPECT_TRUE(contains(r.err, "morvane-cli: " + dir / "a.100" + ": exists")) << r.err;
    EXPECT_TRUE(contains(r.err, "skipped")) << r.err;
    // -o names the result that is kept.
    const CliResult named = runCli({"swap", "--no-clobber", "-o", dir / "a.100", dir / "b"});
    EXPECT_EQ(named.exitCode, 0) << named.err;
    EXPECT_TRUE(named.out.empty()) << named.out;
    EXPECT_EQ(readFile(dir / "a.100"), (Bytes{9, 9}));
}

nlohmann::json parseLine(const std::string& line) {
    return nlohmann::json::parse(line);
}

// Two FILEs of one run whose results have one name: the first result stays, and the second FILE
// is skipped with -n (a waiting result counts as existing) or an error without it, never a
// silent overwrite of a result already reported as written.
TEST(Cli, TwoFilesWithOneResultNameNeverOverwriteTheFirst) {
    for (const bool noClobber : {true, false}) {
        SCOPED_TRACE(noClobber ? "-n" : "without -n");
        TempDir dir;
        fs::create_directories(dir / "a");
        fs::create_directories(dir / "b");
        // Different fill bytes tell the two sources apart, and swapping equal bytes changes
        // nothing, so the result can be compared directly with the content of its source.
        writeFile(dir / "a/x.bin", Bytes(8, 0xAA));
        writeFile(dir / "b/x.bin", Bytes(8, 0xBB));
        // Both sources are called x.bin, so with --out both lead to o/x.bin.100.
        Args line{"--json", "swap", "--out", dir / "o", dir / "a/x.bin", dir / "b/x.bin"};
        if (noClobber) {
            line.insert(line.begin(), "-n");
        }
        const CliResult r = runCli(line);
        EXPECT_EQ(r.exitCode, noClobber ? 0 : 1) << r.err;
        const Args lines = outputLines(r.out);
        ASSERT_EQ(lines.size(), 2U) << r.out;
        EXPECT_EQ(parseLine(lines[0])["status"], "written");
        EXPECT_EQ(parseLine(lines[1])["status"], noClobber ? "skipped" : "failed");
        EXPECT_EQ(readFile(dir / "o/x.bin.100"), Bytes(8, 0xAA));
        EXPECT_EQ(entries(dir / "o"), Args{"x.bin.100"});
        // Built through fs::path so that the platform's own separator stands before the file name,
        // as in the program's message.
        const std::string result = (fs::path(dir / "o") / "x.bin.100").string();
        // The whole of stderr is this one line. Both forms name the result first and then the
        // second FILE; the one without -n also names the FILE that the result belongs to.
        EXPECT_EQ(
            outputLines(r.err),
            Args{"morvane-cli: " + result +
                 (noClobber
                      ? ": exists; left as it is and " + dir / "b/x.bin" + " skipped (--no-clobber)"
                      : ": File access denied (already the result of " + dir / "a/x.bin" +
                            " in this run; " + dir / "b/x.bin" + " is not written)")});
    }
}

TEST(Cli, JsonReportsEachFileOnItsOwnLine) {
    TempDir dir;
    writeFile(dir / "f", kCounting);
    writeFile(dir / "odd", {1, 2, 3});
    writeFile(dir / "kept", kCounting);
    writeFile(dir / "kept.100", {9, 9});
    // One run gives three outcomes in the order of the FILEs: f is written, odd fails for its 3
    // bytes and kept is skipped because kept.100 exists. The failure is what makes the exit code
    // 1, as a skip alone leaves it 0.
    const CliResult r = runCli({"--json", "swap", "-n", dir / "f", dir / "odd", dir / "kept"});
    EXPECT_EQ(r.exitCode, 1);
    const Args lines = outputLines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    // The digests of kCountingSwapped, from Python's zlib and hashlib.
    const nlohmann::json written = {
        {"source", dir / "f"},
        {"result", dir / "f.100"},
        {"job", "100"},
        {"status", "written"},
        {"begin", 0},
        {"end", 8},
        {"bytes", 8},
        {"words_changed", 4},
        {"crc32", "C3299525"},
        {"sha256", "13FD096636CC00D0895C1042AD2FE07D8F48F7AF304B3551AE005816B72D7E9C"}};
    EXPECT_EQ(parseLine(lines[0]), written);
    const nlohmann::json failed = parseLine(lines[1]);
    EXPECT_EQ(failed["status"], "failed");
    EXPECT_EQ(failed["source"], dir / "odd");
    EXPECT_EQ(failed["error_path"], dir / "odd");
    // starts_with leaves room for the detail in brackets that follows these words.
    EXPECT_TRUE(failed["error"].get<std::string>().starts_with("Read beyond end of file"));
    const nlohmann::json skipped = parseLine(lines[2]);
    EXPECT_EQ(skipped["status"], "skipped");
    EXPECT_EQ(skipped["result"], dir / "kept.100");
    // No result was produced for this FILE, so there is nothing to take a digest of.
    EXPECT_FALSE(skipped.contains("sha256"));
}

TEST(Cli, DryRunCountsTheWordsThatWouldChangeAndWritesNothing) {
    TempDir dir;
    // Words 0101 and 2323 read the same swapped; 0102 and 0304 do not.
    writeFile(dir / "f", {0x01, 0x01, 0x01, 0x02, 0x23, 0x23, 0x03, 0x04});
    const CliResult plain = runCli({"swap", "--dry-run", dir / "f"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(outputLines(plain.out), Args{dir / "f" + ": 2 of 4 words would change (job 100)"});

    // With --long the bytes are reversed in fours but still counted in words: 01010102 becomes
    // 02010101 and 23230304 becomes 04032323, so each of the four words differs, against two for
    // the plain swap.
    const CliResult json = runCli({"swap", "--long", "--dry-run", "--json", dir / "f"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const nlohmann::json report = parseLine(outputLines(json.out).at(0));
    EXPECT_EQ(report["status"], "dry-run");
    EXPECT_EQ(report["job"], "101");
    EXPECT_EQ(report["words_changed"], 4);
    EXPECT_EQ(report["bytes"], 8);
    EXPECT_FALSE(report.contains("result"));
    EXPECT_EQ(entries(dir.str()), Args{"f"});
}

// The table is built before a test has its directory, so paths are written with @ and expanded in
// the test body.
struct MessageCase {
    const char* name;
    // An empty Bytes makes a file of 0 bytes, which is a different case from no file and has a
    // message of its own.
    std::optional<Bytes> content; // of the FILE dir/f; nothing: no such file
    Args extra;                   // before the FILE; "@NAME" is dir/NAME, "@" dir itself
    std::string about;            // the path named: "@NAME" or "@" as in `extra`
    std::string text;             // after the path; "@NAME" as in `extra`
};

class CliMessages : public testing::TestWithParam<MessageCase> {};

// Every message starts with the program's name and names the path it is about.
TEST_P(CliMessages, NameThePathTheyAreAbout) {
    TempDir dir;
    if (GetParam().content) {
        writeFile(dir / "f", *GetParam().content);
    }
    // "@" becomes the directory, "@nodir/r" a path in it, and a text without a leading @ passes
    // unchanged.
    const auto expand = [&dir](const std::string& arg) {
        return arg == "@" ? dir.str() : arg.starts_with("@") ? dir / arg.substr(1) : arg;
    };
    Args line{"swap"};
    for (const std::string& arg : GetParam().extra) {
        line.push_back(expand(arg));
    }
    line.push_back(dir / "f");
    const CliResult r = runCli(line);
    // Exit code 1 and not 2: the options are well formed, and the trouble lies with the files or
    // with the block they are applied to.
    EXPECT_EQ(r.exitCode, 1);
    std::string text = GetParam().text;
    // A text holds one placeholder at most, which runs up to the closing bracket: in "(no
    // directory @nodir)" the piece @nodir is replaced and the bracket stays.
    if (const auto at = text.find('@'); at != std::string::npos) {
        const auto end = text.find(')', at);
        text.replace(at, end - at, expand(text.substr(at, end - at)));
    }
    // The whole of stderr must be this one line, without the pointer to the help that follows a
    // usage error.
    EXPECT_EQ(outputLines(r.err), Args{"morvane-cli: " + expand(GetParam().about) + ": " + text});
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_FALSE(fs::exists(dir / "f.100"));
}

// Length 0 at 4 gives the end 4, which is not above the begin, hence the same words as for the end
// 2 with begin 6. Begin 8 fails for another reason: in a file of 8 bytes the last offset is 7.
// That message gives the offset in hex and the size in decimal.
INSTANTIATE_TEST_SUITE_P(
    Table, CliMessages,
    testing::Values(
        MessageCase{"Missing", std::nullopt, {}, "@f", "File not found"},
        MessageCase{"OddSize",
                    Bytes{1, 2, 3},
                    {},
                    "@f",
                    "Read beyond end of file (odd size: 3 bytes; a file holds whole 16-bit words)"},
        MessageCase{"Empty",
                    Bytes{},
                    {},
                    "@f",
                    "The file is empty (0 bytes: there are no words to change)"},
        MessageCase{"EmptyBlock",
                    kCounting,
                    {"--begin", "6", "--end", "2"},
                    "@f",
                    "empty block: --end must lie above --begin"},
        MessageCase{"ZeroLength",
                    kCounting,
                    {"--begin", "4", "--length", "0"},
                    "@f",
                    "empty block: --end must lie above --begin"},
        MessageCase{"BeginPastTheEnd",
                    kCounting,
                    {"--begin", "8"},
                    "@f",
                    "empty block: --begin 0x8 lies at or past the end of the file (8 bytes)"},
        MessageCase{"ResultInAMissingDirectory",
                    kCounting,
                    {"-o", "@nodir/r"},
                    "@nodir/r",
                    "Invalid filename (no directory @nodir)"},
        MessageCase{
            "ResultIsADirectory", kCounting, {"-o", "@"}, "@", "File access denied (a directory)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Cli, FailingFilesAreReportedAndTheOthersStillRun) {
    TempDir dir;
    writeFile(dir / "good", kCounting);
    writeFile(dir / "odd", {1, 2, 3});
    fs::create_directory(dir / "sub");
    // good comes last, so its result shows that the four failures before it did not stop the run.
    const CliResult r =
        runCli({"swap", dir / "missing", dir / "nodir/x", dir / "odd", dir / "sub", dir / "good"});
    EXPECT_EQ(r.exitCode, 1);
    // A missing file in an existing directory and a path whose directory is missing get different
    // reasons, and a directory given as a FILE gets a third.
    for (const std::string& expected :
         {dir / "missing" + ": File not found", dir / "nodir/x" + ": Invalid filename",
          dir / "odd" + ": Read beyond end of file", dir / "sub" + ": File access denied"}) {
        EXPECT_TRUE(contains(r.err, "morvane-cli: " + expected)) << expected << " in " << r.err;
    }
    EXPECT_EQ(outputLines(r.out), Args{dir / "good.100"});
    EXPECT_EQ(entries(dir.str()), (Args{"good", "good.100", "odd", "sub"}));
}

// A FILE that is the result of an earlier FILE of the same command is read as that result, also
// when its batch has not been committed yet, and under another spelling of its path.
TEST(Cli, AResultOfAnEarlierFileIsReadAsWritten) {
    TempDir dir;
    writeFile(dir / "f", kCounting);
    writeFile(dir / "f.100", {9, 9}); // an earlier run's result, replaced by the first FILE
    // Spells the first FILE's result as dir/./f.100, which a plain comparison of path texts would
    // not recognise.
    const std::string again = cat({dir.str(), "/./f.100"});
    const CliResult r = runCli({"swap", dir / "f", again});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(dir / "f.100"), kCountingSwapped);
    // Swapping twice gives kCounting back. Had the second FILE been read with its old content,
    // this result would hold two bytes.
    EXPECT_EQ(readFile(dir / "f.100.100"), kCounting);
}

// After the job, a job's name is a FILE like any other.
TEST(Cli, ALaterJobNameIsAFile) {
    TempDir dir;
    writeFile(dir / "f", kCounting);
    // reverse is a relative path here, so the test relies on the working directory having no file
    // of that name.
    const CliResult r = runCli({"swap", dir / "f", "reverse"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(outputLines(r.err), Args{"morvane-cli: reverse: File not found"});
    EXPECT_EQ(readFile(dir / "f.100"), kCountingSwapped);
}

TEST(Cli, OutDirectoryIsCreatedWithItsParents) {
    TempDir dir;
    writeFile(dir / "f", kCounting);
    const CliResult r = runCli({"swap", "--out", dir / "a/b/c", dir / "f"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(dir / "a/b/c/f.100"), kCountingSwapped);
}

// More files than one batch commits at once: every result written, each path reported in the
// order of the files, failures in their place.
TEST(Cli, ManyFilesAreCommittedInBatchesAndReportedInOrder) {
    TempDir dir;
    constexpr int kFiles = 150;
    // Held as a string so that cat() can join the directory and the file name with the platform's
    // separator, as the program prints them.
    const std::string kSeparator(1, fs::path::preferred_separator);
    Args line{"swap", "--out", dir / "out"};
    Args expected;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = cat({"f", std::to_string(i)});
        // True for 7, 57 and 107: three failures spread over the run, which are the 3 lines
        // expected on stderr below.
        if (i % 50 == 7) {
            writeFile(dir / name, {1}); // odd: fails
        } else {
            // The size 2 * (i + 1) is even and at least 2, running up to 300 bytes, so these files
            // cannot fail for being odd or empty.
            writeFile(dir / name, randomBytes(2 * (i + 1), static_cast<unsigned>(i)));
            expected.push_back(cat({dir / "out", kSeparator, name, ".100"}));
        }
        line.push_back(dir / name);
    }
    const CliResult r = runCli(line);
    EXPECT_EQ(r.exitCode, 1);
    // Compares the order as well as the paths: a failing FILE adds no line here, and those around
    // it stay in sequence.
    EXPECT_EQ(outputLines(r.out), expected);
    EXPECT_EQ(outputLines(r.err).size(), 3u) << r.err;
    // Samples 0, 37, 74, 111 and 148, none of them a failing file, and works out the expected
    // bytes by swapping the source here.
    for (int i = 0; i < kFiles; i += 37) {
        const std::string name = cat({"f", std::to_string(i)});
        Bytes swapped = readFile(dir / name);
        for (std::size_t w = 0; w + 1 < swapped.size(); w += 2) {
            std::swap(swapped[w], swapped[w + 1]);
        }
        EXPECT_EQ(readFile(cat({dir / "out", kSeparator, name, ".100"})), swapped) << name;
    }
    // 150 - 3 = 147 results and nothing more, so a temporary file left in the directory would be
    // noticed.
    EXPECT_EQ(entries(dir / "out").size(), expected.size());
}

} // namespace
} // namespace morvane
