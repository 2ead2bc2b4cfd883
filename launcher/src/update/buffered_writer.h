// Received bytes on their way to a download's partial file, written at increasing positions.
//
// Small pieces gather in the caller's buffer; a piece that does not fit first flushes it. A piece of
// kDirectPiece bytes or more goes straight to the file once what the buffer holds is written: the
// HTTP client hands over pieces of up to about 192 KiB, which would otherwise all be copied once
// more only to save a system call per piece. Every kWriteBackStep bytes written, the disk is asked
// to start on them: left to the final flush, a large object would be written out only once all of
// it had arrived, while the disk sat idle. Nothing here makes the bytes durable: that is the
// file's sync().
//
// One writer per download, used by one thread; the file and the buffer outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <system_error>

#include "platform/file.h"
#include "velmora/base/result.h"

namespace velmora::update {

class BufferedWriter {
 public:
  static constexpr std::size_t kDirectPiece = 64 * 1024;
  static constexpr std::uint64_t kWriteBackStep = 8 * 1024 * 1024;

  // Writes from `position` on, gathering through `buffer`.
  BufferedWriter(const platform::File& file, std::span<std::byte> buffer, std::uint64_t position)
      : file_(file), buffer_(buffer), position_(position), written_back_(position) {}

  // Takes the whole piece: buffered, or written with what came before it.
  [[nodiscard]] Result<void, std::error_code> write(std::span<const std::byte> piece);
  // Writes what the buffer holds.
  [[nodiscard]] Result<void, std::error_code> flush();

 private:
  [[nodiscard]] Result<void, std::error_code> write_through(std::span<const std::byte> bytes);

  const platform::File& file_;
  std::span<std::byte> buffer_;
  std::size_t used_ = 0;
  std::uint64_t position_;
  std::uint64_t written_back_;  // write-back has been started for the bytes before this
};

}  // namespace velmora::update
