#pragma once

// The XML DATs, read as a stream with expat: Logiqx datafiles (`game` or `machine` sets),
// `mame -listxml` output, MAME software lists and clrmamepro header-skipper detectors, told
// apart by their outermost element.

#include "ops/identify/dat_model.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace morvane::ops::identify {

class XmlDatReader {
  public:
    // `source` names the document in errors and warnings.
    XmlDatReader(DatSink& sink, std::string source);
    ~XmlDatReader();
    XmlDatReader(const XmlDatReader&) = delete;
    XmlDatReader& operator=(const XmlDatReader&) = delete;

    // The document's bytes in order, any split; `last` with (or after) the final ones. Throws
    // DatError with the line of a fault in the XML or of an element no DAT has at the top.
    void feed(std::span<const std::uint8_t> bytes, bool last);

    struct State; // expat's callbacks reach it through the parser's user data

  private:
    std::unique_ptr<State> state_;
};

} // namespace morvane::ops::identify
