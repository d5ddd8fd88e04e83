// What morvane-cli promises for every job that writes a result, checked over each through the
// one per-file driver: a result name taken twice in one run, streams and the program's own
// descriptors at -o, empty paths, -n against a name that appears during the run, the raw bytes of
// names that are not UTF-8 in --json, and a set of results published whole or not at all.

#include "cli_posix_support.h"
#include "guess_fixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

namespace morvane {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// The image most jobs run on: 16 bytes, so that every job and layout takes it whole.
const Bytes kImage = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                      0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
const Bytes kOther = {0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87,
                      0x78, 0x69, 0x5A, 0x4B, 0x3C, 0x2D, 0x1E, 0x0F};

// An x86 option ROM of one 512-byte block (55 AA, its size, a checksum byte to fix), for fixsum.
Bytes optionRom(unsigned seed) {
    Bytes rom = randomBytes(512, seed);
    rom[0] = 0x55;
    rom[1] = 0xAA;
    rom[2] = 0x01;
    return rom;
}

// A 68000 ROM read with its bytes swapped in each word, which guess --apply swaps back.
Bytes swappedDump(unsigned seed) {
    Bytes dump = syntheticRom(64 << 10, SyntheticCode::M68k, seed);
    for (std::size_t i = 0; i + 1 < dump.size(); i += 2) {
        std::swap(dump[i], dump[i + 1]);
    }
    return dump;
}

struct JobCase {
    const char* name;
    Args job;           // the job and its own options
    Args extensions;    // of its results, NAME.EXT; empty: named by -o (interleave)
    bool chips = false; // its FILEs are the chips of one run (interleave)
    // The images it runs on, where the job takes only some (a header, a clear guess).
    const Bytes* image = &kImage;
    const Bytes* other = &kOther;
    bool outDir = false; // takes --out though its FILEs are one run's (bank, for --split)
};

const std::vector<JobCase>& jobCases() {
    static const Bytes kRom = optionRom(1);
    static const Bytes kOtherRom = optionRom(2);
    static const Bytes kDump = swappedDump(1);
    static const Bytes kOtherDump = swappedDump(2);
    static const std::vector<JobCase> kCases = {
        {"bit15", {"bit15"}, {"000"}},
        {"swap", {"swap", "--long"}, {"101"}},
        {"negate", {"negate", "--word"}, {"201"}},
        {"reverse", {"reverse"}, {"300"}},
        {"logic", {"logic", "--xor", "--data", "A55A"}, {"401"}},
        {"shift", {"shift", "--right", "--cyclic", "--bits", "3"}, {"503"}},
        {"replace", {"replace", "--old", "2233", "--new", "ABCD"}, {"600"}},
        {"split", {"split"}, {"even", "odd"}},
        {"interleave", {"interleave"}, {}, true},
        {"fit", {"fit", "--size", "20"}, {"fit"}},
        {"stamp", {"stamp", "--algo", "crc32", "--at", "C"}, {"stm"}},
        {"lines", {"lines", "--word", "--swap", "A1,A3", "--data-bits", "0-15"}, {"lin"}},
        {"convert", {"convert", "--to", "ihex"}, {"hex"}},
        {"fixsum", {"fixsum"}, {"fix"}, false, &kRom, &kOtherRom},
        {"guess", {"guess", "--apply"}, {"gss"}, false, &kDump, &kOtherDump},
        {"bank", {"bank", "--size", "40"}, {}, true, &kImage, &kOther, true},
        // Two reads that agree: the majority is the image.
        {"reads", {"compare", "--reads"}, {}, true, &kImage, &kImage},
    };
    return kCases;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

Args concat(Args first, const Args& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The sources of one run of the job on `file`: the file itself, or for interleave the file and
// a second chip beside it.
Args sourcesOf(const JobCase& job, const std::string& file, const TempDir& dir) {
    if (!job.chips) {
        return {file};
    }
    if (!fs::exists(dir / "chip1")) {
        writeFile(dir / "chip1", *job.other);
    }
    return {file, dir / "chip1"};
}

// The bytes of each result of the job on `file`, from a plain run into a directory of its own.
std::vector<Bytes> expectedResults(const JobCase& job, const std::string& file,
                                   const TempDir& dir) {
    const std::string out = dir / ("expected-" + std::string(job.name));
    fs::create_directories(out);
    std::vector<Bytes> results;
    if (job.chips) {
        const CliResult r =
            runCli(concat(concat(job.job, {"-o", out + "/image"}), sourcesOf(job, file, dir)));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        results.push_back(readFile(out + "/image"));
    } else {
        const CliResult r = runCli(concat(job.job, {"--out", out, file}));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        for (const std::string& extension : job.extensions) {
            results.push_back(
                readFile(out + "/" + fs::path(file).filename().string() + "." + extension));
        }
    }
    fs::remove_all(out);
    return results;
}

// morvane-cli with `args` reading the FIFO dir/p: the first half of `image` written, then
// `midway` a moment later, then the rest. The exit status and standard error.
std::pair<int, std::string> runFedMidway(const Args& args, const Args& environment,
                                         const TempDir& dir, const Bytes& image,
                                         const std::function<void()>& midway) {
    const pid_t cli = startCli(args, STDOUT_FILENO, dir.str() + ".err", environment);
    EXPECT_GT(cli, 0);
    {
        FifoWriter writer(dir / "p");
        const auto half = image.begin() + static_cast<std::ptrdiff_t>(image.size() / 2);
        writer.write(Bytes(image.begin(), half));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        midway();
        writer.write(Bytes(half, image.end()));
    }
    const int status = cli > 0 ? waitFor(cli) : -1;
    const std::string err = slurp(dir.str() + ".err");
    fs::remove(dir.str() + ".err");
    return {status, err};
}

class EveryJob : public testing::TestWithParam<JobCase> {};

// The same result name twice in one run: the second FILE is refused and the first one's result
// stays as it was written. Interleave has one run, whose result may not be one of its chips.
TEST_P(EveryJob, RefusesTheSameResultNameTwiceInOneRun) {
    const JobCase& job = GetParam();
    TempDir dir;
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    writeFile(dir / "a/x.bin", *job.image);
    writeFile(dir / "b/x.bin", *job.other);
    if (job.chips) {
        writeFile(dir / "chip1", *job.other);
        const CliResult r =
            runCli(concat(job.job, {"-o", dir / "chip1", dir / "a/x.bin", dir / "chip1"}));
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(contains(r.err, dir / "chip1" + ": File access denied (it is the source " +
                                        dir / "chip1" + " itself, which is never written)"))
            << r.err;
        EXPECT_EQ(readFile(dir / "chip1"), *job.other);
        return;
    }
    const std::vector<Bytes> first = expectedResults(job, dir / "a/x.bin", dir);
    const CliResult r =
        runCli(concat(job.job, {"--out", dir / "o", dir / "a/x.bin", dir / "b/x.bin"}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.err, "File access denied (already the result of " + dir / "a/x.bin" +
                                    " in this run; " + dir / "b/x.bin" + " is not written)"))
        << r.err;
    for (std::size_t k = 0; k < job.extensions.size(); ++k) {
        EXPECT_EQ(readFile(dir / "o/x.bin." + job.extensions[k]), first[k]) << k;
    }
}

// -o naming a FIFO or a character device streams the one result into it; the entry stays.
TEST_P(EveryJob, StreamsIntoAFifoOrCharacterDeviceAtO) {
    const JobCase& job = GetParam();
    if (job.extensions.size() > 1) {
        GTEST_SKIP() << "several results, named after FILE: no -o";
    }
    TempDir dir;
    writeFile(dir / "x.bin", *job.image);
    const Bytes expected = expectedResults(job, dir / "x.bin", dir).at(0);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    Bytes fromFifo;
    std::thread reader([&] { fromFifo = readFile(dir / "fifo"); });
    CliResult r =
        runCli(concat(concat(job.job, {"-o", dir / "fifo"}), sourcesOf(job, dir / "x.bin", dir)));
    reader.join();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(fromFifo, expected);
    EXPECT_EQ(r.out, "");

    // A copy of /dev/null made here (it takes privileges; elsewhere the system's own node).
    std::string device = dir / "null";
    if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        device = "/dev/null";
    }
    struct stat before {};
    ASSERT_EQ(::lstat(device.c_str(), &before), 0);
    r = runCli(concat(concat(job.job, {"-o", device}), sourcesOf(job, dir / "x.bin", dir)));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    struct stat after {};
    ASSERT_EQ(::lstat(device.c_str(), &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_rdev, before.st_rdev);
}

// -o naming one of the program's own descriptors (/proc/self/fd/N, /dev/stdout, or a link, a
// chain of links or a linked directory that leads to one) writes the one result through that
// descriptor, here open on a regular file for appending: after what the file held, as -o - does,
// -n or not. Each link stays the link it was and nothing is made beside it. The links are the
// test's own, so that a faulty build replaces one of them, never the system's /dev/stdout.
TEST_P(EveryJob, WritesThroughTheProgramsOwnDescriptorsAtO) {
    const JobCase& job = GetParam();
    if (job.extensions.size() > 1) {
        GTEST_SKIP() << "several results, named after FILE: no -o";
    }
    TempDir dir;
    writeFile(dir / "x.bin", *job.image);
    const Bytes expected = expectedResults(job, dir / "x.bin", dir).at(0);
    const Args sources = sourcesOf(job, dir / "x.bin", dir);
    const Bytes head = {'H', 'E', 'A', 'D'};
    Bytes headThenResult = head;
    headThenResult.insert(headThenResult.end(), expected.begin(), expected.end());
    // A descriptor of the test's, which morvane-cli inherits under the same number.
    writeFile(dir / "stream", head);
    const int stream = ::open((dir / "stream").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(stream, 0);
    const std::string number = std::to_string(stream);
    const std::vector<std::pair<std::string, std::string>> links = {
        {"stdout-link", "/proc/self/fd/1"},
        {"dev-stdout-link", "/dev/stdout"},
        {"fd-link", "/proc/self/fd/" + number},
        {"fd-chain", "fd-link"},
        {"fds", "/proc/self/fd"},
    };
    for (const auto& [name, target] : links) {
        fs::create_symlink(target, dir / name);
    }
    const auto linkInodes = [&] {
        std::vector<ino_t> inodes;
        for (const auto& [name, target] : links) {
            struct stat info {};
            EXPECT_EQ(::lstat((dir / name).c_str(), &info), 0) << name;
            EXPECT_TRUE(S_ISLNK(info.st_mode)) << name;
            if (S_ISLNK(info.st_mode)) {
                EXPECT_EQ(fs::read_symlink(dir / name).string(), target) << name;
            }
            inodes.push_back(info.st_ino);
        }
        return inodes;
    };
    const std::vector<ino_t> inodes = linkInodes();
    const Args before = entries(dir.str());
    struct Case {
        std::string output;
        bool toStdout; // the descriptor named is standard output, open on the stream
    };
    const Case cases[] = {
        {"-", true},
        {dir / "stdout-link", true},
        {dir / "dev-stdout-link", true},
        {"/proc/self/fd/1", true},
        {dir / "fd-link", false},
        {dir / "fd-chain", false},
        {dir / "fds/" + number, false},
        {"/proc/self/fd/" + number, false},
    };
    for (const Case& c : cases) {
        for (const bool keep : {false, true}) {
            SCOPED_TRACE(c.output + (keep ? " with -n" : ""));
            writeFile(dir / "stream", head);
            const std::string otherOut = dir.str() + ".out";
            const int out = c.toStdout ? stream
                                       : ::open(otherOut.c_str(),
                                                O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ASSERT_GE(out, 0);
            const Args options = keep ? Args{"-n", "-o", c.output} : Args{"-o", c.output};
            const pid_t cli =
                startCli(concat(concat(job.job, options), sources), out, dir.str() + ".err");
            ASSERT_GT(cli, 0);
            const int status = waitFor(cli);
            const std::string err = slurp(dir.str() + ".err");
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;
            EXPECT_EQ(err, "");
            EXPECT_EQ(readFile(dir / "stream"), headThenResult);
            if (!c.toStdout) {
                ::close(out);
                EXPECT_EQ(slurp(otherOut), "");
                fs::remove(otherOut);
            }
            EXPECT_EQ(linkInodes(), inodes);
            EXPECT_EQ(entries(dir.str()), before);
        }
    }
    ::close(stream);
    fs::remove(dir.str() + ".err");
}

// An empty -o or --out is a usage error wherever it stands, before the job name or after it.
TEST_P(EveryJob, RefusesEmptyPathsWhereverTheyAreWritten) {
    const JobCase& job = GetParam();
    TempDir dir;
    writeFile(dir / "x.bin", *job.image);
    const Args sources = sourcesOf(job, dir / "x.bin", dir);
    const Args jobName{job.job.front()};
    const Args jobOptions(job.job.begin() + 1, job.job.end());
    for (const char* option : {"-o", "--output", "--out"}) {
        for (const bool before : {true, false}) {
            SCOPED_TRACE(std::string(option) + (before ? " before the job" : " after the job"));
            const Args line =
                before ? concat(concat(concat({option, ""}, job.job), {}), sources)
                       : concat(concat(concat(jobName, {option, ""}), jobOptions), sources);
            const CliResult r = runCli(line);
            EXPECT_EQ(r.exitCode, 2) << r.err;
            // After the name of a job that takes no such option, that is the error.
            const bool output = std::string(option) != "--out";
            const bool takesIt = before || (output ? job.chips || job.extensions.size() == 1
                                                   : !job.chips || job.outDir);
            EXPECT_TRUE(
                contains(r.err, takesIt ? "must name a path, not be empty" : "no place here"))
                << r.err;
            EXPECT_EQ(entries(dir.str()), job.chips ? (Args{"chip1", "x.bin"}) : Args{"x.bin"});
        }
    }
}

// -n never replaces a name that appears while the run reads its source (a FIFO): the name stays
// as the other program made it, the run is skipped, and nothing of it is left.
TEST_P(EveryJob, NoClobberKeepsANameThatAppearsDuringTheRun) {
    const JobCase& job = GetParam();
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed files" : "named temporaries");
        TempDir dir;
        ASSERT_EQ(::mkfifo((dir / "p").c_str(), 0600), 0);
        fs::create_directories(dir / "out");
        // The name that appears: the last result of the run.
        const std::string appears =
            job.chips ? dir / "out/image" : dir / ("out/p." + job.extensions.back());
        Args line = concat(job.job, {"-n"});
        line = job.chips ? concat(line, {"-o", appears, dir / "p", dir / "chip1"})
                         : concat(line, {"--out", dir / "out", dir / "p"});
        if (job.chips) {
            writeFile(dir / "chip1", *job.other);
        }
        // Made after the run has looked at its names (or before: then it is skipped at once).
        const auto [status, err] =
            runFedMidway(line, unnamed ? Args{} : withoutUnnamedFiles(), dir, *job.image, [&] {
                writeFile(appears, {7, 7});
            });
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;
        EXPECT_TRUE(contains(err, appears + ": exists; left as it is and ")) << err;
        EXPECT_EQ(readFile(appears), (Bytes{7, 7}));
        EXPECT_EQ(entries(dir / "out"), Args{fs::path(appears).filename().string()});
    }
}

// --json carries the exact bytes of a name that is not UTF-8, for the source and the result.
TEST_P(EveryJob, JsonCarriesTheBytesOfANameThatIsNotUtf8) {
    const JobCase& job = GetParam();
    TempDir dir;
    const std::string name = "n\xff.bin";
    writeFile(dir / name, *job.image);
    const Args sources = sourcesOf(job, dir / name, dir);
    const Args line =
        job.chips ? concat(concat({"--json"}, job.job), concat({"-o", dir / "r\xfe"}, sources))
                  : concat(concat({"--json"}, job.job), sources);
    const CliResult r = runCli(line);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Args lines = outputLines(r.out);
    ASSERT_EQ(lines.size(), std::max<std::size_t>(job.extensions.size(), 1));
    const std::string hexName = "6EFF2E62696E"; // n, FF, .bin
    for (const std::string& text : lines) {
        const nlohmann::json report = nlohmann::json::parse(text);
        EXPECT_EQ(report["status"], "written");
        if (job.chips) {
            EXPECT_TRUE(report["sources_bytes"][0].get<std::string>().ends_with(hexName)) << text;
            EXPECT_TRUE(report["result_bytes"].get<std::string>().ends_with("72FE")) << text;
        } else {
            EXPECT_TRUE(report["source_bytes"].get<std::string>().ends_with(hexName)) << text;
            EXPECT_TRUE(report["result_bytes"].get<std::string>().starts_with([&] {
                std::string hex;
                for (const char c : dir / name) {
                    char digits[3];
                    std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(c));
                    hex += digits;
                }
                return hex;
            }()))
                << text;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, EveryJob, testing::ValuesIn(jobCases()),
                         [](const testing::TestParamInfo<JobCase>& info) {
                             return std::string(info.param.name);
                         });

struct SetCase {
    const char* name;
    Args job;            // split and its layout
    Args extensions;     // of the set's results, in the order they are named
    std::size_t failing; // which result fails to be named (1: the second)
    bool directory;      // a directory put in its place during the run, else an injected failure
};

// A failure while naming the second or a later result of a set publishes none of them: the
// results of an earlier run stay as they were, and no temporary is left.
TEST(EveryJobSets, AFailureWhileNamingALaterResultLeavesTheEarlierSetAsItWas) {
    const std::vector<SetCase> cases = {
        {"pair, directory at the odd chip", {"split"}, {"even", "odd"}, 1, true},
        {"pair, renaming the odd chip fails", {"split"}, {"even", "odd"}, 1, false},
        {"four chips, the third fails", {"split", "--ways", "4"}, {"0", "1", "2", "3"}, 2, false},
        {"four chips, the last fails", {"split", "--ways", "4"}, {"0", "1", "2", "3"}, 3, false},
        {"four chips, directory at the last",
         {"split", "--ways", "4"},
         {"0", "1", "2", "3"},
         3,
         true},
    };
    for (const SetCase& c : cases) {
        for (const bool unnamed : {true, false}) {
            SCOPED_TRACE(std::string(c.name) +
                         (unnamed ? ", unnamed files" : ", named temporaries"));
            TempDir dir;
            ASSERT_EQ(::mkfifo((dir / "p").c_str(), 0600), 0);
            fs::create_directories(dir / "out");
            std::vector<Bytes> old;
            for (std::size_t k = 0; k < c.extensions.size(); ++k) {
                old.push_back({static_cast<std::uint8_t>(k), 0xEE});
                writeFile(dir / "out/p." + c.extensions[k], old.back());
            }
            const std::string failing = dir / "out/p." + c.extensions[c.failing];
            Args environment = unnamed ? Args{} : withoutUnnamedFiles();
            if (!c.directory) {
                // Only the failing name: every other rename and link goes on as usual.
                environment = {std::string("LD_PRELOAD=") + MORVANE_FAIL_NAMING +
                                   (unnamed ? "" : std::string(":") + MORVANE_NO_UNNAMED_FILES),
                               "MORVANE_FAIL_NAMING=/p." + c.extensions[c.failing]};
#if MORVANE_SANITIZE
                environment.emplace_back("ASAN_OPTIONS=verify_asan_link_order=0");
#endif
            }
            // A directory put in place after the names were looked at: the run fails only when
            // it names them.
            const auto [status, err] = runFedMidway(
                concat(c.job, {"--out", dir / "out", dir / "p"}), environment, dir, kImage, [&] {
                    if (c.directory) {
                        fs::remove(failing);
                        fs::create_directory(failing);
                    }
                });
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << err;
            EXPECT_TRUE(contains(err, failing + ": ")) << err;
            Args expectedEntries;
            for (std::size_t k = 0; k < c.extensions.size(); ++k) {
                const std::string path = dir / "out/p." + c.extensions[k];
                expectedEntries.push_back("p." + c.extensions[k]);
                if (k == c.failing && c.directory) {
                    EXPECT_TRUE(fs::is_directory(path));
                    continue;
                }
                EXPECT_EQ(readFile(path), old[k]) << path;
            }
            EXPECT_EQ(entries(dir / "out"), expectedEntries);
        }
    }
}

} // namespace
} // namespace morvane
