#pragma once
// One synthetic partial of a timbre, as the module sounds it: the wave
// generator (a band-limited square or sawtooth with its pulse width, its
// pitch from the key, keyfollow, coarse and fine, the patch's key shift and
// fine tune, the master tune, the pitch envelope, the LFO and the bend),
// then the TVF (resonant low-pass with its keyfollow, bias and envelope),
// then the TVA (level, velocity, two bias points, the five-stage
// envelope). The parameters are the 58 bytes of the partial block; their
// meanings are those of the module. Every call comes from the thread that
// renders; nothing allocates.

#include <cstddef>
#include <cstdint>
#include <span>

#include "synth/module_memory.h"

namespace synth {

// What a note gives each of its partials.
struct PartialNote {
  int key = 60;                 // the key played (the key shift is applied by the partial)
  int velocity = 100;           // 1..127
  int key_shift = 0;            // the patch's key shift, in semitones (-24..+24)
  int fine_tune_cents = 0;      // the patch's fine tune (-50..+50)
  float master_tune_hz = 440.0f;  // the system area's master tune as the A4 frequency
  int bender_range = 2;         // semitones at full bend (0..24)
  bool no_sustain = false;      // the timbre's envelope mode: note-off ignored
  int sample_rate = 32'000;     // frames a second
};

class Partial {
 public:
  // Starts sounding `block` (a partial block of a timbre record) for `note`.
  void start(std::span<const std::uint8_t, PARTIAL_SIZE> block, const PartialNote& note);
  // The key was let go: the envelopes go to their release phase. Ignored
  // with no sustain.
  void release();
  // Stops at once (the pool took the partial back, all sound off).
  void stop();
  // Whether it still sounds: false once its TVA has run out, or stopped.
  bool active() const;
  // The part's bend, -1.0 .. +1.0 of the bender range; only a partial
  // whose bender switch is on follows it.
  void set_bend(float amount);
  // The part's modulation wheel (CC 1), 0..127: deepens the LFO by the
  // partial's modulation sensitivity.
  void set_modulation(int value);

  // Renders `frames` mono samples (full scale ±1.0 for a partial at level
  // 100 and velocity 127 with no attenuation) into `out`, overwriting it.
  void render(float* out, std::size_t frames);

 private:
  // The oscillator's phase, the filter's memory, the envelopes' stages:
  // plain members, so that a Partial needs no allocation.
};

// How the two partials of a pair combine, by the structure value (0..12)
// of common byte 0x0A or 0x0B.
struct PairStructure {
  bool upper_pcm = false;
  bool lower_pcm = false;
  bool ring = false;       // a ring modulator (upper × lower) is in the output
  bool upper_mixed = true; // the upper partial itself is in the output
  bool lower_mixed = true; // the lower partial itself is in the output
  bool split = false;      // upper left, lower right, not mixed (structures 8 and 9)
};
PairStructure pair_structure(int value);

// Adds the sound of a pair into `left` and `right` as its structure
// combines it; either partial may be null (muted). Centred, equal on both
// sides, except the split structures.
void render_pair(const PairStructure& s, Partial* upper, Partial* lower, float* left, float* right, std::size_t frames);

}  // namespace synth
