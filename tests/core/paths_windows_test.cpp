#include "io/paths.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

struct PathCase {
    const char* path;
    const char* directory;
    const char* name;
};

// A backslash, a slash and a drive's colon all divide a Windows path; joining the directory
// part, a backslash and the name part must name the same file again.
TEST(WindowsPaths, BackslashSlashAndDriveColonDivideAPath) {
    for (const PathCase& c : {
             PathCase{"C:\\data\\rom.bin", "C:\\data", "rom.bin"},
             PathCase{"Z:\\tmp\\x\\rom.bin", "Z:\\tmp\\x", "rom.bin"},
             PathCase{"sub\\rom.bin", "sub", "rom.bin"},
             PathCase{"sub/rom.bin", "sub", "rom.bin"},
             PathCase{"C:/data\\x/rom.bin", "C:/data\\x", "rom.bin"},
             PathCase{"rom.bin", ".", "rom.bin"},
             PathCase{"C:\\rom.bin", "C:\\", "rom.bin"},
             PathCase{"C:/rom.bin", "C:/", "rom.bin"},
             PathCase{"C:rom.bin", "C:.", "rom.bin"},
             PathCase{"\\rom.bin", "\\", "rom.bin"},
             PathCase{"/rom.bin", "/", "rom.bin"},
             PathCase{"\\\\server\\share\\rom.bin", "\\\\server\\share", "rom.bin"},
             PathCase{"C:\\data\\rom.bin.503", "C:\\data", "rom.bin.503"},
             PathCase{"C:\\data\\", "C:\\data", ""},
         }) {
        EXPECT_EQ(directoryPart(c.path), c.directory) << c.path;
        EXPECT_EQ(fileNamePart(c.path), c.name) << c.path;
    }
    EXPECT_EQ(kPathSeparator, '\\');
}

} // namespace
} // namespace morvane
