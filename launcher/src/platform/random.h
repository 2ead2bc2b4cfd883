// Unpredictable bytes from the system's random source, for secrets that must not be guessed.
// Safe from any thread.
#pragma once

#include <cstddef>
#include <span>
#include <system_error>

#include "velmora/base/result.h"

namespace velmora::platform {

// Fills `bytes` whole; waits only while the system's source is not yet seeded (early boot).
[[nodiscard]] Result<void, std::error_code> fill_random(std::span<std::byte> bytes);

}  // namespace velmora::platform
