#include "io/paths.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

struct PathCase {
    const char* path;
    const char* directory;
    const char* name;
};

// Only the slash divides a path here; backslashes and colons are ordinary characters of a name.
TEST(PosixPaths, OnlyTheSlashDividesAPath) {
    for (const PathCase& c : {
             PathCase{"/data/rom.bin", "/data", "rom.bin"},
             PathCase{"rom.bin", ".", "rom.bin"},
             PathCase{"/rom.bin", "/", "rom.bin"},
             PathCase{"sub/rom.bin", "sub", "rom.bin"},
             PathCase{"dir/", "dir", ""},
             PathCase{"a:/rom.bin", "a:", "rom.bin"},
             PathCase{"C:rom.bin", ".", "C:rom.bin"},
             PathCase{"sub\\rom.bin", ".", "sub\\rom.bin"},
             PathCase{"/x/Z:\\tmp\\rom.bin", "/x", "Z:\\tmp\\rom.bin"},
         }) {
        EXPECT_EQ(directoryPart(c.path), c.directory) << c.path;
        EXPECT_EQ(fileNamePart(c.path), c.name) << c.path;
    }
    EXPECT_EQ(kPathSeparator, '/');
}

} // namespace
} // namespace morvane
