#pragma once
// The kinds of StartRoutine that the catalogs are made of. Each kind is a
// template over the constant data of one entry, so that every entry of a
// PlayTable is a plain routine.

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "catalog/play_table.h"
#include "mididrv/driver.h"
#include "mididrv/sequencer.h"
#include "mididrv/tracks.h"

// One Stream for one track: (track, Stream, restart point; null = none).
struct Binding {
  std::uint8_t track;
  Position stream;
  Position next_start;
};

#if SAMPLER_HAS_TICK_HOOKS
// sampler_b's bar clock: the cycle of the mood themes and the suspense
// pulse. `countdown` is the ticks left in the current cycle (0 when none
// runs), `period` the cycle's length.
struct CycleClock {
  std::uint16_t countdown = 0;
  std::uint16_t period = 0;
};

// current_cue_piece before any cue-able piece has been started.
inline constexpr std::int16_t NO_CUE_PIECE = -1;
// tone_note while no stepped tone sounds.
inline constexpr std::int16_t NO_TONE_NOTE = -1;
#endif

// What the catalog keeps between selections, with its values at load.
struct CatalogState {
  // Counts the presses of cycling entries; never reset by the programs, so
  // the order survives leaving a page.
  std::uint8_t cycle_counter = 0;
  // Chooses among a weighted entry's variants by bits 1 to 3; each press of
  // a weighted entry sets it afresh (see weighted_choice).
  std::uint16_t variant_selector = 0;
#if SAMPLER_HAS_TICK_HOOKS
  CycleClock cycle_clock{};
  // The suspense layers (catalog/suspense.h); suspense_active is the
  // driver's, since the tick tests it.
  std::uint16_t suspense_level = 0;
  std::uint16_t suspense_gap = 0;
  std::uint16_t previous_level = 0;
  std::uint16_t suspense_random = 0;
  // The mood themes and cues (catalog/mood.h); cue_clock_enabled is the
  // driver's, since the tick tests it.
  std::uint16_t cue_countdown = 0;
  std::uint8_t cue_routine = 0;
  std::int16_t current_cue_piece = NO_CUE_PIECE;
  std::uint16_t mood_number = 0;
  // The tones that the catalog sounds itself (catalog/tones.h).
  std::uint8_t tone_sounding = 0;
  std::int16_t tone_base = 0;
  std::int16_t previous_base = 0;
  std::int16_t tone_step = 0;
  std::int16_t previous_step = 0;
  std::int16_t tone_note = NO_TONE_NOTE;
#endif
};
extern CatalogState catalog_state;
// Puts the catalog back as it is at load.
inline void reset_catalog_state() { catalog_state = CatalogState{}; }

// The routines' names for the fields of catalog_state.
extern std::uint8_t& cycle_counter;
extern std::uint16_t& variant_selector;
#if SAMPLER_HAS_TICK_HOOKS
extern CycleClock& cycle_clock;
extern std::uint16_t& suspense_level;
extern std::uint16_t& suspense_gap;
extern std::uint16_t& previous_level;
extern std::uint16_t& suspense_random;
extern std::uint16_t& cue_countdown;
extern std::uint8_t& cue_routine;
extern std::int16_t& current_cue_piece;
extern std::uint16_t& mood_number;
extern std::uint8_t& tone_sounding;
extern std::int16_t& tone_base;
extern std::int16_t& previous_base;
extern std::int16_t& tone_step;
extern std::int16_t& previous_step;
extern std::int16_t& tone_note;
#endif

// Starts each binding of a list, in order.
void start_bindings(const Binding* bindings, std::size_t count);

template <std::size_t N>
void start_bindings(const Binding (&bindings)[N]) {
  start_bindings(bindings, N);
}

// Plain: start every binding of the list.
template <auto& BINDINGS>
void plain(START_ROUTINE_PARAMS) {
  start_bindings(BINDINGS);
}

// Silence: stop everything.
void silence(START_ROUTINE_PARAMS);

// Nothing: neither start nor stop anything.
void nothing(START_ROUTINE_PARAMS);

// Restart one track at the start of its Stream.
template <int TRACK>
void restart(START_ROUTINE_PARAMS) {
  restart_track(track_set.tracks[TRACK]);
}

// Start if idle: start the binding only when its track has ended.
template <auto& BINDING>
void start_if_idle(START_ROUTINE_PARAMS) {
  if (track_set.tracks[BINDING.track].wait == 0) start_bindings(&BINDING, 1);
}

// Random choice: one of four Streams for one track, by two bits of
// random_seed from bit SHIFT on (read, not advanced).
void random_choice(std::uint8_t track, unsigned shift, const Position (&streams)[4]);
template <std::uint8_t TRACK, unsigned SHIFT, auto& STREAMS>
void random_choice(START_ROUTINE_PARAMS) {
  random_choice(TRACK, SHIFT, STREAMS);
}

// A variant of a cycling entry: its list of bindings.
struct Variant {
  const Binding* bindings;
  std::size_t count;
};
template <std::size_t N>
constexpr Variant variant(const Binding (&bindings)[N]) {
  return {bindings, N};
}

// Cycle: variants 1, 2, 3, 4, 1, … on successive presses.
void cycle(const Variant (&variants)[4]);
template <auto& VARIANTS>
void cycle(START_ROUTINE_PARAMS) {
  cycle(VARIANTS);
}

// Weighted choice among four Streams V1..V4 for one track, through the
// eight positions V4, V1, V2, V4, V3, V4, V1, V2: weights 2:2:1:3.
void weighted_choice(std::uint8_t track, const Position (&variants)[4]);
template <std::uint8_t TRACK, auto& VARIANTS>
void weighted_choice(START_ROUTINE_PARAMS) {
  weighted_choice(TRACK, VARIANTS);
}

// Waits in the foreground until TickCounter exceeds `ticks` (counted from
// now, which sets it to 0) or a key is waiting. True when the time ran out,
// false when a key came first (the key stays in the buffer).
bool wait_ticks_or_key(std::uint16_t ticks);
