#include "cli/commands.h"

namespace morvane::cli {

JobCommands jobCommands() {
    JobCommands commands;
    const auto add = [&commands](JobCommands family) {
        for (auto& command : family) {
            commands.push_back(std::move(command));
        }
    };
    // NEWJOB: a new family's list here, in the order of the help's list.
    add(wordCommands());
    add(chipCommands());
    add(recordCommands());
    add(checksumCommands());
    add(guessCommands());
    add(lineCommands());
    add(bankCommands());
    add(compareCommands());
    return commands;
}

} // namespace morvane::cli
