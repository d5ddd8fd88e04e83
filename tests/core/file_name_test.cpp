#include "job/file_name.h"
#include "job/image_format.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

// A file name's extension and stem, as results are named and formats promised by them.
TEST(FileName, ExtensionAndStemAfterTheLastDot) {
    struct Case {
        const char* name;
        const char* extension;
        const char* stem;
    };
    for (const Case& c : {Case{"hack.bps", "bps", "hack"}, Case{"rom.tar.gz", "gz", "rom.tar"},
                          Case{"rom", "", "rom"}, Case{".profile", "", ".profile"},
                          Case{"rom.", "", "rom"}, Case{"", "", ""}}) {
        EXPECT_EQ(nameExtension(c.name), c.extension) << c.name;
        EXPECT_EQ(nameStem(c.name), c.stem) << c.name;
    }
    // The directory part is no part of the name a format is read from.
    EXPECT_EQ(formatOfFileName("out.hex/image"), std::nullopt);
    EXPECT_EQ(formatOfFileName("out/image.HEX"), ImageFormat::IntelHex);
}

} // namespace
} // namespace morvane
