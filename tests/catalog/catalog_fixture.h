#pragma once
// sampler_b's catalog machinery on the sequencer fixture: whole ticks as
// the timer runs them (the cue and suspense hooks, then the tracks), the
// catalog as it is at load, and a reading of the MIDI bytes as the
// receiver hears them, running status and all.

#include <cstdint>
#include <vector>

#include "catalog/start_routines.h"
#include "fixture.h"
#include "mididrv/tick_timer.h"

// One channel message as the receiver reads it; `data2` is 0 for messages
// with one data byte.
struct Message {
  std::uint8_t status;
  std::uint8_t data1;
  std::uint8_t data2;
  bool operator==(const Message&) const = default;
};
using Messages = std::vector<Message>;

// Reads channel messages from `bytes` with the receiver's running status
// `running`, which it updates; a system-exclusive message is passed over and
// ends running status. Bytes that fit no message (data without a status, a
// message cut short) make the reading fail the test.
inline Messages read_messages(const Bytes& bytes, std::uint8_t& running) {
  Messages out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] == MIDI_SYSEX) {
      while (i < bytes.size() && bytes[i] != MIDI_EOX) ++i;
      ++i;
      running = 0;
      continue;
    }
    if (bytes[i] & 0x80) running = bytes[i++];
    EXPECT_NE(running, 0) << "a data byte without a status at " << i;
    if (running == 0) return out;
    const std::uint8_t kind = running & 0xF0;
    const std::size_t length = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
    EXPECT_LE(i + length, bytes.size()) << "a message cut short at " << i;
    if (i + length > bytes.size()) return out;
    for (std::size_t k = 0; k < length; ++k) EXPECT_EQ(bytes[i + k] & 0x80, 0) << "a status byte inside a message";
    out.push_back({running, bytes[i], length == 2 ? bytes[i + 1] : std::uint8_t{0}});
    i += length;
  }
  return out;
}

// The messages of `messages` on `channel` (the low four bits of the status).
inline Messages on_channel(const Messages& messages, std::uint8_t channel) {
  Messages out;
  for (const Message& m : messages) {
    if ((m.status & 0x0F) == channel) out.push_back(m);
  }
  return out;
}

// The note-ons with a velocity (struck notes) among `messages`.
inline Messages struck(const Messages& messages) {
  Messages out;
  for (const Message& m : messages) {
    if ((m.status & 0xF0) == 0x90 && m.data2 != 0) out.push_back(m);
  }
  return out;
}

class CatalogTest : public SequencerTest {
 protected:
  void SetUp() override {
    SequencerTest::SetUp();
    reset_catalog_state();
  }

  // What the interface received since the last look: the bytes, and the
  // messages the receiver reads from them.
  struct Heard {
    Bytes bytes;
    Messages messages;
  };
  Heard hear() {
    Heard heard{take_midi(), {}};
    heard.messages = read_messages(heard.bytes, receiver_status);
    return heard;
  }

  // One tick as sequencer_tick runs it; what it wrote.
  Heard tick() {
    hear();
    sequencer_tick();
    return hear();
  }

  // `n` ticks; what each wrote.
  std::vector<Heard> run(int n) {
    std::vector<Heard> out;
    for (int i = 0; i < n; ++i) out.push_back(tick());
    return out;
  }

  // The receiver's running status.
  std::uint8_t receiver_status = 0;
};
