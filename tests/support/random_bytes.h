// Test data: `size` bytes that differ with `seed` and are the same on every run, so that no
// object of a test is a shift, a cut or a flip of another.
#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace velmora::testing {

[[nodiscard]] inline std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    c = static_cast<char>(generator() & 0xFF);
  }
  return bytes;
}

}  // namespace velmora::testing
