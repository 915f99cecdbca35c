/*
 * Passes on notices, keeps the first failure and builds the bytes that silence a sound module.
 */
#include "host/destination.h"

#include <cstdio>

#include "hardware/hardware.h"

namespace host {

void notice_on_stderr(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

void Destination::notice(const std::string& text) const {
  // An empty handler drops the notice; calling an empty std::function would throw.
  if (notify_) notify_(text);
}

void Destination::record_failure(std::string message) {
  if (!failure_) failure_ = std::move(message);
}

std::vector<std::uint8_t> silence_bytes(bool sysex_open) {
  std::vector<std::uint8_t> bytes;
  if (sysex_open) bytes.push_back(MIDI_EOX);
  for (int channel = 0; channel < MIDI_CHANNELS; ++channel) {
    // Five bytes a channel: the second controller goes out under the first one's running status.
    bytes.insert(bytes.end(), {static_cast<std::uint8_t>(MIDI_CONTROL_CHANGE | channel), CC_ALL_NOTES_OFF, 0x00,
                               CC_RESET_ALL_CONTROLLERS, 0x00});
  }
  return bytes;
}

}  // namespace host
