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
//
// The scales this partial gives the bytes:
// - Pitch: kf × (key − 60) + (coarse − 36) + (fine − 50) cents + key shift
//   + fine tune, from C4 at the master tune; the pitch envelope adds
//   (level − 50) × 2^(depth − 10) semitones (depth 0: none), the LFO 0.6
//   cent a step of depth (6 Hz at rate 60, doubling every 20 steps) and as
//   much again a step of modulation sensitivity at CC 1 = 127.
// - Wave: PolyBLEP's idea with a longer kernel: each step (and each change
//   of slope) of the naive wave gets a tabulated band-limited residual of
//   32 frames (a Kaiser-windowed sinc at 0.42 of the sample rate), so
//   aliases stay 60 dB down even at C7. The oscillator's output comes 16
//   frames (0.5 ms at 32 kHz) after start(). Pulse width 0 is a 50% square
//   or a plain sawtooth; 100 narrows the pulse (or the saw's ramp) to 4%.
// - TVF: a 12 dB/octave state-variable low-pass (trapezoidal, stable at any
//   setting). Cutoff 40 is C4 (261.6 Hz) and every 10 steps an octave;
//   keyfollow and bias move it around key 60; the envelope adds up to 60
//   steps (6 octaves) at depth 100. Resonance 0..30 is Q 0.71..11 and
//   costs up to 6 dB of level (a peak on the fundamental can still lift a
//   partial to about 7 times full scale).
// - TVA: levels are on a logarithmic scale, 60 × ((100 − level)/100)^1.5
//   dB down (90: 1.9 dB, 50: 21 dB, 30: 35 dB, 0: silent); velocity at
//   sensitivity 100 spans 36 dB; a bias at level 0 takes 1 dB a semitone.
// - Envelope times: 0 immediate, 10: 10 ms, 40: 0.13 s, 60: 0.7 s,
//   100: 20 s (about doubling every 8 steps); a time keyfollow of 4 halves
//   them an octave above C4 (doubles an octave below); a velocity time
//   follow of 4 makes velocity 127's attack a quarter as long.
// Filter, pitch and envelopes are worked out every 8 frames; the TVA's
// gain is ramped between. Partials are rendered eight side by side
// (render_partials), each its own lane of the processor's vectors.

#include <cstddef>
#include <cstdint>
#include <span>

