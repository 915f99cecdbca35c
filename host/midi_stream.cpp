/*
 * Parses the interface's data bytes once for all outputs and hands each write on with the message
 * it completes. It also builds the messages that silence a sound module, singly or as one byte
 * stream.
 */
#include "host/midi_stream.h"

#include <algorithm>

#include "hardware/hardware.h"

namespace host {

MidiStream::MidiStream(std::vector<MidiOut*> outs)
    : outs_(std::move(outs)),
      parser_(std::make_unique<midi::Parser>()),
      parsed_(std::any_of(outs_.begin(), outs_.end(), [](const MidiOut* out) { return out->takes_messages(); })) {}

void MidiStream::take(std::span<const pc::MpuWrite> writes) {
  for (const pc::MpuWrite& write : writes) {
    // Command bytes are kept from the parser, as they would break into the message under way.
    const std::span<const std::uint8_t> message =
        write.command || !parsed_ ? std::span<const std::uint8_t>{} : parser_->feed(write.byte);
    for (MidiOut* out : outs_) out->take(write, message);
  }
}

std::optional<std::string> MidiStream::failure() const {
  for (const MidiOut* out : outs_) {
    // The first in the order of outs_ is reported, not the earliest in time.
    if (out->failed()) return out->failure();
  }
  return std::nullopt;
}

std::vector<std::vector<std::uint8_t>> silence_messages() {
  std::vector<std::vector<std::uint8_t>> messages;
  for (int channel = 0; channel < MIDI_CHANNELS; ++channel) {
    const auto status = static_cast<std::uint8_t>(MIDI_CONTROL_CHANGE | channel);
    messages.push_back({status, CC_ALL_NOTES_OFF, 0x00});
    messages.push_back({status, CC_RESET_ALL_CONTROLLERS, 0x00});
  }
  return messages;
}

std::vector<std::uint8_t> silence_bytes(bool sysex_open) {
  std::vector<std::uint8_t> bytes;
  if (sysex_open) bytes.push_back(MIDI_EOX);
  std::uint8_t running = 0;
  for (const auto& message : silence_messages()) {
    // `running` starts at 0, which no status byte equals, so the first message keeps its status.
    // Channel 0 gives B0 7B 00 79 00.
    const bool same_status = message[0] == running;
    running = message[0];
    bytes.insert(bytes.end(), message.begin() + (same_status ? 1 : 0), message.end());
  }
  return bytes;
}

}  // namespace host
