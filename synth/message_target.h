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
  // Adds `frames` frames of the target's own voices, if it has any, into
  // the two channels, after the engine behind it has rendered them.
  virtual void render(float* /*left*/, float* /*right*/, std::size_t /*frames*/) {}
};

}  // namespace synth