#include "synth/module_memory.h"
#include "synth/pcm_player.h"
#include "synth/pcm_source.h"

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
  // Frames a control block: filter, pitch and envelopes are worked out
  // once a block.
  static constexpr std::uint32_t CONTROL_FRAMES = 8;

  // Starts sounding `block` (a partial block of a timbre record) for
  // `note`, from silence, with no bend and no modulation: the caller then
  // gives the part's current bend and modulation.
  void start(std::span<const std::uint8_t, PARTIAL_SIZE> block, const PartialNote& note);
  // The same for a PCM partial: `wave` (which must outlive the partial's
  // sound) at the partial's pitch, through the TVA alone, as the module
  // sounds PCM partials; a one-shot wave ends the partial with it.
  void start_pcm(std::span<const std::uint8_t, PARTIAL_SIZE> block, const PartialNote& note, const PcmWave& wave);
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

  // Holds the partial silent for `frames` before it starts (from the
  // next render on): the engine starts every partial on its grid of
  // control blocks, so that all of them can be rendered side by side.
  void delay(std::uint32_t frames) { delay_ = frames; }

  // Renders `frames` mono samples (full scale ±1.0 for a partial at level
  // 100 and velocity 127 with no attenuation) into `out`, overwriting it.
  void render(float* out, std::size_t frames);

 private:
  friend void render_partials(Partial* const* partials, float* const* outs, std::size_t count, std::size_t frames);
  friend struct PartialLanes;

  // One envelope: a start level, then up to five segments, each a length
  // in frames and a target level (0..100 as the bytes give them), run as
  // straight lines. After the last but one the envelope holds its level
  // while the key is down (unless no sustain); the last is the release.
  struct Envelope {
    float level = 0.0f;
    float from = 0.0f;
    float slope = 0.0f;  // level a frame in this segment
    float target[5] = {};
    std::uint32_t length[5] = {};
    std::uint32_t position = 0;
    int segments = 0;  // attack segments and the release
    int stage = 0;     // the segment running; == segments - 1 holds before the release; segments: done
    bool holding = false;
    bool done = false;
    // Advances by `frames`, running through held sustain when `no_sustain`.
    void advance(std::uint32_t frames, bool no_sustain);
    // To the release segment from wherever the level is.
    void release();
    // To segment `next` from the present level.
    void enter(int next);
  };

  // The wave generator. The oscillator runs 16 frames ahead of its output:
  // each step and kink of the naive wave adds its band-limited residual to
  // the 32 frames around it. Between renders `pending_` holds those 32
  // frames, from the one to come out next on.
  static constexpr std::size_t LIVE = 32;
  bool active_ = false;
  bool ending_ = false;        // the TVA ran out: silent after this control block
  bool sawtooth_ = false;
  bool no_sustain_ = false;
  bool fresh_ = true;          // nothing generated yet: the wave sets in from silence
  std::uint32_t delay_ = 0;    // silent frames before it starts
  // The phase and its increment in 2^28 parts of a period, the width as a
  // phase (2^28 for a plain sawtooth: no step inside the period).
  std::int32_t phase_ = 0;
  std::int32_t increment_ = 0;
  std::int32_t width_phase_ = 0;
  float width_ = 0.5f;         // square: the high part of the period; sawtooth: the ramp's part
  float slope_ = 0.0f;         // the sawtooth's rise a period, 2 / its width (0 for the square)
  float dc_ = 0.0f;            // the naive wave's mean, taken off
  float pending_[LIVE] = {};
  std::uint32_t control_left_ = 0;  // frames left in this control block

  // Pitch, in semitones from C4 apart from the envelope, LFO and bend.
  float sample_rate_ = 32'000.0f;
  float frame_seconds_ = 1.0f / 32'000.0f;
  float base_semitones_ = 0.0f;
  float a4_hz_ = 440.0f;
  float penv_semitones_per_step_ = 0.0f;  // of the pitch envelope's level away from 50
  float lfo_phase_ = 0.0f;                // 0..1
  float lfo_hz_ = 0.0f;
  float lfo_cents_ = 0.0f;                // the fixed depth
  float lfo_cents_per_modulation_ = 0.0f; // added by CC 1, per step of 127
  float modulation_ = 0.0f;
  float bend_semitones_ = 0.0f;           // at full bend; 0 with the bender switch off
  float bend_ = 0.0f;

  // The TVF: a state-variable low-pass (trapezoidal integrators), its
  // cutoff in steps of the cutoff byte (10 to the octave) at C4, run as a
  // 2x2 state-space step.
  float cutoff_steps_ = 0.0f;     // cutoff, keyfollow and bias
  float tvf_env_steps_ = 0.0f;    // at envelope level 100
  float damping_ = 1.4142f;       // 1 / Q
  float m11_ = 0.0f, m12_ = 0.0f, m21_ = 0.0f, m22_ = 0.0f, b1_ = 0.0f, b2_ = 0.0f;
  float ic1_ = 0.0f, ic2_ = 0.0f;  // the integrators' states

  // The TVA: the level, velocity and bias attenuation as one gain, times
  // the envelope's gain; the gain is ramped across each control block.
  float static_gain_ = 0.0f;
  float gain_ = 0.0f;
  float gain_step_ = 0.0f;

  Envelope pitch_env_, tvf_env_, tva_env_;

  // A PCM partial plays its wave instead of the oscillator, unfiltered;
  // the player starts at the first control block, with its pitch.
  bool pcm_ = false;
  const PcmWave* wave_ = nullptr;
  int output_rate_ = 32'000;
  PcmPlayer player_;
};

// Renders `frames` of each of `count` partials into its own `outs[i]`,
// overwriting it, as Partial::render would, eight of them side by side
// at a time. Called from the rendering thread; no allocation.
void render_partials(Partial* const* partials, float* const* outs, std::size_t count, std::size_t frames);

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

// Renders `frames` of a pair of partials by its structure and ADDS them to
// `left` and `right`: the output the structure names (upper, lower, ring =
// upper × lower) centred, at 1/√2 on each side (equal power), or for the
// stereo structures the upper partial alone on the left and the lower on
// the right at full gain. A partial muted by the mute byte, or a PCM
// partial with no wave to play, is null (and so is its ring product).
// Called from the rendering thread; no allocation.
void render_pair(const PairStructure& s, Partial* upper, Partial* lower, float* left, float* right,
                 std::size_t frames);
// The same for a pair already rendered: `upper` and `lower` are their
// `frames` samples, or null where the partial is not there; with
// `replace` it overwrites `left` and `right` instead of adding.
void combine_pair(const PairStructure& s, const float* upper, const float* lower, float* left, float* right,
                  std::size_t frames, bool replace = false);
// The same, added into the mix at once: the pair's left and right times
// `gain_left` and `gain_right`, and where `send` is not null, the mono sum
// of the two (half of each) into it.
void mix_pair(const PairStructure& s, const float* upper, const float* lower, float gain_left, float gain_right,
              float* left, float* right, float* send, std::size_t frames);

}  // namespace synth
