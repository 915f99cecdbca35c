#pragma once
// PlayTables: every piece and effect is started by number. A table maps a
// selection number to a StartRoutine, which puts Streams on tracks and
// returns; the tick then plays them.

#include <cstdint>

#include "mididrv/variant.h"

#if SAMPLER_HAS_START_ARGUMENTS
// The routines may read the two further values passed to play_selection
// (suspense level and gap, mood number, tone step).
#define START_ROUTINE_PARAMS std::uint16_t, std::uint16_t
using StartRoutine = void (*)(std::uint16_t arg1, std::uint16_t arg2);
#else
#define START_ROUTINE_PARAMS
using StartRoutine = void (*)();
#endif

inline constexpr std::int16_t SELECTION_LIMIT = this_program::SELECTION_LIMIT;

struct PlayTable {
  const StartRoutine* entries;
  std::uint16_t count;
};

// Builds a PlayTable over a constant array of routines.
template <std::size_t N>
constexpr PlayTable play_table(const StartRoutine (&entries)[N]) {
  return {entries, static_cast<std::uint16_t>(N)};
}

// Runs entry `n` of `table`. A number above SELECTION_LIMIT, a negative
// one, or one past the end of a shorter table does nothing. Foreground.
#if SAMPLER_HAS_START_ARGUMENTS
void play_selection(const PlayTable& table, std::int16_t n, std::uint16_t arg1 = 0, std::uint16_t arg2 = 0);
#else
void play_selection(const PlayTable& table, std::int16_t n);
#endif
