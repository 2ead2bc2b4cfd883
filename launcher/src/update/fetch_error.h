// FetchError: why one object download failed, with the French text shown after the file's path.
// A plain value, copied freely; display never fails.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "update/io_error.h"

namespace velmora::update {

struct FetchError {
  // The retries were used up on transient failures (no connection, time-outs, 5xx …).
  struct Unreachable {
    friend bool operator==(const Unreachable&, const Unreachable&) = default;
  };
  // The site answered 403, 404 or 410.
  struct NotFound {
    std::uint16_t status = 0;
    friend bool operator==(const NotFound&, const NotFound&) = default;
  };
  // The bytes received did not match the expected size and SHA-256.
  struct Corrupt {
    friend bool operator==(const Corrupt&, const Corrupt&) = default;
  };
  struct Write {
    IoError error;
    friend bool operator==(const Write&, const Write&) = default;
  };

  std::variant<Unreachable, NotFound, Corrupt, Write> value;

  template <typename V>
  [[nodiscard]] bool is() const {
    return std::holds_alternative<V>(value);
  }
  // "site injoignable", "fichier absent du site (404 Not Found)", …
  [[nodiscard]] std::string message() const;

  friend bool operator==(const FetchError&, const FetchError&) = default;
};

}  // namespace velmora::update
