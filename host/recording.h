#pragma once
// Keeping what was played: the MPU-401's data bytes as a Standard MIDI File
// (format 0, a tick to the millisecond), every channel message and SysEx at
// the virtual time its last byte was written. For --record and the export.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "midi/parser.h"
#include "midi/smf_writer.h"
#include "pc/mpu401.h"

namespace host {

class MidiRecorder final : public pc::MidiSink {
 public:
  MidiRecorder();
  void mpu_write(const pc::MpuWrite& write) override;
  // A marker event with `text` at `time`, after what was sent before it.
  void mark(pc::Ticks time, const char* text) { writer_->add_marker(pc::ticks_to_us(time), text); }
  // The file of everything so far, its track ended at `end_us` or at the
  // last message if that is later.
  std::vector<std::uint8_t> file(std::uint64_t end_us = 0) const;
  // From power-on to the last message, in µs.
  std::uint64_t length_us() const { return writer_->last_time_us(); }

 private:
  std::unique_ptr<midi::Parser> parser_;  // large: it holds a SysEx whole
  std::unique_ptr<midi::SmfWriter> writer_;
};

// Writes `bytes` to `path` whole: nothing, or the message of the failure.
std::optional<std::string> write_whole_file(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Hands every byte the interface is sent to several sinks, in order, and
// passes on the end of the run and the silence.
class MidiFanOut final : public pc::MidiSink {
 public:
  explicit MidiFanOut(std::vector<pc::MidiSink*> sinks) : sinks_(std::move(sinks)) {}
  void mpu_write(const pc::MpuWrite& write) override {
    for (pc::MidiSink* sink : sinks_) sink->mpu_write(write);
  }
  void flush() override {
    for (pc::MidiSink* sink : sinks_) sink->flush();
  }
  void silence() override {
    for (pc::MidiSink* sink : sinks_) sink->silence();
  }

 private:
  std::vector<pc::MidiSink*> sinks_;
};

}  // namespace host
