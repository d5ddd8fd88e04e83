#include "io/file_probe.h"
#include "job/hex_text.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

using namespace testing_support;

TEST(FileProbe, SizeDigitsHintAndWarningNumber) {
    struct Case {
        std::uint64_t size;
        const char* digits;
        int warning;
    };
    for (const Case& c :
         {Case{0, "0", 0}, Case{4096, "1000", 0}, Case{4097, "1001", 2}, Case{4098, "1002", 4},
          Case{4099, "1003", 2}, Case{5368709122ULL, "140000002", 4}}) {
        EXPECT_EQ(hexTextForm(c.size), c.digits);
        EXPECT_EQ(fileSizeHint(c.size), std::string("File size: ") + c.digits + "(hex)");
        EXPECT_EQ(sizeWarningNumber(c.size), c.warning) << c.size;
    }
    EXPECT_EQ(sizeWarningText(4), "The file size is not a multiple of 4!");
}

TEST(FileProbe, MeasuresEntriesAndFindsNothingForMissingOnes) {
    TempDir dir;
    writeFile(dir / "f", Bytes(4097));
    EXPECT_EQ(probeFileSize(dir / "f"), 4097u);
    EXPECT_EQ(probeFileSize(dir.str()), 0u);
    EXPECT_EQ(probeFileSize(dir / "missing"), std::nullopt);
    EXPECT_EQ(probeFileSize(""), std::nullopt);
}

} // namespace
} // namespace morvane
