#pragma once
// What an MT-32 holds in its memory, changed by the messages it is sent as
// the module changes it: the display, the system area (part channels,
// partial reserve, reverb, master volume), the patch temporary areas, the
// rhythm setup, patch memory and timbre memory. Knows no sound; the model
// reads it, and the host keeps one for the status line and muting whatever
// the destination.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace synth {

// Parts 1 to 8 are 0 to 7; the rhythm part is RHYTHM_PART.
inline constexpr int PART_COUNT = 9;
inline constexpr int RHYTHM_PART = 8;

class ModuleMemory {
 public:
  // As at power-on.
  ModuleMemory();

  // Takes one whole message. A DT1 data set for this module (F0 41 10 16 12
  // address data checksum F7) is written with the module's seven-bit
  // address arithmetic and write protection; one with a bad checksum, or
  // for another maker, device or model, changes nothing. The all-
  // parameters reset (7F 00 00) returns everything to power-on. Channel
  // messages change nothing here. Returns true when memory changed.
  bool message(std::span<const std::uint8_t> bytes);

  // The 20 characters the module's display shows: the last text written to
  // 20 00 00 (blanks after a shorter one), or the power-on text.
  std::string display() const;

  // The MIDI channel (0..15) part `part` listens on, or nothing when it is
  // set to off. Parts 1 to 8 listen on channels 2 to 9 and the rhythm part
  // on 10 at power-on (1, ..., 8 and 9 counted from 0).
  std::optional<int> part_channel(int part) const;

  // The areas, each as the module's address map lays them out from their
  // start, for the model.
  // (The areas themselves, for the model: system area, patch temporary
  // areas, timbre temporary areas, rhythm setup, patch memory, timbre
  // memory; their accessors are the model's to design.)
};

}  // namespace synth
