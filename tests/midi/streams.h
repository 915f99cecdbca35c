#pragma once
// Byte streams as a sender writes them, built together with the messages a
// parser must make of them.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "hardware/hardware.h"

namespace midi_test {

using Bytes = std::vector<std::uint8_t>;
using Messages = std::vector<Bytes>;

// Appends whole messages to a stream the way a sender writes them: a channel
// message leaves out its status when it is the running status, any other
// status ends running status.
class StreamBuilder {
 public:
  // Appends `message`, with a timing clock after its first `clock_after`
  // written bytes when that falls inside it.
  void add(const Bytes& message, std::size_t clock_after = SIZE_MAX) {
    const std::uint8_t status = message.front();
    const bool leave_out = status == running_;
    running_ = status < MIDI_SYSEX ? status : 0;
    const Bytes written(message.begin() + (leave_out ? 1 : 0), message.end());
    if (clock_after < written.size()) {
      stream.insert(stream.end(), written.begin(), written.begin() + static_cast<std::ptrdiff_t>(clock_after));
      stream.push_back(MIDI_REAL_TIME);
      stream.insert(stream.end(), written.begin() + static_cast<std::ptrdiff_t>(clock_after), written.end());
      messages.push_back({MIDI_REAL_TIME});
    } else {
      stream.insert(stream.end(), written.begin(), written.end());
    }
    messages.push_back(message);
  }

  Bytes stream;
  Messages messages;  // what a parser must return, in order

 private:
  std::uint8_t running_ = 0;
};

// An MT-32 data set 1 message for `address` with `data` and its checksum:
// the sum of the address, the data and the checksum is a multiple of 128.
inline Bytes data_set(std::uint8_t a0, std::uint8_t a1, std::uint8_t a2, const Bytes& data) {
  Bytes m = {MIDI_SYSEX, ROLAND_ID, MT32_DEVICE_ID, MT32_MODEL_ID, ROLAND_DT1, a0, a1, a2};
  unsigned sum = 0u + a0 + a1 + a2;
  for (const std::uint8_t b : data) {
    m.push_back(b);
    sum += b;
  }
  m.push_back(static_cast<std::uint8_t>((128 - sum % 128) % 128));
  m.push_back(MIDI_EOX);
  return m;
}

// A title starting up on an MT-32: controllers reset on every part, the
// display text, the system area, a timbre and a patch uploaded, programs and
// volumes chosen, then chords, bends and releases under running status, with
// timing clocks falling inside SysEx and channel messages alike.
inline StreamBuilder mt32_upload_and_notes() {
  StreamBuilder b;
  std::size_t n = 0;
  // A clock inside about every third message, at a varying place.
  const auto add = [&b, &n](const Bytes& message) { b.add(message, n++ % 3 == 0 ? n % 11 : SIZE_MAX); };
  for (std::uint8_t channel = 1; channel <= 9; ++channel) {
    const auto cc = static_cast<std::uint8_t>(MIDI_CONTROL_CHANGE | channel);
    add({cc, CC_RESET_ALL_CONTROLLERS, 0});
    add({cc, CC_ALL_NOTES_OFF, 0});
  }
  constexpr std::string_view text = " Sampler  ready...  ";
  add(data_set(MT32_DISPLAY_ADDRESS[0], MT32_DISPLAY_ADDRESS[1], MT32_DISPLAY_ADDRESS[2],
               Bytes(text.begin(), text.end())));
  // Master tune, reverb mode, time and level, partial reserve, part channels.
  add(data_set(0x10, 0x00, 0x00, {0x4A, 0x01, 0x05, 0x03, 3, 10, 6, 4, 3, 0, 0, 0, 6, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  Bytes timbre;  // a common block and four partials of 58 bytes
  for (int i = 0; i < 14 + 4 * 58; ++i) timbre.push_back(static_cast<std::uint8_t>((i * 37) % 101));
  add(data_set(0x08, 0x00, 0x00, timbre));
  add(data_set(0x05, 0x00, 0x00, {0x02, 0x00, 0x18, 0x32, 0x0C, 0x00, 0x01, 0x00}));
  for (std::uint8_t channel = 1; channel <= 8; ++channel) {
    add({static_cast<std::uint8_t>(MIDI_PROGRAM_CHANGE | channel), static_cast<std::uint8_t>(channel * 9)});
    add({static_cast<std::uint8_t>(MIDI_CONTROL_CHANGE | channel), CC_VOLUME, 100});
    add({static_cast<std::uint8_t>(MIDI_CONTROL_CHANGE | channel), CC_PAN, static_cast<std::uint8_t>(channel * 14)});
  }
  for (std::uint8_t bar = 0; bar < 16; ++bar) {
    const auto root = static_cast<std::uint8_t>(48 + bar % 12);
    for (const int step : {0, 4, 7, 12}) add({MIDI_NOTE_ON | 1, static_cast<std::uint8_t>(root + step), 100});
    add({MIDI_PROGRAM_CHANGE | 2, bar});
    add({MIDI_PROGRAM_CHANGE | 2, static_cast<std::uint8_t>(bar + 1)});
    add({MIDI_NOTE_ON | 2, static_cast<std::uint8_t>(root + 24), 90});
    add({MIDI_PITCH_BEND | 2, 0x00, static_cast<std::uint8_t>(0x40 + bar)});
    add({MIDI_PITCH_BEND | 2, 0x00, 0x40});
    add({MIDI_CHANNEL_PRESSURE | 2, 30});
    add({MIDI_CHANNEL_PRESSURE | 2, 0});
    for (const int step : {0, 4, 7, 12}) add({MIDI_NOTE_ON | 1, static_cast<std::uint8_t>(root + step), 0});
    add({MIDI_NOTE_OFF | 2, static_cast<std::uint8_t>(root + 24), 64});
  }
  add({MIDI_CONTROL_CHANGE | 1, CC_ALL_NOTES_OFF, 0});
  return b;
}

}  // namespace midi_test
