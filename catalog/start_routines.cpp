/*
 * Turns a selection number into started tracks: play_selection checks the number and calls the
 * table's routine, and the routines here pick Streams and hand them to start_track. The choice
 * comes from a stored counter in cycle and from random_seed in random_choice and weighted_choice.
 * What has to outlast a selection is kept in catalog_state.
 */
#include "catalog/start_routines.h"

#include "mididrv/tick_timer.h"
#include "pc/pc.h"

constinit CatalogState catalog_state;
// These references are bound once to the fields, so reset_catalog_state, which assigns over the
// whole object, leaves them valid.
std::uint8_t& cycle_counter = catalog_state.cycle_counter;
std::uint16_t& variant_selector = catalog_state.variant_selector;
#if SAMPLER_HAS_TICK_HOOKS
CycleClock& cycle_clock = catalog_state.cycle_clock;
std::uint16_t& suspense_level = catalog_state.suspense_level;
std::uint16_t& suspense_gap = catalog_state.suspense_gap;
std::uint16_t& previous_level = catalog_state.previous_level;
std::uint16_t& suspense_random = catalog_state.suspense_random;
std::uint16_t& cue_countdown = catalog_state.cue_countdown;
std::uint8_t& cue_routine = catalog_state.cue_routine;
std::int16_t& current_cue_piece = catalog_state.current_cue_piece;
std::uint16_t& mood_number = catalog_state.mood_number;
std::uint8_t& tone_sounding = catalog_state.tone_sounding;
std::int16_t& tone_base = catalog_state.tone_base;
std::int16_t& previous_base = catalog_state.previous_base;
std::int16_t& tone_step = catalog_state.tone_step;
std::int16_t& previous_step = catalog_state.previous_step;
std::int16_t& tone_note = catalog_state.tone_note;
#endif

void start_bindings(const Binding* bindings, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    start_track(track_set.tracks[bindings[i].track], bindings[i].stream, bindings[i].next_start);
  }
}

#if SAMPLER_HAS_START_ARGUMENTS
void play_selection(const PlayTable& table, std::int16_t n, std::uint16_t arg1, std::uint16_t arg2) {
  if (n < 0 || n > SELECTION_LIMIT || n >= table.count) return;
  table.entries[n](arg1, arg2);
}
#else
void play_selection(const PlayTable& table, std::int16_t n) {
  // The negative test comes first because n then indexes the array; a table of 10 entries accepts
  // 0 to 9.
  if (n < 0 || n > SELECTION_LIMIT || n >= table.count) return;
  table.entries[n]();
}
#endif

void silence(START_ROUTINE_PARAMS) { all_sound_off(); }

void nothing(START_ROUTINE_PARAMS) {}

void random_choice(std::uint8_t track, unsigned shift, const Position (&streams)[4]) {
  // With seed 0x34 and shift 2, 0x0D & 3 picks streams[1]. An unchanged seed gives the same pick
  // again.
  const unsigned index = (static_cast<unsigned>(random_seed) >> shift) & 3u;
  start_track(track_set.tracks[track], streams[index], nullptr);
}

void cycle(const Variant (&variants)[4]) {
  std::uint8_t c = static_cast<std::uint8_t>((cycle_counter & 3) + 1);
  if (c > 3) c = 0;
  cycle_counter = c;
  // The counter holds the variant just started, with 0 standing for the fourth: 0 becomes 1 and
  // starts variants[0], 3 becomes 0 and starts variants[3].
  const Variant& v = variants[c == 0 ? 3 : c - 1];
  start_bindings(v.bindings, v.count);
}

void weighted_choice(std::uint8_t track, const Position (&variants)[4]) {
  // The selector takes the generator's value at the moment of the press:
  // the tick advances the generator 61 times a second, so bits 1 to 3 are
  // as good as random, and over many presses the eight positions, and with
  // them the weights, come out even.
  variant_selector = random_seed;
  static constexpr std::uint8_t POSITIONS[8] = {3, 0, 1, 3, 2, 3, 0, 1};
  // A selector of 0x0A gives i = 5, and POSITIONS[5] = 3 starts the fourth variant.
  const unsigned i = (variant_selector & 0x0Eu) >> 1;
  start_track(track_set.tracks[track], variants[POSITIONS[i]], nullptr);
}

bool wait_ticks_or_key(std::uint16_t ticks) {
  TickCounter = 0;
  // The limit itself still waits, so 0 ticks lasts until the counter reads 1.
  while (TickCounter <= ticks) {
    if (pc::bios_key_peek() != 0) return false;
  }
  return true;
}
