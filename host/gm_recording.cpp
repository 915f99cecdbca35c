#include "host/gm_recording.h"

#include "synth/gm_translator.h"

namespace host {

GmFilter::GmFilter(MidiRecorder& recorder) : recorder_(recorder), parser_(std::make_unique<midi::Parser>()) {
  translator_ = std::make_unique<synth::GmTranslator>(
      [this](std::span<const std::uint8_t> message) { recorder_.record(now_us_, message); });
}

GmFilter::~GmFilter() = default;

void GmFilter::mpu_write(const pc::MpuWrite& write) {
  if (write.command) return;
  const auto message = parser_->feed(write.byte);
  if (message.empty()) return;
  now_us_ = pc::ticks_to_us(write.time);
  translator_->message(message);
}

}  // namespace host
