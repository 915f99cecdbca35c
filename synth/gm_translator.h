#pragma once
// The General MIDI the built-in synthesizer plays, as messages: the MT-32
// model in front of an engine that, instead of sounding, writes each call
// it is given as the General MIDI channel messages that ask any General
// MIDI player for the same sound. So a file of them holds the programs,
// drum keys and channels the synthesizer uses, and no system-exclusive
// message, for players and sequencers that know nothing of the module.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "synth/message_target.h"

namespace synth {

class Mt32Model;

class GmTranslator final : public MessageTarget {
 public:
  // Where the General MIDI goes: one whole channel message at a time, its
  // status first, at the moment of the message being translated.
  using Output = std::function<void(std::span<const std::uint8_t>)>;

  // Writes the set-up of the module at power-on to `output` (each channel's
  // volume, pan, expression, reverb send, bender range and fine tune).
  explicit GmTranslator(Output output);
  ~GmTranslator() override;

  // One whole message the module is sent, as midi::Parser returns it: its
  // General MIDI goes to the output before this returns.
  //  - The engine's channels are the file's: melodic part n on channel n
  //    (counted from 1), the rhythm part on channel 10, the rhythm part's
  //    melodic memory timbres on the channels left over.
  //  - A channel's bank select (0, and its LSB 0) and program change, or on
  //    channel 10 its kit, come before its first note after they changed.
  //  - A drum sound on a melodic part plays its drum key on channel 10,
  //    General MIDI's only drum channel.
  //  - The master volume scales every channel's volume, the reverb level
  //    every channel's reverb send; bender range and fine tune are RPNs 0
  //    and 1, each followed by the null RPN.
  //  - A note struck again while it sounds is let go first; a reset of the
  //    module lets every note go and sends all-sound-off on every channel.
  void message(std::span<const std::uint8_t> bytes) override;

 private:
  class Writer;
  std::unique_ptr<Writer> writer_;
  std::unique_ptr<Mt32Model> model_;
};

}  // namespace synth
