#pragma once
// MIDI destinations that write to a file: the text log of everything the
// MPU-401 was sent, and the raw bytes of its data port.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/destination.h"

namespace host {

// One line per byte written to the data or command port:
// "TIME TICK KIND BYTE", TIME in µs since power-on, TICK the timer
// interrupts delivered, KIND d or c, BYTE two lowercase hex digits. A write
// that fails (a full disk) ends the run: the log would not be whole.
class MidiLogSink final : public Destination {
 public:
  // Takes ownership of `file`; `path` names it in messages.
  MidiLogSink(std::FILE* file, std::string path);
  ~MidiLogSink() override;
  void take(const pc::MpuWrite& write, std::span<const std::uint8_t> message) override;
  bool takes_messages() const override { return false; }
  void flush() override;

 private:
  void check(bool written);

  std::FILE* file_;
  std::string path_;
};

// The data-port bytes exactly as the MPU-401 received them. To a FIFO or
// a device every byte goes out at once; to a regular file it is buffered.
// A FIFO whose reader went away, or a device that refuses its bytes, is
// gone: a notice says so and its bytes are dropped from then on, as an
// interface that nothing listens to would drop them. A regular file that
// cannot be written ends the run.
class MidiRawSink final : public Destination {
 public:
  // Takes ownership of `fd`; `path` names it in messages.
  MidiRawSink(int fd, std::string path);
  ~MidiRawSink() override;
  void take(const pc::MpuWrite& write, std::span<const std::uint8_t> message) override;
  void flush() override;
  void silence(const midi::Parser& stream) override;
  void mutes_changed(pc::Ticks now, const midi::Parser& stream) override;
  // Whether the device or the FIFO's reader went away.
  bool gone() const { return gone_; }
  // Whether it is a regular file: a file is not heard, so it is never
  // muted.
  bool regular_file() const { return regular_file_; }

 private:
  // Writes all of `bytes`; false when the write failed.
  bool write_out(const std::uint8_t* bytes, std::size_t n);
  // Writes one whole message as the mute filter passes it.
  void write_message(std::span<const std::uint8_t> message);
  // Writes `bytes` to the buffer of a file, at once to a device.
  void put(std::span<const std::uint8_t> bytes);
  // Passes one byte on as it came (to the buffer of a file, at once to a
  // device); first, when silence() cut into the stream and the run goes on
  // (after a stop), the running status or the message under way so far
  // again, so that the module reads the bytes after the silence as the
  // program meant them.
  void pass_byte(std::uint8_t byte);

  int fd_;
  std::string path_;
  bool regular_file_;
  bool gone_ = false;
  // Once a part has been muted, the bytes go out as whole messages, each
  // with its status, so that a message held back leaves no running status
  // behind it; until then exactly as they came.
  bool whole_messages_ = false;
  bool switch_pending_ = false;  // whole messages from the end of the one under way
  std::uint8_t buffer_[4096];
  std::size_t held_ = 0;
  // What silence() cut into, to send again before the next data byte.
  std::vector<std::uint8_t> resume_;
  bool cut_ = false;  // silence() was sent since the last status byte
};

// Opens a "log:PATH" or "raw:PATH" destination. On failure gives an output
// error whose message names the path and the reason. A FIFO that no program
// reads yet is waited for, after a notice that says so.
Result<std::unique_ptr<Destination>> open_file_destination(const std::string& destination,
                                                           const Notify& notify = notice_on_stderr);

}  // namespace host
