// What a file-system error code says about its cause, as far as the update needs to tell: a file
// held by a running program, a disk without space, or anything else (access rights included).
// Pure functions; any thread.
#pragma once

#include <system_error>

namespace velmora::platform {

enum class ErrorKind {
  FileInUse,  // the file is held by a running program (the game)
  NoSpace,    // no space left, or the user's quota reached
  Other,      // everything else, a refused access and errors without a system code included
};

[[nodiscard]] ErrorKind error_kind(std::error_code code);

}  // namespace velmora::platform
