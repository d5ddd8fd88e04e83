// The chip-set runs: split and interleave as inverses of each other for every layout and chunk
// size, fit's padding and repeats, and the errors that stop a run before it writes.

#include "job/errors.h"
#include "run/chips_run.h"
#include "run_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace morvane::run {
namespace {

using namespace testing_support;

// Chip k of an image, by the definition: byte j of group r of chip k is byte j of the image's
// group r × ways + k.
Bytes chipOf(const Bytes& image, std::size_t ways, std::size_t width, std::size_t k) {
    Bytes chip;
    for (std::size_t group = k; (group + 1) * width <= image.size(); group += ways) {
        chip.insert(chip.end(), image.begin() + static_cast<std::ptrdiff_t>(group * width),
                    image.begin() + static_cast<std::ptrdiff_t>((group + 1) * width));
    }
    return chip;
}

struct Split {
    std::vector<MemorySink> chips;
    RunReport report;
};

Split splitFile(const std::string& path, const SplitJob& request, std::size_t chunkBytes) {
    SourceFile source = SourceFile::open(path);
    Split split;
    split.chips.resize(request.ways);
    std::vector<ByteSink*> sinks;
    for (MemorySink& chip : split.chips) {
        sinks.push_back(&chip);
    }
    split.report = runSplit(request, source, sinks, inChunks(chunkBytes));
    return split;
}

Bytes interleaveFiles(const std::vector<std::string>& paths, std::size_t width,
                      std::size_t chunkBytes) {
    std::vector<SourceFile> sources;
    for (const std::string& path : paths) {
        sources.push_back(SourceFile::open(path));
    }
    std::vector<SourceFile*> chips;
    for (SourceFile& source : sources) {
        chips.push_back(&source);
    }
    MemorySink image;
    runInterleave({width}, chips, &image, inChunks(chunkBytes));
    return image.data;
}

struct Layout {
    std::size_t ways;
    std::size_t width;
    std::size_t busWords;
};

// Every layout of the table on a random image, with chunks below a bus word, odd ones and
// larger ones: each chip is what the definition says, and interleaving gives the image back.
TEST(ChipRun, SplitAndInterleaveAreInversesForEveryLayoutAndChunk) {
    const Layout layouts[] = {{2, 1, 1},
                              {2, 1, 513},
                              {4, 1, 77},
                              {2, 2, 100},
                              {2, 4, 33},
                              {4, 2, 19},
                              {4, 4, 64},
                              {3, 1, 50},
                              {3, 2, 7},
                              {8, 1, 129},
                              {5, 4, 11},
                              {16, 2, 3},
                              // Larger than one chunk of a small run on the calling thread.
                              {3, 2, 12000}};
    const std::size_t chunks[] = {1, 3, 7, 24, 1000, 0};
    TempDir dir;
    unsigned seed = 1;
    for (const Layout& layout : layouts) {
        const std::size_t busWord = layout.ways * layout.width;
        const Bytes image = randomBytes(layout.busWords * busWord, ++seed);
        writeFile(dir / "image", image);
        for (const std::size_t chunk : chunks) {
            SCOPED_TRACE(testing::Message() << layout.ways << " ways, width " << layout.width
                                            << ", " << image.size() << " bytes, chunk " << chunk);
            SplitJob request;
            request.ways = layout.ways;
            request.width = layout.width;
            const Split split = splitFile(dir / "image", request, chunk);
            EXPECT_EQ(split.report.resultBytes, image.size() / layout.ways);
            std::vector<std::string> paths;
            for (std::size_t k = 0; k < layout.ways; ++k) {
                ASSERT_EQ(split.chips[k].data, chipOf(image, layout.ways, layout.width, k));
                paths.push_back(dir / ("chip" + std::to_string(k)));
                writeFile(paths.back(), split.chips[k].data);
            }
            EXPECT_EQ(interleaveFiles(paths, layout.width, chunk), image);
        }
    }
}

// Images of several chunks of a small run (taken on the calling thread), with the chunk left to
// the run: a bus word that does not divide the chunk, and one that does.
TEST(ChipRun, SplitAndInterleaveAreInversesOverSeveralDefaultChunks) {
    const Layout layouts[] = {{3, 2, 12000}, {2, 4, 20000}};
    TempDir dir;
    unsigned seed = 50;
    for (const Layout& layout : layouts) {
        const Bytes image = randomBytes(layout.busWords * layout.ways * layout.width, ++seed);
        writeFile(dir / "image", image);
        SCOPED_TRACE(testing::Message() << layout.ways << " ways, width " << layout.width);
        SplitJob request;
        request.ways = layout.ways;
        request.width = layout.width;
        const Split split = splitFile(dir / "image", request, 0);
        std::vector<std::string> paths;
        for (std::size_t k = 0; k < layout.ways; ++k) {
            ASSERT_EQ(split.chips[k].data, chipOf(image, layout.ways, layout.width, k));
            paths.push_back(dir / ("chip" + std::to_string(k)));
            writeFile(paths.back(), split.chips[k].data);
        }
        EXPECT_EQ(interleaveFiles(paths, layout.width, 0), image);
    }
}

// --begin and --end take exact bytes: the chips are those of the part alone.
TEST(ChipRun, SplitsThePartOfTheImageAsked) {
    TempDir dir;
    const Bytes image = randomBytes(1001, 5);
    writeFile(dir / "image", image);
    SplitJob request;
    request.ways = 4;
    request.width = 2;
    request.image = {9, 9 + 8 * 40};
    const Split split = splitFile(dir / "image", request, 24);
    const Bytes part(image.begin() + 9, image.begin() + 9 + 8 * 40);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(split.chips[k].data, chipOf(part, 4, 2, k));
    }
    EXPECT_EQ(split.report.begin, 9u);
    EXPECT_EQ(split.report.end, 9u + 8 * 40);

