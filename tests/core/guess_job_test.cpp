// The guess job: its run's streamed transform against the whole-image one, and morvane-cli guess
// end to end on both platforms: the report and its JSON, --apply's result, an abstention.

#include "cli_test_support.h"
#include "guess_fixtures.h"

#include "io/source_file.h"
#include "ops/guess/transform.h"
#include "run/guess_run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace morvane {
namespace {

using ops::guess::Transform;
using testing_support::Bytes;
using testing_support::CliResult;
using testing_support::readFile;
using testing_support::runCli;
using testing_support::SyntheticCode;
using testing_support::TempDir;
using testing_support::writeFile;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

Transform byId(const std::string& id) {
    for (const Transform t : ops::guess::candidates()) {
        if (ops::guess::transformId(t) == id) {
            return t;
        }
    }
    throw std::invalid_argument("no candidate " + id);
}

// Chunks that split the halves and the 4-byte groups at every kind of place, on an odd size.
TEST(GuessRun, StreamedTransformEqualsTheWholeImageOne) {
    const TempDir dir;
    const std::string file = dir / "image.bin";
    const Bytes image = testing_support::randomBytes(1003, 7);
    writeFile(file, image);
    for (const Transform t : ops::guess::candidates()) {
        for (const std::size_t chunk :
             {std::size_t{4}, std::size_t{12}, std::size_t{500}, std::size_t{0}}) {
            SCOPED_TRACE(ops::guess::transformId(t) + ", chunk " + std::to_string(chunk));
            SourceFile source = SourceFile::open(file);
            Bytes streamed;
            run::streamTransform(source, image.size(), t, chunk,
                                 [&](std::span<const std::uint8_t> bytes) {
                                     streamed.insert(streamed.end(), bytes.begin(), bytes.end());
                                 });
            EXPECT_EQ(streamed, ops::guess::applyTransform(t, image));
        }
    }
}

// The command names the file as the platform's shell reads it back: a plain path as it is (a
// Windows one with its backslashes and drive), any other quoted.
TEST(GuessCli, TheCommandQuotesThePathForThePlatformsShell) {
    const TempDir dir;
    const std::string file = dir / "my rom's.bin";
    writeFile(file,
              ops::guess::undoTransform(
                  byId("swap16"), testing_support::syntheticRom(64 << 10, SyntheticCode::M68k, 1)));
#ifdef _WIN32
    const std::string word = std::string(1, '"').append(file).append(1, '"');
#else
    const std::string word = std::string(1, '\'').append(dir / "my rom'\\''s.bin'");
#endif
    const CliResult r = runCli({"guess", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "apply: morvane-cli swap --word " + word + "\n")) << r.out;
}

TEST(GuessCli, AnswersWithEvidenceAndTheCommand) {
    const TempDir dir;
    const std::string file = dir / "rom.bin";
    const Bytes rom = testing_support::syntheticRom(64 << 10, SyntheticCode::M68k, 1);
    writeFile(file, ops::guess::undoTransform(byId("swap16"), rom));

    CliResult r = runCli({"guess", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(contains(r.out, file + ": swap16 (")) << r.out;
    EXPECT_TRUE(contains(r.out, "68000 vector table")) << r.out;
    EXPECT_TRUE(contains(r.out, "apply: morvane-cli swap --word " + file)) << r.out;

    r = runCli({"guess", "--json", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const nlohmann::json report = nlohmann::json::parse(r.out);
    EXPECT_EQ(report["status"], "done");
    EXPECT_EQ(report["verdict"], "answer");
    EXPECT_EQ(report["transform"], "swap16");
    EXPECT_TRUE(contains(report["reason"].get<std::string>(), "swap16 leads"));
    const nlohmann::json& candidates = report["candidates"];
    ASSERT_EQ(candidates.size(), ops::guess::candidates().size());
    EXPECT_EQ(candidates[0]["transform"], "swap16");
    EXPECT_EQ(candidates[0]["command"], "morvane-cli swap --word " + file);
    EXPECT_FALSE(candidates[0]["evidence"].empty());
    for (std::size_t i = 1; i < candidates.size(); ++i) {
        EXPECT_GE(candidates[i - 1]["score"].get<double>(), candidates[i]["score"].get<double>());
    }
    // A report writes nothing.
    EXPECT_EQ(testing_support::entries(dir.str()).size(), 1u);
}

// --apply on a dump scrambled by each transform gives the image back; the ones no single job
// applies name guess --apply as their command.
TEST(GuessCli, ApplyWritesTheRightedImage) {
    const Bytes rom = testing_support::syntheticRom(64 << 10, SyntheticCode::M68k, 1);
    for (const std::string id : {"rev32", "deint2", "halfswap+swap16", "bitrev+swap16"}) {
        SCOPED_TRACE(id);
        const TempDir dir;
        const std::string file = dir / "dump.bin";
        writeFile(file, ops::guess::undoTransform(byId(id), rom));
        CliResult r = runCli({"guess", "--apply", "--json", file});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const nlohmann::json report = nlohmann::json::parse(r.out);
        EXPECT_EQ(report["status"], "written");
        EXPECT_EQ(report["transform"], id);
        EXPECT_EQ(report["bytes"], rom.size());
        EXPECT_EQ(readFile(file + ".gss"), rom);
        if (id != "rev32") {
            EXPECT_EQ(report["candidates"][0]["command"], "morvane-cli guess --apply " + file);
        }
    }
    // Standard input to -o.
    const TempDir dir;
    const std::string file = dir / "dump.bin";
    writeFile(file, ops::guess::undoTransform(byId("wswap32"), rom));
    const CliResult r = runCli({"guess", "--apply", "-o", dir / "out.bin", "-"}, file);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(dir / "out.bin"), rom);
}

// --begin/--end/--length: the part is judged, and written, as an image of its own.
TEST(GuessCli, JudgesAndAppliesThePartItIsGiven) {
    const Bytes rom = testing_support::syntheticRom(64 << 10, SyntheticCode::M68k, 1);
    Bytes file = testing_support::randomBytes(0x1000, 7);
    const Bytes dump = ops::guess::undoTransform(byId("deint2"), rom);
    file.insert(file.end(), dump.begin(), dump.end());
    const Bytes after = testing_support::randomBytes(0x1000, 8);
    file.insert(file.end(), after.begin(), after.end());
    const TempDir dir;
    const std::string path = dir / "dump.bin";
    writeFile(path, file);

    CliResult r =
        runCli({"guess", "--apply", "--json", "--begin", "1000", "--length", "10000", path});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const nlohmann::json report = nlohmann::json::parse(r.out);
    EXPECT_EQ(report["transform"], "deint2");
    EXPECT_EQ(report["begin"], 0x1000);
    EXPECT_EQ(report["end"], 0x11000);
    EXPECT_EQ(report["bytes"], rom.size());
    EXPECT_EQ(readFile(path + ".gss"), rom);
    // The command that repeats it names the part; no other applies a part alone.
    EXPECT_EQ(report["candidates"][0]["command"],
              "morvane-cli guess --apply --begin 0x1000 --end 0x11000 " + path);
    for (std::size_t i = 1; i < report["candidates"].size(); ++i) {
        EXPECT_TRUE(report["candidates"][i]["command"].is_null()) << i;
    }

    // Without a part the whole file is judged.
    r = runCli({"guess", "--json", path});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out)["end"], file.size());

    r = runCli({"guess", "--begin", "20000", path});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.err, "empty image: --begin 0x20000 lies at or past the end")) << r.err;
}

TEST(GuessCli, AbstainsOnRandomBytesAndApplyWritesNothing) {
    const TempDir dir;
    const std::string file = dir / "noise.bin";
    writeFile(file, testing_support::randomBytes(64 << 10, 5));

    CliResult r = runCli({"guess", "--json", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const nlohmann::json report = nlohmann::json::parse(r.out);
    EXPECT_EQ(report["verdict"], "abstain");
    EXPECT_TRUE(report["transform"].is_null());
    EXPECT_TRUE(contains(report["reason"].get<std::string>(), "compressed or encrypted"));
    EXPECT_EQ(report["candidates"].size(), ops::guess::candidates().size());

    r = runCli({"guess", "--apply", file});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.err, "no answer: compressed or encrypted")) << r.err;
    EXPECT_TRUE(contains(r.err, "1. ")) << r.err; // the ranking
    EXPECT_EQ(testing_support::entries(dir.str()).size(), 1u);

    // Without --apply there is nothing to name.
    r = runCli({"guess", "-o", dir / "out.bin", file});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(contains(r.err, "only with --apply")) << r.err;
    EXPECT_EQ(testing_support::entries(dir.str()).size(), 1u);
}

} // namespace
} // namespace morvane
