#pragma once

#include "job/progress.h"
#include "job/word_image.h"

#include <string>

namespace morvane {

// Reads the whole file at `path` into a word image. Reports the bar maximum (half the file's
// size) and the number of words read so far. The file is only read, never locked against
// other programs. Throws JobError with the file error texts; an odd size gives
// "Read beyond end of file".
WordImage loadImage(const std::string& path, ProgressSink& progress);

} // namespace morvane
