#pragma once
// The tick timer: timer channel 0 reprogrammed to 60.88 interrupts a
// second, each one a tick of the sequencer, with every third passed on to
// the system clock handler that was installed before. Also the MPU-401's
// IRQ 2 handler's installation, and TickCounter.

#include <array>
#include <cstdint>

#include "hardware/hardware.h"
#include "mididrv/variant.h"
#include "pc/types.h"

// TIMER_VECTOR (0x08, IRQ 0) and MPU_VECTOR (0x0A, IRQ 2) are in
// hardware/hardware.h.
inline constexpr std::uint16_t PIT_TICK_DIVISOR = 0x4C90;  // 1,193,182 Hz / 19,600 = 60.88 Hz
inline constexpr std::uint8_t CLOCK_CHAIN_PERIOD = 3;      // one interrupt in three goes to the system clock
inline constexpr int TICK_STACK_SIZE = 512;
inline constexpr std::uint8_t TICK_STACK_FILL = 0x53;  // every byte of TICK_STACK at load

// The tick timer's state, in driver_state.
extern std::uint8_t& hooks_installed;   // set by the first hook_interrupts, never cleared
extern std::uint8_t& timer_installed;   // set while vector 0x08 and the timer are the driver's
extern std::uint8_t& chain_countdown;   // interrupts left until the next pass to the system clock
extern std::uint8_t& tick_free;         // set when no tick's work is under way
extern pc::InterruptHandler& saved_clock_vector;
extern pc::InterruptHandler& saved_irq2_vector;
// The tick's private stack, TICK_STACK_FILL in every byte at load. The
// host's own stack does the work here; the block is kept so that the
// driver's data keeps its original shape.
using TickStack = std::array<std::uint8_t, TICK_STACK_SIZE>;
extern TickStack& TICK_STACK;
// Ticks whose work has run since the foreground last set it to 0.
extern std::uint16_t& TickCounter;

#if SAMPLER_HAS_TICK_HOOKS
// sampler_b's work inside the tick, installed by its catalog: the cue clock
// (run while cue_clock_enabled is set, on the interrupted stack) and the
// suspense layers (while suspense_active is set, before the tracks step).
extern std::uint8_t& cue_clock_enabled;
extern std::uint8_t& suspense_active;
extern void (*&cue_tick_routine)();
extern void (*&suspense_tick_routine)();
#endif

// Installs the tick and the IRQ 2 handler and reprograms the timer; when
// already done once, only enables interrupts. Foreground: driver_init.
void hook_interrupts();
// Points vector 0x08 at tick_isr and sets the timer to PIT_TICK_DIVISOR,
// unless timer_installed. hook_interrupts only.
void install_tick_timer();
// Puts back both saved vectors and the standard timer rate (divisor 65,536).
// Foreground: driver_shutdown, and the front end after a failed driver_init.
void driver_release();
// The interrupt 0x08 handler.
void tick_isr();
// The work of one tick. tick_isr only.
void sequencer_tick();
