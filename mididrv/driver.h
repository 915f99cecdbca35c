#pragma once
// Operations on the whole TrackSet from the foreground, and the driver's
// start-up and shut-down.
//
// The guard protocol: a foreground writer that changes several fields of a
// track, or writes MIDI bytes itself while tracks may run, holds
// track_set.guard at 0 meanwhile; the tick steps no track while it is 0.

#include <array>
#include <cstdint>

#include "formats/display_text.h"
#include "mididrv/driver_state.h"

// The data set that all_sound_off sends: the maker's text on the module's
// display, laid out like a one-body bank.
inline constexpr std::array<std::uint8_t, DISPLAY_DATA_SET_SIZE> DISPLAY_DATA_SET = display_data_set();

// Makes every track idle and stops its slides; sends nothing. Leaves the
// guard open (0xFF) whatever it was.
void clear_tracks();
// Points every track at IDLE_STREAM: each finishes its current event, then
// resets its channel and ends.
void idle_all_tracks();
// Stops every track, silences channels 9 down to 1 (all notes off, reset
// controllers, volume 100, pan 64), shows the maker's text on the display
// and forgets the running status.
void all_sound_off();
// Brings the driver up: 0, or MPU_NOT_FOUND when no interface answers (the
// interrupts then stay hooked until driver_release).
std::uint16_t driver_init();
// Waits for tracks 0 to 3 to end, silences the module, takes the interface
// out of UART mode and gives the timer and vectors back.
void driver_shutdown();

// True when every track has ended (wait 0). Foreground.
bool all_tracks_idle();
// Lets the tick play, waiting in the foreground, until every track has
// ended (and sampler_b's suspense layers are off) or `tick_limit` ticks
// have run (about 61 a second); true when they ended. Needs the tick installed (driver_init). For whoever plays a
// selection to its end: the demonstration, the export, tests.
bool play_until_idle(std::uint32_t tick_limit);
// How play_until_idle's wait ended.
enum class PlayEnd : std::uint8_t { idle, limit, stopped };
// Called in the foreground after each tick while play_until_idle waits,
// with `context`; true stops the wait there, before the next tick.
struct TickWatch {
  bool (*after_tick)(void* context);
  void* context;
};
// play_until_idle that shows every tick to `watch`: PlayEnd::stopped when
// the watch stopped it.
PlayEnd play_until_idle(std::uint32_t tick_limit, const TickWatch& watch);
// Lets `ticks` ticks run, waiting in the foreground. Needs the tick
// installed.
void wait_for_ticks(std::uint32_t ticks);
