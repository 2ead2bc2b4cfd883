// Starting the game client with a play ticket.
#pragma once

#include <filesystem>

#include "common/command_error.h"
#include "velmora/base/secret_text.h"

namespace velmora::core {

// Starts $VELMORA_CLIENT (else <install folder>/client.exe) with the one argument --lanceur, its
// own folder as working folder, the ticket and a line feed on its standard input (then closed),
// its output discarded. Does not wait for the client; it is reaped when it ends.
[[nodiscard]] common::CommandResult<void> launch_game(const std::filesystem::path& install_dir,
                                                      const SecretText& ticket);

}  // namespace velmora::core
