// The XML DAT reader of a build without expat (the Windows cross build: Debian packages no
// expat for mingw). Every XML DAT is refused with that reason; text DATs are read as ever.
#include "ops/identify/xml_dat.h"

namespace morvane::ops::identify {

struct XmlDatReader::State {
    std::string source;
};

XmlDatReader::XmlDatReader(DatSink&, std::string source)
    : state_(std::make_unique<State>(State{std::move(source)})) {}

XmlDatReader::~XmlDatReader() = default;

void XmlDatReader::feed(std::span<const std::uint8_t>, bool) {
    throw DatError(state_->source, 1, "XML DATs cannot be read: this build has no XML reader");
}

} // namespace morvane::ops::identify
