#pragma once
// A program's catalog run in-process: a fresh virtual PC with the driver
// brought up, and checks on the MIDI bytes the catalog sends, read as a
// receiver reads them (whether every message is whole, which notes are left
// sounding).

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mididrv/driver.h"
#include "mididrv/tracks.h"
#include "pc/machine.h"
#include "pc/pc.h"

// A fresh machine on the virtual clock with an in-memory MIDI sink, the
// program's state put back as at load first (reset_state) and the driver
// brought up.
class ProgramCatalogTest : public ::testing::Test {
 protected:
  virtual void reset_state() = 0;

  void SetUp() override {
    reset_state();
    pc::Machine::Config config;
    config.time_limit = 7200 * pc::PIT_INPUT_HZ;
    machine = std::make_unique<pc::Machine>(config);
    pc::attach(machine.get());
    ASSERT_EQ(driver_init(), 0);
  }
  void TearDown() override {
    EXPECT_FALSE(machine->unmodelled().any()) << "the catalog needs nothing the machine does not model";
    pc::attach(nullptr);
  }

  // The tracks that are playing (not idle).
  std::set<int> running_tracks() const {
    std::set<int> running;
    for (int t = 0; t < TRACK_COUNT; ++t) {
      if (track_set.tracks[t].wait != 0) running.insert(t);
    }
    return running;
  }
  std::unique_ptr<pc::Machine> machine;
};

// Reads MIDI bytes as a receiver does and reports the first place where a
// message is broken off: a byte of 0x80 or more before a channel message
// has all its data bytes (a slid value that wrapped past 127, say), or a
// status that no sender of ours writes.
inline std::string first_broken_message(const std::vector<std::uint8_t>& bytes) {
  int needed = 0, have = 0;
  std::uint8_t status = 0;
  bool in_sysex = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint8_t b = bytes[i];
    if (b < 0x80) {
      if (in_sysex) continue;
      if (status == 0) return "a data byte without a status at byte " + std::to_string(i);
      if (++have == needed) have = 0;  // complete; running status continues
      continue;
    }
    if (have != 0) return "a message broken off by " + std::to_string(b) + " at byte " + std::to_string(i);
    if (b == 0xF0) {
      in_sysex = true;
      status = 0;
    } else if (b == 0xF7 && in_sysex) {
      in_sysex = false;
    } else if (b >= 0xF0 || in_sysex) {
      return "an unexpected status " + std::to_string(b) + " at byte " + std::to_string(i);
    } else {
      status = b;
      needed = (b & 0xF0) == 0xC0 || (b & 0xF0) == 0xD0 ? 1 : 2;
    }
  }
  return {};
}

// Reads MIDI bytes as a sound module does and returns the (channel, note)
// pairs still sounding at the end: a note-on with a velocity turns a note
// on; a note-on with velocity 0, a note-off or all-notes-off on its channel
// turns it off. Running status carries on between messages; SysEx carries
// no notes.
inline std::set<std::pair<int, int>> notes_left_on(const std::vector<std::uint8_t>& bytes) {
  std::set<std::pair<int, int>> on;
  std::uint8_t status = 0;
  std::vector<std::uint8_t> data;
  for (const std::uint8_t b : bytes) {
    if (b >= 0xF8) continue;  // real-time bytes may come anywhere
    if (b >= 0x80) {
      status = b == 0xF7 ? 0 : b;  // a system message ends running status
      data.clear();
      continue;
    }
    if (status == 0 || status >= 0xF0) continue;
    data.push_back(b);
    const int kind = status & 0xF0, channel = status & 0x0F;
    const std::size_t needed = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
    if (data.size() < needed) continue;
    if (kind == 0x90 && data[1] != 0) {
      on.insert({channel, data[0]});
    } else if (kind == 0x90 || kind == 0x80) {
      on.erase({channel, data[0]});
    } else if (kind == 0xB0 && data[0] == 0x7B) {
      std::erase_if(on, [channel](const auto& n) { return n.first == channel; });
    }
    data.clear();
  }
  return on;
}

inline std::string describe_notes(const std::set<std::pair<int, int>>& notes) {
  std::string text;
  for (const auto& [channel, note] : notes) {
    text += " (channel " + std::to_string(channel) + ", note " + std::to_string(note) + ")";
  }
  return text;
}
