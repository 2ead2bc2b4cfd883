// Names each case of a parameterised test after the `name` of its parameter, so that a failure
// says which row of the table it was:
//
//   INSTANTIATE_TEST_SUITE_P(Table, ReadingTest, ::testing::ValuesIn(kCases), case_name);
//
// A character a test name cannot hold (a space, a hyphen, an accent) becomes '_'.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace velmora::testing {

struct CaseName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    std::string name(info.param.name);
    for (char& c : name) {
      const auto byte = static_cast<unsigned char>(c);
      const bool allowed = (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= 'A' && byte <= 'Z') || byte == '_';
      if (!allowed) {
        c = '_';
      }
    }
    return name;
  }
};

inline constexpr CaseName case_name{};

}  // namespace velmora::testing
