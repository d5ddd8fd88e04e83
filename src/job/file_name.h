#pragma once

#include <string_view>

namespace morvane {

// The parts of a file name (its directory part already taken off): the extension after its
// last dot, empty where it has none or its only dot starts it (".profile"), and the stem before
// that dot. "bps" and "hack" of "hack.bps"; "gz" and "rom.tar" of "rom.tar.gz".
std::string_view nameExtension(std::string_view name);
std::string_view nameStem(std::string_view name);

} // namespace morvane
