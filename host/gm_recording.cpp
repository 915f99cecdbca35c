#include "host/gm_recording.h"

#include "synth/gm_translator.h"

namespace host {

GmFilter::GmFilter(pc::MidiSink& recorder) : recorder_(recorder), parser_(std::make_unique<midi::Parser>()) {
  translator_ = std::make_unique<synth::GmTranslator>([this](std::span<const std::uint8_t> message) {
    pc::MpuWrite write = now_;
    write.command = false;
    for (const std::uint8_t byte : message) {
      write.byte = byte;
      recorder_.mpu_write(write);
    }
  });
}

GmFilter::~GmFilter() = default;

void GmFilter::mpu_write(const pc::MpuWrite& write) {
  if (write.command) {
    recorder_.mpu_write(write);
    return;
  }
  const auto message = parser_->feed(write.byte);
  if (message.empty()) return;
  now_ = write;
  translator_->message(message);
}

}  // namespace host
