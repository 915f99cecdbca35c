#include "catalog/mood.h"

#include <cstdint>

#include "mididrv/tracks.h"

namespace {
// True when `p` points into IDLE_STREAM (or just past it).
bool in_idle_stream(Position p) {
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  const auto first = reinterpret_cast<std::uintptr_t>(IDLE_STREAM);
  return at >= first && at <= first + IDLE_STREAM_SIZE;
}
}  // namespace

void start_cycle(std::int16_t piece, std::uint16_t period) {
  current_cue_piece = piece;
  cycle_clock.period = period;
  cycle_clock.countdown = static_cast<std::uint16_t>(period + 1);
}

void mood_request(std::uint16_t mood, std::uint16_t /*unused*/) {
  if (current_cue_piece == NO_CUE_PIECE) return;
  mood_number = mood;
  cue_routine = cue_entry(current_cue_piece, mood);
  // Armed last, so that the tick never runs a half-written request.
  cue_countdown = cycle_clock.countdown;
}

void cue_request(std::uint8_t entry) {
  cue_routine = entry;
  cue_countdown = cycle_clock.countdown;
}

void cue_tick(const CueTable& table) {
  if (cue_countdown != 0 && --cue_countdown == 0) {
    if (cue_routine < CUE_TABLE_SIZE && table[cue_routine] != nullptr) table[cue_routine]();
  }
  if (cycle_clock.countdown != 0 && --cycle_clock.countdown == 0) cycle_clock.countdown = cycle_clock.period;
}

void switch_arrangement(std::uint8_t track, Position other) {
  TrackState& t = track_set.tracks[track];
  const Position from = t.stream_start;
  // A track that has been sent to IDLE_STREAM (idle_all_tracks, a layer
  // taken out) stays on its way out; only a position in the arrangement
  // itself has a place in the other one.
  if (!in_idle_stream(t.position)) t.position = other + (t.position - from);
  // The loop starts lie in the same Stream and move with it, so that a loop
  // that closes after the switch goes on in the new arrangement rather than
  // jumping back into the old one.
  t.inner_start = other + (t.inner_start - from);
  t.outer_start = other + (t.outer_start - from);
  t.stream_start = other;
}

void idle_track(std::uint8_t track) { track_set.tracks[track].position = IDLE_STREAM; }
