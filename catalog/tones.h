#pragma once
// sampler_b's entries that write MIDI bytes themselves: held tones on
// channel 7, a stepped tone, and pausing and resuming the music. Each
// holds the TrackSet guard while it writes (pause_music leaves it held
// until resume_music) and keeps the running-status cache true.

#include <cstdint>

#include "catalog/start_routines.h"

#if SAMPLER_HAS_TICK_HOOKS

// Channel 7 (the low four bits of the status bytes 0xC7 and 0x97), the
// channel of track 6.
inline constexpr std::uint8_t TONE_CHANNEL = 7;
inline constexpr std::uint8_t HOLD_TONE_PROGRAM = 12;
inline constexpr std::uint8_t HOLD_TONE_NOTE = 48;
inline constexpr std::uint8_t HOLD_TONE_VELOCITY = 100;
inline constexpr std::uint8_t SHIP_TONE_NOTE = 43;
inline constexpr std::uint8_t TONE_VELOCITY = 105;

void hold_tone_on(START_ROUTINE_PARAMS);
void hold_tone_off(START_ROUTINE_PARAMS);
// Sounds the ship tone with `program` (tone_sounding := 1).
void ship_tone_on(std::uint8_t program);
void ship_tone_off(START_ROUTINE_PARAMS);
// The held note base + 2 × step on channel 7; step 0 releases it, and a
// repeated call with the same base and step sends nothing.
void stepped_tone(std::int16_t base, std::uint16_t step);
void pause_music(START_ROUTINE_PARAMS);
void resume_music(START_ROUTINE_PARAMS);

template <std::uint8_t PROGRAM>
void ship_tone_on(START_ROUTINE_PARAMS) {
  ship_tone_on(PROGRAM);
}
// The ship tone, only while none sounds.
template <std::uint8_t PROGRAM>
void ship_tone_if_silent(START_ROUTINE_PARAMS) {
  if (tone_sounding == 0) ship_tone_on(PROGRAM);
}
template <std::int16_t BASE>
void stepped_tone(std::uint16_t step, std::uint16_t) {
  stepped_tone(BASE, step);
}

#endif
