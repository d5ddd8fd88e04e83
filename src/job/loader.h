#pragma once

#include "job/progress.h"
#include "job/source_file.h"
#include "job/word_image.h"

#include <cstdint>
#include <string>

namespace morvane {

// Reads the whole of `source` into a word image. Reports the bar maximum (half the measured
// size) and the number of words read so far. The words are whatever the reads give, also when
// the file changed size since it was measured. Throws JobError with the file error texts; an
// odd size gives "Read beyond end of file"; an image that would grow beyond `memoryLimit`
// bytes (0: the machine's physical memory) gives "Out of memory" before it is allocated, so a
// source that never ends (/dev/zero) cannot take all the memory there is.
WordImage loadImage(SourceFile& source, ProgressSink& progress, std::uint64_t memoryLimit = 0);

// Opens `path` under `policy` and loads it as above.
WordImage loadImage(const std::string& path, ProgressSink& progress,
                    SourcePolicy policy = SourcePolicy::AnyReadable);

} // namespace morvane
