// identify's speed, against the references bench/identify.sh compares it with:
//   identify_speed index DAT...     the DATs read into the index (and its size)
//   identify_speed expat FILE       a bare streaming parse of FILE with expat, nothing kept
//   identify_speed views FILE       every view of FILE hashed in one pass, with the SHA-1
//   identify_speed listxml OUT MIB  writes a listxml-shaped document of about MIB MiB
// Each prints its wall time in seconds; the script measures the peak memory around it.

#include "io/source_file.h"
#include "run/identify/dat_load.h"
#include "run/identify/identify_run.h"

#include <expat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

int index(int argc, char** argv) {
    const auto start = std::chrono::steady_clock::now();
    const morvane::run::LoadedDats dats =
        morvane::run::loadDats(std::vector<std::string>(argv + 2, argv + argc));
    std::printf("index: %.3f s, %llu ROMs in %zu DATs, %.1f MiB held, %zu failures\n",
                seconds(start), static_cast<unsigned long long>(dats.index.romCount()),
                dats.index.dats().size(), static_cast<double>(dats.index.bytesHeld()) / (1 << 20),
                dats.failures.size());
    return dats.failures.empty() ? 0 : 1;
}

int expat(const char* path) {
    const auto start = std::chrono::steady_clock::now();
    XML_Parser parser = XML_ParserCreate(nullptr);
    unsigned long long elements = 0;
    XML_SetUserData(parser, &elements);
    XML_SetStartElementHandler(parser, [](void* data, const XML_Char*, const XML_Char**) {
        ++*static_cast<unsigned long long*>(data);
    });
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        std::perror(path);
        return 2;
    }
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file);
        if (XML_Parse(parser, buffer.data(), static_cast<int>(got), got == 0) != XML_STATUS_OK) {
            std::fprintf(stderr, "%s: %s\n", path, XML_ErrorString(XML_GetErrorCode(parser)));
            return 1;
        }
        if (got == 0) {
            break;
        }
    }
    std::fclose(file);
    XML_ParserFree(parser);
    std::printf("expat: %.3f s, %llu elements\n", seconds(start), elements);
    return 0;
}

int views(const char* path) {
    const morvane::ops::identify::DatIndex empty;
    morvane::SourceFile source = morvane::SourceFile::open(path);
    const auto start = std::chrono::steady_clock::now();
    const morvane::run::DumpIdentity identity = morvane::run::identifySource(source, empty);
    std::printf("views: %.3f s, %zu views\n", seconds(start), identity.identification.views.size());
    return 0;
}

// A document shaped as `mame -listxml` is: machines with a description, other elements (the
// listxml's chips, display, inputs, DIP switches), device references and ROMs in regions,
// interleaved in pairs at hex offsets, with CRC-32 and SHA-1. The hashes are made up.
int listxml(const char* path, double mib) {
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\"?>\n<mame build=\"synthetic\" debug=\"no\" mameconfig=\"10\">\n";
    const auto target = static_cast<std::uint64_t>(mib * (1 << 20));
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    const auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    char line[512];
    for (unsigned machine = 0; static_cast<std::uint64_t>(out.tellp()) < target; ++machine) {
        std::snprintf(line, sizeof line,
                      "\t<machine name=\"m%05u\" sourcefile=\"drv/d%03u.cpp\" cloneof=\"m%05u\">\n"
                      "\t\t<description>Machine %u</description>\n\t\t<year>1990</year>\n"
                      "\t\t<manufacturer>Synthetic</manufacturer>\n",
                      machine, machine % 700, machine / 2 * 2, machine);
        out << line;
        const unsigned roms = 2 + static_cast<unsigned>(next() % 14);
        for (unsigned rom = 0; rom < roms; ++rom) {
            const std::uint64_t h = next();
            std::snprintf(
                line, sizeof line,
                "\t\t<rom name=\"r%u.%u\" size=\"%u\" crc=\"%08x\" sha1=\"%016llx%016llx%08x\" "
                "region=\"%s\" offset=\"%x\"/>\n",
                machine, rom, 65536U << (h % 4), static_cast<unsigned>(h >> 32),
                static_cast<unsigned long long>(next()), static_cast<unsigned long long>(next()),
                static_cast<unsigned>(h), rom < 4 ? "maincpu" : "gfx1",
                (rom / 2) * 0x20000 + rom % 2);
            out << line;
        }
        for (unsigned other = 0; other < 40; ++other) {
            std::snprintf(line, sizeof line,
                          "\t\t<dipswitch name=\"Switch %u\" tag=\"DSW\" mask=\"%u\">"
                          "<dipvalue name=\"Off\" value=\"0\" default=\"yes\"/></dipswitch>\n",
                          other, 1U << (other % 8));
            out << line;
        }
        out << "\t\t<device_ref name=\"z80\"/>\n\t\t<chip type=\"cpu\" tag=\"maincpu\" "
               "name=\"Z80\" clock=\"4000000\"/>\n"
               "\t\t<display tag=\"screen\" type=\"raster\" rotate=\"0\" width=\"256\" "
               "height=\"224\"/>\n"
               "\t\t<driver status=\"good\" emulation=\"good\" "
               "savestate=\"supported\"/>\n\t</machine>\n";
    }
    out << "</mame>\n";
    return out.good() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "index" && argc > 2) {
        return index(argc, argv);
    }
    if (mode == "expat" && argc == 3) {
        return expat(argv[2]);
    }
    if (mode == "views" && argc == 3) {
        return views(argv[2]);
    }
    if (mode == "listxml" && argc == 4) {
        return listxml(argv[2], std::atof(argv[3]));
    }
    std::fprintf(
        stderr, "usage: identify_speed index DAT... | expat FILE | views FILE | listxml OUT MIB\n");
    return 2;
}
