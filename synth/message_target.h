#pragma once
// Whatever takes whole MIDI messages, as midi::Parser returns them: the MT-32
// model in the synthesizer, a model in tests.

#include <cstddef>
#include <cstdint>
#include <span>

namespace synth {

class MessageTarget {
 public:
  virtual ~MessageTarget() = default;
  // One whole message: a channel message with its status, a SysEx from F0
  // to F7, or a real-time byte.
  virtual void message(std::span<const std::uint8_t> bytes) = 0;

  // A target with voices of its own renders them at this rate, frames a
  // second, and keeps the one reverb of the mix; 0 when it has none, so
  // that the engine behind it makes every sound, its own reverb included.
  virtual int voices_rate() const { return 0; }
  // Adds `frames` frames of the target's own voices, at voices_rate(), into
  // the two channels, and what of them the reverb hears into `send`.
  virtual void render_voices(float* /*left*/, float* /*right*/, float* /*send*/, std::size_t /*frames*/) {}
  // Adds the reverb's sound of `frames` frames of `send` (the engine's
  // and the voices' sends, at the engine's rate) into the two channels.
  virtual void render_effects(const float* /*send*/, float* /*left*/, float* /*right*/, std::size_t /*frames*/) {}
};

}  // namespace synth
