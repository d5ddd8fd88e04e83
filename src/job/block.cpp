#include "job/block.h"

#include "job/errors.h"
#include "job/hex.h"

#include <algorithm>

namespace morvane {

std::uint32_t wordIndexFromText(std::string_view hexText) {
    return static_cast<std::uint32_t>(hexTextValue(hexText)) >> 1;
}

Block blockFromTexts(std::string_view beginText, std::string_view endText, std::size_t wordCount) {
    const std::size_t first = wordIndexFromText(beginText);
    // An End beyond the words loaded (a file shorter than when it was measured) is held to
    // them, so no job ever reaches outside the image.
    const std::size_t end = std::min<std::size_t>(wordIndexFromText(endText), wordCount);
    if (end <= first) {
        throw EmptyBlockError();
    }
    return {first, end};
}

} // namespace morvane
