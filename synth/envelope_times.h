#pragma once
// How long a partial's envelopes run, from the bytes of its partial block:
// the segment times, their keyfollow, and when the TVA runs out, which is
// when the partial stops holding its place in the pool. The partials and
// the content tools' partial-use report reckon with the same figures.

#include <cstdint>
#include <span>

#include "synth/module_memory.h"

namespace synth {

// An envelope time byte (0..100) in seconds: 0 is immediate; from 10 up
// each step of 10 lasts about 2.4 times as long (doubling every 8 steps),
// from 10 ms at 10 to 20 s at 100, interpolated on a logarithmic scale;
// below 10 the doubling goes on down towards 4 ms.
float segment_seconds(int time);

// How much a time keyfollow (0..4) scales times at `key`: at 4 an octave
// above C4 halves them, an octave below doubles them.
float time_keyfollow(int keyfollow, int key);

// When a partial's TVA runs out, for a note on `key` (the key played) at
// `velocity` (1..127).
struct TvaTimes {
  double to_sustain = 0.0;  // seconds of the four segments up to the sustain level
  double release = 0.0;     // seconds of the release, from wherever it starts
  bool silent_sustain = false;  // the sustain level is 0: it runs out on reaching it, key down or not
};
TvaTimes tva_times(std::span<const std::uint8_t, PARTIAL_SIZE> block, int key, int velocity);

// When a partial started at time 0 stops sounding, in seconds: `released`
// is when its key was let go (negative: not yet); with `no_sustain` it runs
// through its sustain into the release by itself. Negative: it sounds for
// as long as the key is held and has not been let go.
double tva_end_seconds(const TvaTimes& times, bool no_sustain, double released);

}  // namespace synth
