// Result<T, E>: the return type of everything that can fail.
//
// tl::expected rather than std::expected: libstdc++ 12 only offers <expected> under -std=c++23, and
// clang 14 (fuzzers, clang-tidy) cannot compile it. The alias keeps the switch to std::expected to
// this one file.
#pragma once

#include <tl/expected.hpp>
#include <type_traits>
#include <utility>

namespace velmora {

// Every Result names its error type.
template <typename T, typename E>
using Result = tl::expected<T, E>;

template <typename E>
[[nodiscard]] constexpr tl::unexpected<std::decay_t<E>> fail(E&& error) {
  return tl::unexpected<std::decay_t<E>>(std::forward<E>(error));
}

}  // namespace velmora
