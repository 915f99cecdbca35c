// The driver's entry points on a whole machine: start-up, silencing, the
// track set operations and shut-down, with the tick running.

#include "fixture.h"
#include "mididrv/mpu_port.h"
#include "mididrv/sysex.h"
#include "mididrv/tick_timer.h"
#include "pc/pc.h"

namespace {

// What all_sound_off writes: channels 9 down to 1 reset, then the maker's
// text on the module's display.
Bytes silencing_bytes() {
  Bytes bytes;
  for (int channel = 9; channel >= 1; --channel) {
    bytes.insert(bytes.end(),
                 {static_cast<std::uint8_t>(0xB0 + channel), 0x7B, 0x00, 0x79, 0x00, 0x07, 0x64, 0x0A, 0x40});
  }
  bytes.insert(bytes.end(), {0xF0, 0x41, 0x10, 0x16, 0x12, 0x20, 0x00, 0x00});
  for (char c : std::string("Quorvantel Software ")) bytes.push_back(static_cast<std::uint8_t>(c));
  bytes.insert(bytes.end(), {0x24, 0xF7});
  return bytes;
}

class DriverEntryTest : public DriverTest {
 protected:
  TrackState& track(int t) { return track_set.tracks[t]; }
  Bytes block = Bytes(256, 0);
};

TEST_F(DriverEntryTest, InitBringsTheDriverUp) {
  ASSERT_EQ(driver_init(), 0);
  // The interface is reset and put into UART mode, then silenced.
  ASSERT_GE(machine->produced_midi().size(), 2u);
  EXPECT_TRUE(machine->produced_midi()[0].command);
  EXPECT_EQ(machine->produced_midi()[0].byte, MPU_CMD_RESET);
  EXPECT_TRUE(machine->produced_midi()[1].command);
  EXPECT_EQ(machine->produced_midi()[1].byte, MPU_CMD_UART);
  EXPECT_EQ(take_midi(), silencing_bytes());
  EXPECT_EQ(silencing_bytes().size(), 81u + 30u);
  for (std::size_t i = 2; i < machine->produced_midi().size(); ++i) EXPECT_TRUE(machine->produced_midi()[i].uart);
  EXPECT_TRUE(machine->mpu()->uart_mode());

  EXPECT_EQ(sysex_delay_count, 21 * CAL_COUNT_UNIT);
  EXPECT_EQ(machine->get_vector(0x08), &tick_isr);
  EXPECT_EQ(machine->get_vector(0x0A), &mpu_irq_isr);
  EXPECT_EQ(machine->pit().divisor(), PIT_TICK_DIVISOR);
  EXPECT_TRUE(machine->interrupts_enabled());
  EXPECT_EQ(track_set.guard, GUARD_OPEN);
  EXPECT_EQ(track_set.last_status, 0);
  for (const TrackState& t : track_set.tracks) EXPECT_EQ(t.wait, 0);

  // From now on the tick runs, and with every track idle it writes nothing.
  const std::uint16_t ticks = TickCounter;
  run_interrupts(30);
  EXPECT_EQ(TickCounter, ticks + 30);
  EXPECT_TRUE(take_midi().empty());
}

TEST_F(DriverEntryTest, InitCalibratesFirstAtTheSystemClocksRate) {
  // The processor's speed sets the count, and the display text that init
  // sends already gets the pause of count × 1,024 passes. The 16
  // measurements of a slow processor take longer than half a period of
  // the tick's rate: only at the system clock's full 65,536 counts does
  // each difference of two readings come out right.
  const std::pair<pc::Ticks, std::uint16_t> cases[] = {{1, 41}, {2, 21}, {3, 14}, {4, 11}};
  for (const auto& [loop_pass, count] : cases) {
    SCOPED_TRACE(loop_pass);
    reset_driver_state();
    pc::Machine::Config config;
    config.costs.empty_loop_pass = loop_pass;
    machine = std::make_unique<pc::Machine>(config);
    pc::attach(machine.get());
    const std::size_t from = machine->produced_midi().size();
    ASSERT_EQ(driver_init(), 0);
    const pc::Ticks returned = machine->now();
    EXPECT_EQ(sysex_delay_count, count * CAL_COUNT_UNIT);
    ASSERT_LT(from, machine->produced_midi().size());
    EXPECT_EQ(machine->produced_midi().back().byte, MIDI_EOX);
    EXPECT_GE(returned - machine->produced_midi().back().time, count * CAL_COUNT_UNIT * machine->costs().nop_loop_pass);
  }
}

TEST_F(DriverEntryTest, InitWithoutAnInterface) {
  boot(false);
  const pc::InterruptHandler clock = machine->get_vector(0x08);
  const pc::InterruptHandler irq2 = machine->get_vector(0x0A);
  EXPECT_EQ(driver_init(), MPU_NOT_FOUND);
  EXPECT_TRUE(machine->produced_midi().empty());
  // The tick keeps running until the front end releases the driver, and
  // the tracks are cleared with the guard open: a track started now runs.
  EXPECT_EQ(track_set.guard, GUARD_OPEN);
  const Bytes rest = {0x00, 0x08, 0x00, 0x00};
  std::copy(rest.begin(), rest.end(), block.begin());
  start_track(track(0), block.data(), nullptr);
  TickCounter = 0;
  run_interrupts(6);
  EXPECT_EQ(TickCounter, 6);
  EXPECT_EQ(track(0).wait, 3);
  EXPECT_EQ(machine->pit().divisor(), PIT_TICK_DIVISOR);
  driver_release();
  EXPECT_EQ(machine->get_vector(0x08), clock);
  EXPECT_EQ(machine->get_vector(0x0A), irq2);
  EXPECT_EQ(machine->pit().divisor(), 65536u);
  run_interrupts(3);
  EXPECT_EQ(TickCounter, 6);
}

TEST_F(DriverEntryTest, AllSoundOffStopsEveryTrackBeforeWriting) {
  ASSERT_EQ(driver_init(), 0);
  take_midi();
  const Bytes s = {0xF9, 0x50, 0xF8, 0x01, 0x01, 0x3C, 0x40, 0x00, 0x00};
  std::copy(s.begin(), s.end(), block.begin());
  for (int t = 0; t < TRACK_COUNT; ++t) start_track(track(t), block.data(), nullptr);
  run_interrupts(3);
  take_midi();
  all_sound_off();
  EXPECT_EQ(take_midi(), silencing_bytes());  // no track byte in between
  for (const TrackState& t : track_set.tracks) {
    EXPECT_EQ(t.wait, 0);
    EXPECT_EQ(t.volume_step, 0);
  }
  run_interrupts(10);
  EXPECT_TRUE(take_midi().empty());
}

TEST_F(DriverEntryTest, AfterAllSoundOffATiedFirstNoteIsStruckAgain) {
  // A piece that begins with a held note, stopped while the note sounds
  // and started again: the silencing took the note away, so the restart
  // must strike it, not take it for the same note still going on.
  ASSERT_EQ(driver_init(), 0);
  const Bytes s = {0xF9, 0x50, 0xFB, 0xFF, 0x3C, 0x20, 0x00, 0x00};
  std::copy(s.begin(), s.end(), block.begin());
  const auto strikes = [](const Bytes& bytes) {
    int n = 0;
    for (std::size_t i = 0; i + 2 < bytes.size(); ++i) n += bytes[i] == 0x91 && bytes[i + 1] == 0x3C && bytes[i + 2] != 0;
    return n;
  };
  for (int round = 0; round < 2; ++round) {
    take_midi();
    start_track(track(0), block.data(), nullptr);
    run_interrupts(9);
    EXPECT_EQ(strikes(take_midi()), 1) << "round " << round;
    all_sound_off();
  }
}

TEST_F(DriverEntryTest, ClearTracksOpensAHeldGuard) {
  track_set.guard = GUARD_HELD;
  track(2).wait = 9;
  track(2).bend_step = 1;
  track(2).pan_step = -1;
  clear_tracks();
  EXPECT_EQ(track_set.guard, GUARD_OPEN);
  EXPECT_EQ(track(2).wait, 0);
  EXPECT_EQ(track(2).bend_step, 0);
  EXPECT_EQ(track(2).pan_step, 0);
  EXPECT_TRUE(machine->produced_midi().empty());  // clearing sends nothing
}

TEST_F(DriverEntryTest, HeldGuardPausesTheTracksButNotTheTick) {
  ASSERT_EQ(driver_init(), 0);
  const Bytes s = {0xF9, 0x50, 0x3C, 0x08, 0x00, 0x00};
  std::copy(s.begin(), s.end(), block.begin());
  start_track(track(0), block.data(), nullptr);
  run_interrupts(4);
  const std::uint8_t left = track(0).wait;
  track_set.guard = GUARD_HELD;
  const std::uint16_t ticks = TickCounter;
  run_interrupts(10);
  EXPECT_EQ(track(0).wait, left);
  EXPECT_EQ(TickCounter, ticks + 10);
  take_midi();
  track_set.guard = GUARD_OPEN;
  run_interrupts(left);
  EXPECT_EQ(take_midi(), (Bytes{0x3C, 0x00}));
}

TEST_F(DriverEntryTest, IdleAllTracksLetsTheNoteFinishThenNeutralises) {
  ASSERT_EQ(driver_init(), 0);
  const Bytes s = {0xF9, 0x50, 0xF6, 0x30, 0x3C, 0x20, 0x00, 0x00};
  std::copy(s.begin(), s.end(), block.begin());
  start_track(track(0), block.data(), nullptr);
  run_interrupts(13);
  ASSERT_EQ(track(0).wait, 20);
  take_midi();
  const std::size_t from = machine->produced_midi().size();
  const std::uint64_t now = machine->irq0_delivered();
  idle_all_tracks();
  run_interrupts(30);
#if SAMPLER_HAS_FINE_BEND
  const Bytes neutral = {0x3C, 0x00, 0xB1, 0x07, 0x64, 0xE1, 0x00, 0x40};
#else
  const Bytes neutral = {0x3C, 0x00, 0xB1, 0x07, 0x64, 0x0A, 0x40, 0x0A, 0x40, 0xE1, 0x00, 0x40};
#endif
  EXPECT_EQ(take_midi(), neutral);
  ASSERT_LT(from, machine->produced_midi().size());
  // The note plays its remaining 20 ticks first.
  EXPECT_EQ(machine->produced_midi()[from].tick, now + 20);
  for (const TrackState& t : track_set.tracks) EXPECT_EQ(t.wait, 0);
}

TEST_F(DriverEntryTest, ShutdownWaitsForTheFirstFourTracks) {
  ASSERT_EQ(driver_init(), 0);
  const Bytes s = {0xF9, 0x50, 0x3C, 0x0A, 0x00, 0x00};
  std::copy(s.begin(), s.end(), block.begin());
  start_track(track(2), block.data(), nullptr);
  const std::uint64_t started = machine->irq0_delivered();
  take_midi();
  const std::size_t from = machine->produced_midi().size();
  driver_shutdown();
  // Track 2 on channel 3 ends its note, and only then is the module silenced.
  Bytes expected = {0x93, 0x3C, 0x50, 0x3C, 0x00};
  const Bytes silence = silencing_bytes();
  expected.insert(expected.end(), silence.begin(), silence.end());
  EXPECT_EQ(take_midi(), expected);
  EXPECT_EQ(machine->produced_midi()[from + 3].tick, started + 11);  // 10 ticks after the first
  EXPECT_TRUE(machine->produced_midi().back().command);  // the final reset
  EXPECT_EQ(machine->produced_midi().back().byte, MPU_CMD_RESET);
  EXPECT_FALSE(machine->mpu()->uart_mode());
  EXPECT_EQ(machine->pit().divisor(), 65536u);
  EXPECT_EQ(machine->get_vector(0x08), &pc::bios_clock_isr);
}

TEST_F(DriverEntryTest, ShutdownWaitsForEachOfTracksZeroToThreeAndNoOther) {
  for (int t = 0; t < TRACK_COUNT; ++t) {
    SCOPED_TRACE(t);
    boot(true);
    ASSERT_EQ(driver_init(), 0);
    const Bytes s = {0xF9, 0x50, 0x3C, 0x0A, 0x00, 0x00};
    std::copy(s.begin(), s.end(), block.begin());
    start_track(track(t), block.data(), nullptr);
    run_interrupts(1);
    const std::uint64_t at = machine->irq0_delivered();
    const std::size_t from = machine->produced_midi().size();
    driver_shutdown();
    ASSERT_LT(from, machine->produced_midi().size());
    // The first byte of the silencing: in the tick after the one that ends
    // the note, 10 ticks after its first, when the track is waited for; at
    // once when not.
    std::size_t first = from;
    while (machine->produced_midi()[first].byte != 0xB9) ++first;
    if (t < 4) {
      EXPECT_EQ(machine->produced_midi()[first].tick, at + 11);
    } else {
      EXPECT_LE(machine->produced_midi()[first].tick, at + 1);
    }
    EXPECT_EQ(track(t).wait, 0);
  }
}

TEST_F(DriverEntryTest, ShutdownDoesNotWaitForTheOtherTracks) {
  ASSERT_EQ(driver_init(), 0);
  const Bytes s = {0xF9, 0x50, 0x3C, 0x10, 0xFD};  // plays for ever
  std::copy(s.begin(), s.end(), block.begin());
  start_track(track(5), block.data(), nullptr);
  run_interrupts(2);
  take_midi();
  const std::uint64_t at = machine->irq0_delivered();
  const std::size_t from = machine->produced_midi().size();
  driver_shutdown();
  EXPECT_EQ(take_midi(), silencing_bytes());
  EXPECT_LE(machine->produced_midi()[from].tick, at + 1);  // silenced at once
  EXPECT_EQ(track(5).wait, 0);
  run_interrupts(20);
  EXPECT_TRUE(take_midi().empty());
}

}  // namespace
