// The tick timer: installation and removal of the handlers, the timer's
// rate, the pass of every third interrupt to the system clock, TickCounter.

#include "fixture.h"
#include "mididrv/mpu_port.h"
#include "mididrv/tick_timer.h"
#include "pc/bios.h"
#include "pc/pc.h"

namespace {

using TickTimerTest = DriverTest;

void another_clock_handler() {}

TEST_F(TickTimerTest, HookingTakesTheVectorsAndSpeedsUpTheTimer) {
  const pc::InterruptHandler clock = machine->get_vector(TIMER_VECTOR);
  const pc::InterruptHandler irq2 = machine->get_vector(MPU_VECTOR);
  hook_interrupts();
  EXPECT_EQ(machine->get_vector(TIMER_VECTOR), &tick_isr);
  EXPECT_EQ(machine->get_vector(MPU_VECTOR), &mpu_irq_isr);
  EXPECT_EQ(machine->pit().divisor(), PIT_TICK_DIVISOR);
  EXPECT_EQ(machine->pit().mode(), 3);
  EXPECT_TRUE(machine->interrupts_enabled());

  driver_release();
  EXPECT_EQ(machine->get_vector(TIMER_VECTOR), clock);
  EXPECT_EQ(machine->get_vector(MPU_VECTOR), irq2);
  EXPECT_EQ(machine->pit().divisor(), 65536u);
  EXPECT_TRUE(machine->interrupts_enabled());
  // The BIOS counts its ticks again, at its own rate.
  const std::uint32_t bios = machine->bios_tick_count();
  run_interrupts(3);
  EXPECT_EQ(machine->bios_tick_count(), bios + 3);
}

TEST_F(TickTimerTest, EveryThirdInterruptGoesToTheSystemClock) {
  hook_interrupts();
  const std::uint32_t bios = machine->bios_tick_count();
  const std::pair<int, std::uint32_t> after[] = {{1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 1}, {6, 2}, {30, 10}};
  int served = 0;
  for (const auto& [interrupts, passed] : after) {
    run_interrupts(static_cast<std::uint64_t>(interrupts - served));
    served = interrupts;
    EXPECT_EQ(TickCounter, interrupts) << "after " << interrupts;
    EXPECT_EQ(machine->bios_tick_count() - bios, passed) << "after " << interrupts;
  }
}

TEST_F(TickTimerTest, EachTickAcknowledgesItsInterrupt) {
  hook_interrupts();
  const std::uint64_t eois = machine->pic().eoi_count();
  run_interrupts(2);
  EXPECT_EQ(machine->pic().eoi_count(), eois + 2);
  // The third is passed on, and the system clock acknowledges it once more.
  run_interrupts(1);
  EXPECT_EQ(machine->pic().eoi_count(), eois + 4);
}

TEST_F(TickTimerTest, HookingASecondTimeSavesNothingAndLeavesTheTimer) {
  const pc::InterruptHandler clock = machine->get_vector(TIMER_VECTOR);
  hook_interrupts();
  const std::uint64_t loads = machine->pit().loads();
  // Someone else takes the vector meanwhile; a second hook must not
  // mistake that handler for the system clock.
  machine->set_vector(TIMER_VECTOR, another_clock_handler);
  pc::disable_interrupts();
  hook_interrupts();
  EXPECT_TRUE(machine->interrupts_enabled());
  EXPECT_EQ(machine->pit().loads(), loads);
  EXPECT_EQ(machine->get_vector(TIMER_VECTOR), &another_clock_handler);
  driver_release();
  EXPECT_EQ(machine->get_vector(TIMER_VECTOR), clock);
}

TEST_F(TickTimerTest, TickCounterCountsTicksFromWhereTheForegroundSetIt) {
  hook_interrupts();
  run_interrupts(7);
  TickCounter = 0;
  run_interrupts(432);
  EXPECT_EQ(TickCounter, 432);
  TickCounter = 0xFFFF;
  run_interrupts(2);
  EXPECT_EQ(TickCounter, 1);  // wraps at 65,536
}

TEST_F(TickTimerTest, TicksComeAtTheProgrammedRate) {
  hook_interrupts();
  run_interrupts(1);
  const pc::Ticks start = machine->now();
  run_interrupts(61);
  // 61 periods of 19,600 clocks, give or take the one in which the run stopped.
  EXPECT_NEAR(static_cast<double>(machine->now() - start), 61.0 * PIT_TICK_DIVISOR, 1000.0);
}

TEST_F(TickTimerTest, TickWorkUnderWayIsNotStartedAgain) {
  hook_interrupts();
  tick_free = 0;  // as if a tick's work were still running
  const std::uint32_t bios = machine->bios_tick_count();
  run_interrupts(3);
  EXPECT_EQ(TickCounter, 0);
  EXPECT_EQ(machine->bios_tick_count(), bios + 1);  // the chain still counts
  tick_free = 1;
  run_interrupts(1);
  EXPECT_EQ(TickCounter, 1);
}

TEST_F(TickTimerTest, EachTickAdvancesTheRandomGeneratorOnce) {
  hook_interrupts();
  run_interrupts(2);
  EXPECT_EQ(random_seed, 0x7CA5);
}

TEST_F(TickTimerTest, TheTickStepsTheTracksOnceTheGuardIsOpen) {
  hook_interrupts();
  Bytes block = {0xF9, 0x50, 0x3C, 0x08, 0x00, 0x00};
  start_track(track_set.tracks[0], block.data(), nullptr);
  run_interrupts(5);
  EXPECT_TRUE(machine->produced_midi().empty());  // the guard is held from load until cleared
  clear_tracks();
  start_track(track_set.tracks[0], block.data(), nullptr);
  run_interrupts(20);
  ASSERT_EQ(machine->produced_midi().size(), 5u);
  const std::uint64_t first = machine->produced_midi()[0].tick;
  EXPECT_EQ(pc::data_bytes(machine->produced_midi()), (Bytes{0x91, 0x3C, 0x50, 0x3C, 0x00}));
  EXPECT_EQ(machine->produced_midi()[2].tick, first);
  EXPECT_EQ(machine->produced_midi()[3].tick, first + 8);  // released when the note's 8 ticks are over
}

TEST_F(TickTimerTest, TheTickAdvancesTheGeneratorBeforeTheTracksStep) {
  hook_interrupts();
  clear_tracks();
  // F2 04 40 42 44 46 00 writes the note of the next event. The tick takes
  // 0x52E3 from the load value, then the command 0x7CA5: choice 1.
  Bytes block = {0xF9, 0x50, 0xF2, 0x04, 0x40, 0x42, 0x44, 0x46, 0x00, 0x00, 0x02, 0x00, 0x00};
  random_seed = 1234;
  start_track(track_set.tracks[0], block.data(), nullptr);
  run_interrupts(1);
  EXPECT_EQ(pc::data_bytes(machine->produced_midi()), (Bytes{0x91, 0x42, 0x50}));
  EXPECT_EQ(random_seed, 0x7CA5);
}

TEST_F(TickTimerTest, TimerInstalledIsSetWhileTheTimerIsTheDrivers) {
  EXPECT_EQ(timer_installed, 0);
  hook_interrupts();
  EXPECT_EQ(hooks_installed, 1);
  EXPECT_EQ(timer_installed, 1);
  driver_release();
  EXPECT_EQ(timer_installed, 0);
  EXPECT_EQ(hooks_installed, 1) << "never cleared";
  // Released, the timer can be taken again; taken, it is not taken twice.
  install_tick_timer();
  EXPECT_EQ(timer_installed, 1);
  EXPECT_EQ(machine->get_vector(TIMER_VECTOR), &tick_isr);
  EXPECT_EQ(machine->pit().divisor(), PIT_TICK_DIVISOR);
  const std::uint64_t loads = machine->pit().loads();
  install_tick_timer();
  EXPECT_EQ(machine->pit().loads(), loads);
  const std::uint32_t bios = machine->bios_tick_count();
  run_interrupts(3);
  EXPECT_EQ(TickCounter, 3);
  EXPECT_EQ(machine->bios_tick_count(), bios + 1) << "every third passed on again";
}

}  // namespace
