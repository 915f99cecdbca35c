/*
 * Parses data bytes into whole messages and hands each to the SMF writer with the time of the byte
 * that completed it; the file's bytes are built on request. Writing them to disk is a separate
 * step that reports a failure as text.
 */
#include "host/recording.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace host {

MidiRecorder::MidiRecorder()
    : parser_(std::make_unique<midi::Parser>()), writer_(std::make_unique<midi::SmfWriter>()) {}

void MidiRecorder::mpu_write(const pc::MpuWrite& write) {
  if (write.command) return;
  const auto message = parser_->feed(write.byte);
  if (!message.empty()) writer_->add(pc::ticks_to_us(write.time), message);
}

std::vector<std::uint8_t> MidiRecorder::file(std::uint64_t end_us) const { return writer_->file(end_us); }

std::optional<std::string> write_whole_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return std::string(std::strerror(errno));
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Saved before fclose, which may change errno; closing flushes buffered bytes and so can fail
  // itself.
  const int saved = errno;
  const bool closed = std::fclose(file) == 0;
  if (!written) return std::string(std::strerror(saved));
  if (!closed) return std::string(std::strerror(errno));
  return std::nullopt;
}

}  // namespace host
