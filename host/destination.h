#pragma once
// What the host needs of a MIDI destination beyond taking the stream:
// notices for the user (a device that went away), a failure that leaves a
// file the user asked for incomplete, and the silence that ends a run cut
// short.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/host_error.h"
#include "host/midi_stream.h"
#include "host/part_mutes.h"
#include "midi/parser.h"
#include "pc/types.h"

namespace host {

// Shows a notice to the user: on standard error, or in the terminal while
// it is taken over.
using Notify = std::function<void(const std::string&)>;
// The notice handler of runs without a terminal: one line on standard error.
void notice_on_stderr(const std::string& text);

class Destination : public MidiOut {
 public:
  // Where notices go; notice_on_stderr until set.
  void set_notify(Notify notify) { notify_ = std::move(notify); }
  std::optional<std::string> failure() const override { return failure_; }
  bool failed() const override { return failure_.has_value(); }
  // The run is ending: write out whatever is held back.
  virtual void flush() {}
  // The run is ending, however it ends, or stops for a while: send
  // all-notes-off and reset-all-controllers on every channel straight to
  // the destination, so that nothing hangs on at the sound module.
  // `stream` is where the stream stands, for a byte stream to take up
  // again after a stop. Only destinations that reach a sound module do
  // anything.
  virtual void silence(const midi::Parser& /*stream*/) {}
  // The parts muted in what is heard changed at `now`: a destination that
  // reaches a sound module lets the notes of newly muted parts go.
  // `stream` is where the stream stands.
  virtual void mutes_changed(pc::Ticks /*now*/, const midi::Parser& /*stream*/) {}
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
  void take(const pc::MpuWrite&, std::span<const std::uint8_t>) override {}
};

}  // namespace host
