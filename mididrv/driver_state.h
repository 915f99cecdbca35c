#pragma once
// Everything the driver keeps from one call to the next, in one record whose
// member initialisers are its values at load. The routines use the names of
// its fields through the references that the driver's headers declare
// (track_set, random_seed, TickCounter, ...); a test, or a run that must
// start afresh in the same process, puts all of it back at once with
// reset_driver_state().

#include <cstdint>

#include "hardware/hardware.h"
#include "mididrv/tick_timer.h"
#include "mididrv/tracks.h"
#include "mididrv/variant.h"
#include "pc/types.h"

constexpr TickStack filled_tick_stack() {
  TickStack stack{};
  for (auto& byte : stack) byte = TICK_STACK_FILL;
  return stack;
}

struct DriverState {
  // The MPU-401 port (MPU_BASE_PORT).
  std::uint16_t mpu_base_port = MPU_DEFAULT_PORT;
  // The system-exclusive writer's pause (sysex_delay_count), until calibrated.
  std::uint16_t sysex_delay_count = 62;
  // The tick timer.
  std::uint8_t hooks_installed = 0;
  std::uint8_t timer_installed = 0;
  std::uint8_t chain_countdown = 0;
  std::uint8_t tick_free = 1;
  pc::InterruptHandler saved_clock_vector = nullptr;
  pc::InterruptHandler saved_irq2_vector = nullptr;
  TickStack tick_stack = filled_tick_stack();
  std::uint16_t tick_counter = 0;
#if SAMPLER_HAS_TICK_HOOKS
  std::uint8_t cue_clock_enabled = 0;
  std::uint8_t suspense_active = 0;
  void (*cue_tick_routine)() = nullptr;
  void (*suspense_tick_routine)() = nullptr;
#endif
  // The sequencer.
  std::uint16_t random_seed = 1234;
  TrackSet track_set{};
};

extern DriverState driver_state;

// Puts the whole driver back as it is at load.
inline void reset_driver_state() { driver_state = DriverState{}; }
