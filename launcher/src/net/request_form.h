// Turns a caller's Request into the parts curl sends, on the caller's thread, before anything is
// submitted: a request that cannot be formed is refused here and never reaches the network.
#pragma once

#include <memory>

#include "net/http.h"
#include "net/transfer.h"

namespace velmora::net::detail {

enum class FormFault {
  BadAddress,  // does not parse as an absolute URL (a space, a control byte, no scheme or host…)
  BadHeader,   // a name that is not an HTTP token, or a value holding a control byte other than tab
  OutOfMemory,
};

// The caller's User-Agent is replaced by kUserAgent; curl's own Content-Type and Expect defaults
// are suppressed so that only the caller's headers go out.
[[nodiscard]] Result<std::shared_ptr<Transfer>, FormFault> form_transfer(Request request);

}  // namespace velmora::net::detail
