#include "job/block.h"

#include "job/errors.h"
#include "job/hex_text.h"

#include <algorithm>

namespace morvane {

Block blockOfRange(const ByteRange& range, std::size_t wordCount) {
    const std::uint64_t first = range.begin / kWordBytes;
    // An End beyond the words loaded (a file shorter than when it was measured) is held to
    // them, so no job ever reaches outside the image.
    const std::uint64_t end =
        std::min<std::uint64_t>(range.end.value_or(UINT64_MAX) / kWordBytes, wordCount);
    if (end <= first) {
        throw EmptyBlockError();
    }
    return {static_cast<std::size_t>(first), static_cast<std::size_t>(end)};
}

Block blockFromTexts(std::string_view beginText, std::string_view endText, std::size_t wordCount) {
    return blockOfRange(
        {parseHexOffset(beginText).value_or(0), parseHexOffset(endText).value_or(0)}, wordCount);
}

} // namespace morvane
