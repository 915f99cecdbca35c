#pragma once
// A MessageTarget that plays channel messages straight on the engine as
// General MIDI would (note on and off, controllers, program change, bend),
// for tests and benchmarks that need no MT-32 in front of the engine. A
// program change on channel 10 selects a drum kit; SysEx and real-time
// bytes are ignored.

#include <cstdint>
#include <span>

#include "hardware/hardware.h"
#include "synth/message_target.h"
#include "synth/voice_engine.h"

namespace synth_test {

inline constexpr int GM_DRUM_CHANNEL = 9;

class PassThrough final : public synth::MessageTarget {
 public:
  explicit PassThrough(synth::VoiceEngine& engine) : engine_(engine) {}

  void message(std::span<const std::uint8_t> bytes) override {
    if (bytes.empty() || bytes[0] >= MIDI_SYSEX || bytes[0] < MIDI_STATUS_BIT) return;
    const int channel = bytes[0] & ~MIDI_KIND_MASK;
    const int first = bytes.size() > 1 ? bytes[1] : 0;
    const int second = bytes.size() > 2 ? bytes[2] : 0;
    switch (bytes[0] & MIDI_KIND_MASK) {
      case MIDI_NOTE_ON:
        if (second > 0) {
          engine_.note_on(channel, first, second);
          break;
        }
        [[fallthrough]];
      case MIDI_NOTE_OFF:
        engine_.note_off(channel, first);
        break;
      case MIDI_CONTROL_CHANGE:
        engine_.control_change(channel, first, second);
        break;
      case MIDI_PROGRAM_CHANGE:
        engine_.program_change(channel, channel == GM_DRUM_CHANNEL ? synth::DRUM_BANK : 0, first);
        break;
      case MIDI_PITCH_BEND:
        engine_.pitch_bend(channel, first | second << 7);
        break;
      default:
        break;
    }
  }

 private:
  synth::VoiceEngine& engine_;
};

}  // namespace synth_test