    // An end past the file reaches to its end; from offset 1, 1000 bytes split in two.
    request.ways = 2;
    request.width = 1;
    request.image = {1, 5000};
    const Split tail = splitFile(dir / "image", request, 24);
    EXPECT_EQ(tail.chips[0].data, chipOf(Bytes(image.begin() + 1, image.end()), 2, 1, 0));
    EXPECT_EQ(tail.report.end, 1001u);
}

Bytes fitFile(const std::string& path, const FitJob& request, std::size_t chunkBytes = 0) {
    SourceFile source = SourceFile::open(path);
    MemorySink result;
    std::uint64_t lastProgress = 0;
    RunCallbacks callbacks = inChunks(chunkBytes);
    callbacks.onProgress = [&](std::uint64_t done, std::optional<std::uint64_t> total) {
        EXPECT_EQ(total, request.size);
        lastProgress = done;
    };
    runFit(request, source, &result, callbacks);
    EXPECT_EQ(lastProgress, request.size);
    return result.data;
}

struct FitCase {
    std::size_t image;
    ByteRange part;
    std::uint64_t size;
    bool mirror;
    bool crop;
    std::size_t chunk;
};

// The expected result, by the definition.
Bytes fitted(const Bytes& image, const FitCase& c, std::uint8_t fill) {
    const std::size_t begin = static_cast<std::size_t>(c.part.begin);
    const std::size_t end = static_cast<std::size_t>(
        std::min<std::uint64_t>(c.part.end.value_or(image.size()), image.size()));
    const Bytes part(image.begin() + static_cast<std::ptrdiff_t>(begin),
                     image.begin() + static_cast<std::ptrdiff_t>(end));
    Bytes result;
    for (std::size_t i = 0; i < c.size; ++i) {
        result.push_back(i < part.size() ? part[i] : c.mirror ? part[i % part.size()] : fill);
    }
    return result;
}

TEST(ChipRun, FitPadsRepeatsAndCropsExactly) {
    const FitCase cases[] = {
        {100, {}, 256, false, false, 0},
        {100, {}, 256, false, false, 7},
        {100, {}, 100, false, false, 16},
        {3, {}, 3 * 4096, true, false, 5},
        {3, {}, 3 * 4096, true, false, 0},
        {1000, {}, 4000, true, false, 333},
        {1000, {}, 4000, true, false, 64},
        {1000, {}, 600, false, true, 64},
        {1000, {}, 600, true, true, 7},
        {1000, {10, 20}, 40, true, false, 6},
        {1000, {990, {}}, 15, false, false, 4},
        {1, {}, 1, false, false, 0},
        // Several chunks of a small run on the calling thread.
        {100000, {}, 300000, false, false, 0},
        {3000, {}, 300000, true, false, 0},
    };
    TempDir dir;
    unsigned seed = 100;
    for (const FitCase& c : cases) {
        const Bytes image = randomBytes(c.image, ++seed);
        writeFile(dir / "image", image);
        FitJob request;
        request.size = c.size;
        request.fill = static_cast<std::uint8_t>(seed);
        request.mirror = c.mirror;
        request.crop = c.crop;
        request.image = c.part;
        SCOPED_TRACE(testing::Message()
                     << c.image << " bytes to " << c.size << ", mirror " << c.mirror << ", crop "
                     << c.crop << ", chunk " << c.chunk);
        EXPECT_EQ(fitFile(dir / "image", request, c.chunk), fitted(image, c, request.fill));
    }
    // The default fill is FF, an erased EPROM.
    writeFile(dir / "image", {1, 2});
    FitJob request;
    request.size = 4;
    EXPECT_EQ(fitFile(dir / "image", request), (Bytes{1, 2, 0xFF, 0xFF}));
}

