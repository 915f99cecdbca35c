#pragma once
// Feeds a MIDI output byte by byte as a run's stream does: one parser in
// front of it, whose state a silence or a change of mutes is given.

#include <cstdint>

#include "host/midi_stream.h"

class MidiFeed {
 public:
  explicit MidiFeed(host::MidiOut& out) : stream_({&out}) {}
  void write(const pc::MpuWrite& write) { stream_.take({&write, 1}); }
  // A data byte in UART mode at `time`.
  void data(std::uint8_t byte, pc::Ticks time = 0) { write({time, 0, false, true, byte}); }
  const midi::Parser& parser() const { return stream_.parser(); }

 private:
  host::MidiStream stream_;
};
