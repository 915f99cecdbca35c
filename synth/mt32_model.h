#pragma once
// The MT-32 as a General MIDI engine can imitate it: takes the messages the
// module is sent, keeps its memory, and plays them on a VoiceEngine the way
// the module would sound them (routing by the system area's channel map,
// each melodic part's patch and timbre chosen by the General MIDI program
// nearest to it, key shift, fine tune, bender range, the MT-32's pan
// direction, levels, the rhythm part through the rhythm setup, reverb).

#include <cstdint>
#include <span>

#include "synth/message_target.h"
#include "synth/module_memory.h"
#include "synth/voice_engine.h"

namespace synth {

class Mt32Model final : public MessageTarget {
 public:
  // Plays on `engine`, which must outlive the model; sets it up as the
  // module is at power-on.
  explicit Mt32Model(VoiceEngine& engine);
  // One whole message, at the moment it is to sound.
  void message(std::span<const std::uint8_t> bytes) override;
  const ModuleMemory& memory() const;
};

}  // namespace synth
