#pragma once
// MIDI destinations that write to a file: the text log of everything the
// MPU-401 was sent, and the raw bytes of its data port.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "pc/mpu401.h"

namespace host {

// One line per byte written to the data or command port:
// "TIME TICK KIND BYTE", TIME in µs since power-on, TICK the timer
// interrupts delivered, KIND d or c, BYTE two lowercase hex digits.
class MidiLogSink final : public pc::MidiSink {
 public:
  // Takes ownership of `file`.
  explicit MidiLogSink(std::FILE* file);
  ~MidiLogSink() override;
  void mpu_write(const pc::MpuWrite& write) override;
  void flush() override;

 private:
  std::FILE* file_;
};

// The data-port bytes exactly as the MPU-401 received them. To a FIFO or
// a device every byte goes out at once; to a regular file it is buffered.
class MidiRawSink final : public pc::MidiSink {
 public:
  // Takes ownership of `fd`.
  explicit MidiRawSink(int fd);
  ~MidiRawSink() override;
  void mpu_write(const pc::MpuWrite& write) override;
  void flush() override;
  void silence() override;

 private:
  void write_out(const std::uint8_t* bytes, std::size_t n);

  int fd_;
  bool immediate_;
  std::uint8_t buffer_[4096];
  std::size_t held_ = 0;
};

// Opens a "log:PATH" or "raw:PATH" destination. On failure returns null and
// sets `error` to a message that names the path and the reason.
std::unique_ptr<pc::MidiSink> open_file_destination(const std::string& destination, std::string& error);

}  // namespace host
