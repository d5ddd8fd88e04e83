#pragma once

// What the tests of the family runs share.

#include "run/run_types.h"

#include <cstddef>

namespace morvane::testing_support {

// A run's callbacks that only choose its chunk size (0: the default).
inline run::RunCallbacks inChunks(std::size_t chunkBytes) {
    run::RunCallbacks callbacks;
    callbacks.chunkBytes = chunkBytes;
    return callbacks;
}

} // namespace morvane::testing_support
