/*
 * Translates completed messages to General MIDI, recorded through a callback.
 */
#include "host/gm_recording.h"

#include "synth/gm_translator.h"

namespace host {

GmFilter::GmFilter(MidiRecorder& recorder) : recorder_(recorder) {
  // The callback may already run here, with now_us_ still 0.
  translator_ = std::make_unique<synth::GmTranslator>(
      [this](std::span<const std::uint8_t> message) { recorder_.record(now_us_, message); });
}

GmFilter::~GmFilter() = default;

void GmFilter::take(const pc::MpuWrite& write, std::span<const std::uint8_t> message) {
  if (message.empty()) return;
  // Set before translating, since the callback stamps its output with it.
  now_us_ = pc::ticks_to_us(write.time);
  translator_->message(message);
}

}  // namespace host
