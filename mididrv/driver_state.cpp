/*
 * Holds the driver's one state record and binds the global names the other routines use to its
 * fields. The names are references, so a write through track_set changes the record, and assigning
 * a fresh DriverState resets what they all show.
 */
#include "mididrv/driver_state.h"

#include "mididrv/mpu_port.h"
#include "mididrv/sequencer.h"
#include "mididrv/sysex.h"

// The values at load are fixed at compile time, so they are in place before any dynamic
// initialiser runs.
constinit DriverState driver_state;

std::uint16_t& MPU_BASE_PORT = driver_state.mpu_base_port;
std::uint16_t& sysex_delay_count = driver_state.sysex_delay_count;
std::uint8_t& hooks_installed = driver_state.hooks_installed;
std::uint8_t& timer_installed = driver_state.timer_installed;
std::uint8_t& chain_countdown = driver_state.chain_countdown;
std::uint8_t& tick_free = driver_state.tick_free;
pc::InterruptHandler& saved_clock_vector = driver_state.saved_clock_vector;
pc::InterruptHandler& saved_irq2_vector = driver_state.saved_irq2_vector;
TickStack& TICK_STACK = driver_state.tick_stack;
std::uint16_t& TickCounter = driver_state.tick_counter;
#if SAMPLER_HAS_TICK_HOOKS
std::uint8_t& cue_clock_enabled = driver_state.cue_clock_enabled;
std::uint8_t& suspense_active = driver_state.suspense_active;
void (*&cue_tick_routine)() = driver_state.cue_tick_routine;
void (*&suspense_tick_routine)() = driver_state.suspense_tick_routine;
#endif
std::uint16_t& random_seed = driver_state.random_seed;
TrackSet& track_set = driver_state.track_set;