// Each error comes before a byte reaches a sink, with the sizes in its text.
TEST(ChipRun, RefusesBadInputBeforeWriting) {
    TempDir dir;
    writeFile(dir / "nine", randomBytes(9, 1));
    writeFile(dir / "four", randomBytes(4, 2));
    writeFile(dir / "six", randomBytes(6, 3));
    writeFile(dir / "five", randomBytes(5, 4));
    writeFile(dir / "empty", {});

    MemorySink sink;
    const auto split = [&](const std::string& name, std::size_t ways, std::size_t width,
                           ByteRange part = {}) {
        return errorOf([&] {
            SourceFile source = SourceFile::open(dir / name);
            std::vector<ByteSink*> sinks(ways, &sink);
            runSplit({ways, width, part}, source, sinks);
        });
    };
    EXPECT_EQ(split("nine", 2, 1),
              "the image's 9 bytes are not a multiple of 2 bytes (2 chips of 1 byte), so "
              "they do not split into whole chips");
    EXPECT_NE(split("nine", 3, 2).find("9 bytes are not a multiple of 6 bytes"), std::string::npos);
    EXPECT_EQ(split("four", 1, 1), "a chip set has at least 2 chips, not 1");
    EXPECT_EQ(split("four", 0, 1), "a chip set has at least 2 chips, not 0");
    EXPECT_EQ(split("four", 2, 3), "a chip holds 1, 2 or 4 bytes of a bus word, not 3");
    EXPECT_EQ(split("empty", 2, 1), EmptySourceError().what());
    EXPECT_EQ(split("four", 2, 1, {4, {}}), EmptyBlockError().what());
    EXPECT_EQ(split("four", 2, 1, {2, 2}), EmptyBlockError().what());

    const auto interleave = [&](std::vector<std::string> names, std::size_t width) {
        return errorOf([&] {
            std::vector<SourceFile> sources;
            for (const std::string& name : names) {
                sources.push_back(SourceFile::open(dir / name));
            }
            std::vector<SourceFile*> chips;
            for (SourceFile& source : sources) {
                chips.push_back(&source);
            }
            runInterleave({width}, chips, &sink);
        });
    };
    EXPECT_EQ(interleave({"four", "six", "four"}, 1), "chips of different sizes: " + dir / "four" +
                                                          " 4 bytes, " + dir / "six" +
                                                          " 6 bytes, " + dir / "four" + " 4 bytes");
    EXPECT_EQ(interleave({"five", "five"}, 2),
              "chips of 5 bytes are not a multiple of their width, 2 bytes");
    EXPECT_EQ(interleave({"four"}, 1), "a chip set has at least 2 chips, not 1");
    EXPECT_EQ(interleave({"empty", "empty"}, 1), EmptySourceError().what());

    const auto fit = [&](const std::string& name, std::uint64_t size, bool mirror, bool crop) {
        return errorOf([&] {
            SourceFile source = SourceFile::open(dir / name);
            FitJob request;
            request.size = size;
            request.mirror = mirror;
            request.crop = crop;
            runFit(request, source, &sink);
        });
    };
    EXPECT_EQ(fit("nine", 8, false, false),
              "the image (9 bytes) is larger than the size to fit (8 bytes)");
    EXPECT_EQ(fit("nine", 8, true, false), fit("nine", 8, false, false));
    EXPECT_EQ(fit("four", 10, true, false),
              "the size to fit (10 bytes) is not a multiple of the image (4 bytes), which is "
              "repeated whole");
    EXPECT_EQ(fit("four", 0, false, false), "the size to fit must be at least 1 byte");
    EXPECT_EQ(fit("empty", 8, false, false), EmptySourceError().what());
    EXPECT_TRUE(sink.data.empty());
}

} // namespace
} // namespace morvane::run
