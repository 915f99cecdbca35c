#pragma once
// sampler_b's mood themes and cues: a cue-able piece starts the CycleClock
// with its own period; a mood request (or a cue request) schedules one of
// the CUE_TABLE's routines, which runs on the tick on which the clock
// completes its cycle and changes the playing piece without restarting it.
// cue_tick, run by the tick while cue_clock_enabled is set, counts both.

#include <cstdint>

#include "catalog/start_routines.h"

#if SAMPLER_HAS_TICK_HOOKS

inline constexpr std::int16_t FIRST_CUE_PIECE = 30;
inline constexpr std::int16_t LAST_CUE_PIECE = 47;
// Two routines for each piece number from 30 to 50: mood 0, other moods.
inline constexpr int CUE_TABLE_SIZE = 42;

using CueRoutine = void (*)();
using CueTable = CueRoutine[CUE_TABLE_SIZE];

// The CUE_TABLE entry of `piece`'s routine for `mood`.
constexpr std::uint8_t cue_entry(std::int16_t piece, std::uint16_t mood) {
  return static_cast<std::uint8_t>(2 * (piece - FIRST_CUE_PIECE) + (mood == 0 ? 0 : 1));
}

// Records `piece` as current_cue_piece and starts the clock: period :=
// `period`, countdown := period + 1. A pending cue stays pending.
// Foreground, before the piece's tracks start.
void start_cycle(std::int16_t piece, std::uint16_t period);
// Schedules the current cue piece's routine for `mood` at the clock's next
// boundary; nothing before a cue-able piece has been started since load.
// The StartRoutine of the mood entry (the mood number first). Foreground.
void mood_request(std::uint16_t mood, std::uint16_t unused = 0);
// Schedules CUE_TABLE entry `entry` at the clock's next boundary.
// Foreground.
void cue_request(std::uint8_t entry);
// Counts down the pending cue (running its routine when it falls due) and
// then the CycleClock. Tick only.
void cue_tick(const CueTable& table);

template <auto& TABLE>
void cue_tick() {
  cue_tick(TABLE);
}
// A PlayTable entry that schedules CUE_TABLE entry ENTRY.
template <std::uint8_t ENTRY>
void cue_request(START_ROUTINE_PARAMS) {
  cue_request(ENTRY);
}

// What mood routines do to a playing piece. Tick only (the routines run
// inside cue_tick).
// Moves `track` to the same place in `other`, a Stream of the same layout,
// which it then restarts at: position, stream_start and the loop starts
// keep their offsets. A track already sent to IDLE_STREAM stays on its way
// out (only its stream_start changes).
void switch_arrangement(std::uint8_t track, Position other);
// Lets `track` end after its current note or rest, through IDLE_STREAM.
void idle_track(std::uint8_t track);

#endif
