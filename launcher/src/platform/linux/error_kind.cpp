#include "platform/error_kind.h"

#include <cerrno>

namespace velmora::platform {

ErrorKind error_kind(std::error_code code) {
  if (code.category() != std::system_category() && code.category() != std::generic_category()) {
    return ErrorKind::Other;
  }
  switch (code.value()) {
    // Linux refuses to write over a program that runs (ETXTBSY) or a file in use (EBUSY); access
    // rights (EACCES, EPERM) never depend on whether the game is open.
    case ETXTBSY:
    case EBUSY:
      return ErrorKind::FileInUse;
    case ENOSPC:
    case EDQUOT:
      return ErrorKind::NoSpace;
    default:
      return ErrorKind::Other;
  }
}

}  // namespace velmora::platform
