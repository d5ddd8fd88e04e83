#include "job/job_code.h"

#include "job/hex_text.h"

namespace morvane {

std::string jobCodeText(std::uint16_t code) {
    return hexTextForm(code, kJobCodeDigits);
}

} // namespace morvane
