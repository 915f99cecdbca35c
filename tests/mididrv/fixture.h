#pragma once
// A fresh virtual PC on the virtual clock with an in-memory MIDI sink, and
// the driver's state as it is at load, for every test.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "mididrv/driver.h"
#include "mididrv/sequencer.h"
#include "mididrv/tracks.h"
#include "pc/machine.h"

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override { boot(true); }

  // Powers on a new machine, with or without an MPU-401 on the bus.
  void boot(bool mpu_present) {
    reset_driver_state();
    pc::Machine::Config config;
    config.mpu_present = mpu_present;
    config.time_limit = 3600 * pc::PIT_INPUT_HZ;
    machine = std::make_unique<pc::Machine>(config);
    pc::attach(machine.get());
  }

  void TearDown() override { pc::attach(nullptr); }

  // Lets the machine run until `n` more timer interrupts have been served.
  void run_interrupts(std::uint64_t n) {
    const std::uint64_t target = machine->irq0_delivered() + n;
    while (machine->irq0_delivered() < target) machine->run_for(1000);
  }

  // Data-port bytes written since the last call.
  std::vector<std::uint8_t> take_midi() {
    std::vector<std::uint8_t> bytes;
    for (; taken_ < machine->produced_midi().size(); ++taken_) {
      if (!machine->produced_midi()[taken_].command) bytes.push_back(machine->produced_midi()[taken_].byte);
    }
    return bytes;
  }
  std::unique_ptr<pc::Machine> machine;

 private:
  std::size_t taken_ = 0;
};

// Steps the sequencer by hand (no timer), one step_all_tracks per tick, and
// records the bytes each tick wrote. Streams live in a block of the test's
// own, as they would in the program's writable block.
class SequencerTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    track_set.guard = GUARD_OPEN;
  }

  // Copies `bytes` into the block at `offset` and returns its position.
  Position stream(std::initializer_list<int> bytes, std::size_t offset = 0) {
    std::size_t i = offset;
    for (int b : bytes) block.at(i++) = static_cast<std::uint8_t>(b);
    return block.data() + offset;
  }

  // Starts track `t` on `s` (restart point `next`).
  void start(int t, Position s, Position next = nullptr) { start_track(track_set.tracks[t], s, next); }

  // Runs `n` ticks; returns the bytes of each tick.
  std::vector<std::vector<std::uint8_t>> ticks(int n) {
    std::vector<std::vector<std::uint8_t>> out;
    take_midi();
    for (int i = 0; i < n; ++i) {
      step_all_tracks();
      out.push_back(take_midi());
    }
    return out;
  }

  // Runs `n` ticks; returns all their bytes in one list.
  std::vector<std::uint8_t> bytes_of(int n) {
    std::vector<std::uint8_t> all;
    for (const auto& tick : ticks(n)) all.insert(all.end(), tick.begin(), tick.end());
    return all;
  }

  TrackState& track(int t) { return track_set.tracks[t]; }

  std::vector<std::uint8_t> block = std::vector<std::uint8_t>(4096, 0);
};

using Bytes = std::vector<std::uint8_t>;
