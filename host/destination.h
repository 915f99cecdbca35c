#pragma once
// What the host needs of a MIDI destination beyond the machine's MidiSink:
// notices for the user (a device that went away), a failure that leaves a
// file the user asked for incomplete, and the silence that ends a run cut
// short.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hardware/hardware.h"
#include "host/host_error.h"
#include "host/part_mutes.h"
#include "pc/machine.h"
#include "pc/mpu401.h"

namespace host {

// Shows a notice to the user: on standard error, or in the terminal while
// it is taken over.
using Notify = std::function<void(const std::string&)>;
// The notice handler of runs without a terminal: one line on standard error.
void notice_on_stderr(const std::string& text);

// Thrown out of the machine (a platform call) when an output the user asked
// for cannot be written: the run ends with STATUS_OUTPUT.
class OutputFailure final : public pc::MachineStop {
 public:
  explicit OutputFailure(const std::string& message)
      : pc::MachineStop(pc::MachineStop::Reason::host_stop, STATUS_OUTPUT, message) {}
};

class Destination : public pc::MidiSink {
 public:
  // Where notices go; notice_on_stderr until set.
  void set_notify(Notify notify) { notify_ = std::move(notify); }
  // Why a file the user asked for is not whole, once a write has failed:
  // the one line to report.
  const std::optional<std::string>& failure() const { return failure_; }
  // The parts muted in what is heard changed at `now`: a destination that
  // reaches a sound module lets the notes of newly muted parts go.
  virtual void mutes_changed(pc::Ticks /*now*/) {}
  // Makes a destination that is heard (a port, a raw device) hold back the
  // muted parts, which `part_channel` finds on their channels.
  void use_mutes(const PartMutes& mutes, PartChannel part_channel) {
    mute_filter_ = std::make_unique<MuteFilter>(mutes, std::move(part_channel));
  }
  // The run ends at `now`, before flush(): a sound file's length.
  virtual void end_at(pc::Ticks /*now*/) {}
  // What the status line says the MIDI goes to: "raw:/dev/midi1".
  virtual std::string describe() const { return description_; }
  void set_description(std::string text) { description_ = std::move(text); }

 protected:
  void notice(const std::string& text) const;
  // The mute filter, once use_mutes() was called.
  MuteFilter* mute_filter() const { return mute_filter_.get(); }
  // Records the first failure.
  void record_failure(std::string message);

 private:
  Notify notify_ = notice_on_stderr;
  std::optional<std::string> failure_;
  std::string description_;
  std::unique_ptr<MuteFilter> mute_filter_;
};

// Discards every byte: the destination of a run without an interface.
class DiscardDestination final : public Destination {
 public:
  void mpu_write(const pc::MpuWrite&) override {}
};

// The bytes that silence a sound module whatever it was sent before: an end
// of exclusive when a system-exclusive message was left open, then on every
// channel all-notes-off and reset-all-controllers, each with its status.
std::vector<std::uint8_t> silence_bytes(bool sysex_open);

// Follows a MIDI byte stream just far enough to tell whether a
// system-exclusive message is open.
class SysexTracker {
 public:
  void see(std::uint8_t byte) {
    if (byte >= 0xF8 || byte < 0x80) return;  // real-time bytes may fall anywhere
    open_ = byte == MIDI_SYSEX;
  }
  bool open() const { return open_; }

 private:
  bool open_ = false;
};

}  // namespace host
