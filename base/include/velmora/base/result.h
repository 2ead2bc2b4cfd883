// Result<T, E>: the return type of everything that can fail.
//
// tl::expected rather than std::expected: libstdc++ 12 only offers <expected> under -std=c++23, and
// clang 14 (fuzzers, clang-tidy) cannot compile it. The alias keeps the switch to std::expected to
// this one file.
#pragma once

#include <string>
#include <tl/expected.hpp>

namespace velmora {

template <typename T, typename E = std::string>
using Result = tl::expected<T, E>;

template <typename E>
[[nodiscard]] constexpr tl::unexpected<std::decay_t<E>> fail(E&& error) {
  return tl::unexpected<std::decay_t<E>>(std::forward<E>(error));
}

// Success value of a Result<void, E>.
// Not constexpr: tl::expected<void, std::string> is not a literal type.
inline const Result<void, std::string> kOk{};

}  // namespace velmora
