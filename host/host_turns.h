#pragma once
// The host's side of the machine's turns in a run: it takes what the
// machine produced once, hands the MIDI to the run's one stream, lets the
// keyboard's source type and draw, and answers with its next turn and, for
// an output that failed, a stop signal, a script used up, the stop.

#include <functional>

#include "host/key_source.h"
#include "host/midi_stream.h"
#include "pc/host_link.h"

namespace host {

class HostTurns final : public pc::Host {
 public:
  // `midi` and `keys` (null: no keys are typed) must outlive the turns.
  HostTurns(MidiStream& midi, KeySource* keys) : midi_(midi), keys_(keys) {}
  // Makes the turns answer the stop signals, and call `suspend` for a
  // SIGTSTP (Ctrl+Z) in the turn, while the program stands still.
  void watch_signals(std::function<void()> suspend);
  pc::TurnReply turn(const pc::Turn& turn) override;
  // The time of the turn under way, or of the last one.
  pc::Ticks now() const { return now_; }

 private:
  MidiStream& midi_;
  KeySource* keys_;
  bool signals_ = false;
  std::function<void()> suspend_;
  pc::Ticks now_ = 0;
};

}  // namespace host
