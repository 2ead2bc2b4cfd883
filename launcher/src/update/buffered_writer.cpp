/*
 * Gathers pieces in a borrowed buffer and writes them at a running file position. write chooses
 * between buffering and writing through, flush empties the buffer, and write_through advances the
 * position and starts write-back.
 */
#include "update/buffered_writer.h"

#include <algorithm>
#include <cstring>

namespace velmora::update {

Result<void, std::error_code> BufferedWriter::write(std::span<const std::byte> piece) {
  // The min makes a piece as large as the buffer go direct even when the buffer is smaller than
  // kDirectPiece. Example: with a 16 KiB buffer, a 16 KiB piece is written through.
  const bool direct = piece.size() >= std::min(kDirectPiece, buffer_.size());
  if (direct || piece.size() > buffer_.size() - used_) {
    if (auto flushed = flush(); !flushed) {
      return flushed;
    }
  }
  if (direct) {
    return write_through(piece);
  }
  std::memcpy(buffer_.data() + used_, piece.data(), piece.size());
  used_ += piece.size();
  return {};
}

Result<void, std::error_code> BufferedWriter::flush() {
  if (used_ == 0) {
    return {};
  }
  if (auto written = write_through(buffer_.first(used_)); !written) {
    return written;
  }
  used_ = 0;
  return {};
}

Result<void, std::error_code> BufferedWriter::write_through(std::span<const std::byte> bytes) {
  if (auto written = file_.write_all_at(bytes, position_); !written) {
    return written;
  }
  position_ += bytes.size();
  // Example: with an 8 MiB step, write-back is started for the whole range since the last start
  // once that range reaches 8 MiB.
  if (position_ - written_back_ >= kWriteBackStep) {
    file_.start_write_back(written_back_, position_ - written_back_);
    written_back_ = position_;
  }
  return {};
}

}  // namespace velmora::update
