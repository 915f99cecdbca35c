#pragma once
// sampler_b's suspense layers: suspense music put together tick by tick
// from three layers on tracks 0 to 2 (a steady pulse, an ostinato, and short
// phrases chosen at random between random rests), whose number, density and
// loudness follow a level from 1 to 5. The foreground only files requests;
// suspense_tick, run by the tick while suspense_active is set, does the
// work.

#include <cstddef>
#include <cstdint>

#include "catalog/start_routines.h"

#if SAMPLER_HAS_TICK_HOOKS

inline constexpr std::uint8_t PULSE_TRACK = 0;
inline constexpr std::uint8_t OSTINATO_TRACK = 1;
inline constexpr std::uint8_t PHRASE_TRACK = 2;

inline constexpr std::uint16_t PULSE_PERIOD = 112;  // ticks of one pulse phrase
inline constexpr std::uint16_t PULSE_START_COUNTDOWN = PULSE_PERIOD + 2;
inline constexpr std::uint8_t PULSE_VELOCITY_SOFT = 69;
inline constexpr std::uint8_t PULSE_VELOCITY_LOUD = 95;
inline constexpr std::uint16_t SUSPENSE_RANDOM_STEP = 0x7131;
inline constexpr std::uint16_t GAP_UNIT = 20;    // ticks per unit of the gap value
inline constexpr std::uint16_t GAP_LIMIT = 255;  // the longest rest, in ticks
inline constexpr std::uint16_t SUSPENSE_TOP_LEVEL = 5;

// The Streams the layers play, and the bytes written into them.
inline constexpr std::size_t GAP_STREAM_SIZE = 4;        // rest event, restart command and pad
inline constexpr std::size_t GAP_DURATION_OFFSET = 1;    // the rest's duration byte
inline constexpr std::size_t PULSE_PHRASE_COUNT = 4;
inline constexpr std::size_t PULSE_VELOCITY_OFFSET = 3;  // the velocity command's argument
inline constexpr std::size_t LEVEL_1_PHRASE_COUNT = 16;
inline constexpr std::size_t LEVEL_PHRASE_COUNT_EACH = 8;  // levels 2 to 5
inline constexpr std::size_t LEVEL_PHRASE_COUNT = LEVEL_1_PHRASE_COUNT + 4 * LEVEL_PHRASE_COUNT_EACH;
inline constexpr std::uint16_t OSTINATO_TICKS = 1400;
inline constexpr std::uint16_t OSTINATO_OPENING_REST = PULSE_PERIOD;

// The program's suspense content, bound by name in its catalog.
struct SuspenseContent {
  Position gap_stream;
  Position pulse_phrases[PULSE_PHRASE_COUNT];
  // 16 phrases of level 1, then 8 each of levels 2, 3, 4 and 5.
  Position level_phrases[LEVEL_PHRASE_COUNT];
  Position ostinato;
};

// Advances suspense_random by SUSPENSE_RANDOM_STEP, the carry added back.
void suspense_random_next();
// The rest in ticks that set_gap_length writes into GAP_STREAM for the
// random word `random` at `level` (1 to 5; others are taken as the nearest)
// with gap value `gap`: 20 × gap plus ((random AND 0xFF) + 1) / level made
// odd, at most GAP_LIMIT.
std::uint8_t suspense_rest(std::uint16_t random, std::uint16_t level, std::uint16_t gap);
// The entry of SuspenseContent::level_phrases that choose_phrase takes for
// the random word `random` at `level` (1 to 5, as above): 4 random bits at
// level 1, 3 above.
std::size_t suspense_phrase_index(std::uint16_t random, std::uint16_t level);

// The request (the StartRoutine of the suspense entry): level 1 to 5 and
// the gap value (3 from the page); level 0 or gap 0 switches the layers
// off. Installs `tick_routine` (the layers' tick over the program's
// content), stores the request and arms suspense_active last. An off request is carried out at once, so that a
// piece started right after it is never cut by a late off step. Levels
// above 5 act as 5. Foreground.
void suspense_request(void (*tick_routine)(), std::uint16_t level, std::uint16_t gap);
// The layers' work in one tick. Tick only.
void suspense_tick(const SuspenseContent& content);
// Points tracks 0 to 2 at IDLE_STREAM and clears suspense_active and
// previous_level.
void suspense_off();

template <auto& CONTENT>
void suspense_tick() {
  suspense_tick(CONTENT);
}
// A PlayTable entry over the program's suspense content.
template <auto& CONTENT>
void suspense_request(std::uint16_t level, std::uint16_t gap) {
  suspense_request(&suspense_tick<CONTENT>, level, gap);
}

#endif
