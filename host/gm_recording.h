#pragma once
// --gm: a recording or an export that keeps the General MIDI the built-in
// synthesizer plays instead of the module's own bytes.

#include <cstdint>
#include <memory>

#include "host/midi_stream.h"
#include "host/recording.h"

namespace synth {
class GmTranslator;
}

namespace host {

// Stands in front of a recorder: takes the bytes the interface is sent,
// plays them on the synthesizer's MT-32 model and hands the recorder the
// General MIDI that comes out (synth::GmTranslator), each whole message at
// the time of the one it came from. The model's SysEx and the module's own
// bytes never reach the recorder.
class GmFilter final : public MidiOut {
 public:
  // `recorder` must outlive the filter; the module's power-on set-up is
  // handed to it at once, at time 0.
  explicit GmFilter(MidiRecorder& recorder);
  ~GmFilter() override;
  void take(const pc::MpuWrite& write, std::span<const std::uint8_t> message) override;
  std::optional<std::string> failure() const override { return recorder_.failure(); }
  bool failed() const override { return recorder_.failed(); }

 private:
  MidiRecorder& recorder_;
  std::unique_ptr<synth::GmTranslator> translator_;
  std::uint64_t now_us_ = 0;  // when the message being translated was completed
};

}  // namespace host
