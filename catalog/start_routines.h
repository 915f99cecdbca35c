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

// What the catalog keeps between selections, with its values at load.
struct CatalogState {
  // Counts the presses of cycling entries; never reset by the programs, so
  // the order survives leaving a page.
  std::uint8_t cycle_counter = 0;
  // Chooses among a weighted entry's variants by bits 1 to 3; each press of
  // a weighted entry sets it afresh (see weighted_choice).
  std::uint16_t variant_selector = 0;
};
extern CatalogState catalog_state;
// Puts the catalog back as it is at load.
inline void reset_catalog_state() { catalog_state = CatalogState{}; }

// The routines' names for the fields of catalog_state.
extern std::uint8_t& cycle_counter;
extern std::uint16_t& variant_selector;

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
