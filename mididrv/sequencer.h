#pragma once
// The track interpreter: one tick of every track, in a fixed order, and the
// pseudo-random generator that the tick and the random-choice command
// advance.

#include <cstdint>

#include "mididrv/tracks.h"

// The MIDI channel of each track: tracks 0 to 6 on channels 1 to 7, track 7
// on channel 9, the module's rhythm part (low four bits of a status byte).
inline constexpr std::uint8_t TRACK_CHANNELS[TRACK_COUNT] = {1, 2, 3, 4, 5, 6, 7, 9};

// A track that runs this many commands in one tick without reaching a note,
// rest, chord or end is on a path without events; it is ended as an end
// event would end it, so that a bad Stream cannot hang the tick.
inline constexpr int COMMANDS_PER_EVENT_LIMIT = 4096;

// State of random_next (in driver_state): 1234 at load, never reset by the
// programs.
extern std::uint16_t& random_seed;

// The seed that follows `seed`: what random_next makes of it.
std::uint16_t random_step(std::uint16_t seed);
// Advances random_seed and returns it. Tick only (once per tick, and for
// CMD_RANDOM); the catalog reads random_seed without advancing it.
std::uint16_t random_next();
// One tick of all eight tracks, unless the guard is held. Tick only.
void step_all_tracks();
// One tick of `track` on channel current_channel, which it then moves one up.
void step_track(TrackState& track);
