#include "job/errors.h"

#include <string>

namespace morvane {

EmptyBlockError::EmptyBlockError(std::optional<std::size_t> source)
    : JobError("The block is empty"), source(source) {}

EmptySourceError::EmptySourceError(std::optional<std::size_t> source)
    : JobError(std::string(error_text::kEmptySource)), source(source) {}

std::string bytesText(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

ChipSetError::ChipSetError(Fault fault, std::optional<std::uint64_t> bytes, std::uint64_t size,
                           std::size_t ways, std::size_t width, const std::string& text)
    : JobError(text), fault(fault), bytes(bytes), size(size), ways(ways), width(width) {}

ChipSetError ChipSetError::notWholeBusWords(std::uint64_t bytes, std::size_t ways,
                                            std::size_t width) {
    return {Fault::NotWholeBusWords,
            bytes,
            ways * width,
            ways,
            width,
            "the image's " + bytesText(bytes) + " are not a multiple of " +
                bytesText(ways * width) + " (" + std::to_string(ways) + " chips of " +
                bytesText(width) + "), so they do not split into whole chips"};
}

ChipSetError ChipSetError::chipNotWholeWidth(std::uint64_t bytes, std::size_t width) {
    return {Fault::ChipNotWholeWidth,
            bytes,
            0,
            0,
            width,
            "chips of " + bytesText(bytes) + " are not a multiple of their width, " +
                bytesText(width)};
}

ChipSetError ChipSetError::imageLargerThanSize(std::optional<std::uint64_t> bytes,
                                               std::uint64_t size) {
    return {Fault::ImageLargerThanSize,
            bytes,
            size,
            0,
            0,
            (bytes ? "the image (" + bytesText(*bytes) + ")" : std::string("the image")) +
                " is larger than the size to fit (" + bytesText(size) + ")"};
}

ChipSetError ChipSetError::sizeNotMultiple(std::uint64_t bytes, std::uint64_t size) {
    return {Fault::SizeNotMultiple,
            bytes,
            size,
            0,
            0,
            "the size to fit (" + bytesText(size) + ") is not a multiple of the image (" +
                bytesText(bytes) + "), which is repeated whole"};
}

} // namespace morvane
