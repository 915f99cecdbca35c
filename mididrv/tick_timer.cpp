/*
 * Runs the sequencer from the timer interrupt and hands the two vectors it took back on release.
 * hook_interrupts saves the old clock handler before install_tick_timer replaces it, because
 * tick_isr later chains to the saved one. Setup and release change vectors, flags and timer with
 * interrupts disabled, so no tick meets them half done.
 */
#include "mididrv/tick_timer.h"

#include "mididrv/mpu_port.h"
#include "mididrv/sequencer.h"
#include "pc/pc.h"

namespace {
// Passes of the short pause that lets the timer settle between port writes.
constexpr std::uint32_t IO_DELAY_PASSES = 2;

void program_timer(std::uint8_t low, std::uint8_t high) {
  pc::out_port(PIT_CONTROL_PORT, PIT_CHANNEL0_SQUARE_WAVE);
  pc::busy_loop(IO_DELAY_PASSES, pc::LoopBody::empty);
  // Both halves of the divisor go to the same port, low byte first.
  pc::out_port(PIT_CHANNEL0_PORT, low);
  pc::busy_loop(IO_DELAY_PASSES, pc::LoopBody::empty);
  pc::out_port(PIT_CHANNEL0_PORT, high);
}
}  // namespace

void hook_interrupts() {
  if (hooks_installed) {
    pc::enable_interrupts();
    return;
  }
  pc::disable_interrupts();
  hooks_installed = 1;
  saved_irq2_vector = pc::get_vector(MPU_VECTOR);
  pc::set_vector(MPU_VECTOR, mpu_irq_isr);
  // Cleared so that install_tick_timer below does not return early.
  timer_installed = 0;
  saved_clock_vector = pc::get_vector(TIMER_VECTOR);
  install_tick_timer();
  pc::enable_interrupts();
}

void install_tick_timer() {
  if (timer_installed) return;
  pc::disable_interrupts();
  timer_installed = 1;
  chain_countdown = CLOCK_CHAIN_PERIOD;
  pc::set_vector(TIMER_VECTOR, tick_isr);
  // 0x4C90 goes out as 0x90, then 0x4C.
  program_timer(PIT_TICK_DIVISOR & 0xFF, PIT_TICK_DIVISOR >> 8);
  pc::enable_interrupts();
}

void driver_release() {
  pc::disable_interrupts();
  pc::set_vector(MPU_VECTOR, saved_irq2_vector);
  pc::set_vector(TIMER_VECTOR, saved_clock_vector);
  program_timer(0x00, 0x00);  // divisor 0: 65,536, the BIOS's 18.2 Hz
  timer_installed = 0;
  pc::enable_interrupts();
}

void tick_isr() {
  pc::out_port(PIC_COMMAND_PORT, PIC_EOI);
  // A tick that interrupts this work skips the sequencer but still counts towards the chain.
  if (tick_free) {
    tick_free = 0;
    sequencer_tick();
    tick_free = 1;
  }
  if (--chain_countdown != 0) return;
  chain_countdown = CLOCK_CHAIN_PERIOD;
  pc::chain_interrupt(saved_clock_vector);
}

void sequencer_tick() {
  random_next();
  ++TickCounter;
#if SAMPLER_HAS_TICK_HOOKS
  if (cue_clock_enabled && cue_tick_routine) cue_tick_routine();
  if (suspense_active && suspense_tick_routine) suspense_tick_routine();
#endif
  step_all_tracks();
}
