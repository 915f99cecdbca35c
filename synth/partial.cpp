#include "synth/partial.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "synth/envelope_times.h"

namespace synth {

namespace {

constexpr int CENTRE_KEY = 60;
constexpr float C4_HZ = 261.6256f;
constexpr float DB_PER_OCTAVE_OF_GAIN = 6.0206f;

// Filter, envelope and pitch values are worked out once a control block;
// the TVA's gain is ramped across it.
constexpr std::uint32_t CONTROL_FRAMES = Partial::CONTROL_FRAMES;

// The keyfollow table: pitch uses all 17 values, the TVF the first 15.
// The two stretched values track slightly more than an octave an octave.
constexpr float KEYFOLLOW[17] = {-1.0f,  -0.5f, -0.25f, 0.0f,  0.125f, 0.25f, 0.375f, 0.5f,  0.625f,
                                 0.75f,  0.875f, 1.0f,  1.25f, 1.5f,   2.0f,  1.002f, 1.004f};

int byte(std::span<const std::uint8_t, PARTIAL_SIZE> block, std::size_t offset, int max) {
  return std::min<int>(block[offset], max);
}

// Levels (the TVA's level and its envelope's) are on a logarithmic scale:
// attenuation in dB = 60 × ((100 − level) / 100)^1.5, so 90 is 1.9 dB down,
// 50 is 21 dB down, 30 is 35 dB down; 0 is silence.
float level_db(float level) {
  const float below = std::clamp((100.0f - level) / 100.0f, 0.0f, 1.0f);
  return 60.0f * below * std::sqrt(below);
}
float db_gain(float db) { return std::exp2(-db / DB_PER_OCTAVE_OF_GAIN); }


// A bias point (0-63: keys below value + 33; 64-127: keys above
// value − 31): how many semitones `key` lies inside the biased range.
int bias_distance(int point, int key) {
  if (point < 64) return std::max(0, point + 33 - key);
  return std::max(0, key - (point - 31));
}


// The band-limited step and ramp residuals: what a step (or a change of
// slope) of the naive wave needs added around it so that the wave is as if
// low-passed by a Kaiser-windowed sinc. Each of the BLEP_PHASES + 1 rows
// holds the residual's BLEP_TAPS frames for one fractional position 0..1
// of the event.
constexpr std::size_t BLEP_TAPS = 32;
constexpr int BLEP_HALF = static_cast<int>(BLEP_TAPS / 2);
constexpr std::size_t BLEP_PHASES = 64;
struct BlepTables {
  float step[BLEP_PHASES + 1][BLEP_TAPS] = {};
  float ramp[BLEP_PHASES + 1][BLEP_TAPS] = {};
  BlepTables() {
    constexpr double CUTOFF = 0.42;  // of the sample rate
    constexpr double BETA = 8.0;     // the Kaiser window's: about 80 dB down outside the pass band
    constexpr std::size_t FINE = 4;  // integration points a table phase
    const auto bessel_i0 = [](double x) {
      double sum = 1.0, term = 1.0;
      for (int k = 1; term > 1e-12 * sum; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
      }
      return sum;
    };
    const auto kernel = [&](double x) {
      const double r = x / BLEP_HALF;
      if (r <= -1.0 || r >= 1.0) return 0.0;
      const double window = bessel_i0(BETA * std::sqrt(1.0 - r * r)) / bessel_i0(BETA);
      const double arg = std::numbers::pi * 2.0 * CUTOFF * x;
      return 2.0 * CUTOFF * (x == 0.0 ? 1.0 : std::sin(arg) / arg) * window;
    };
    // The kernel's area, to make the band-limited step end at exactly 1.
    constexpr std::size_t POINTS = BLEP_TAPS * BLEP_PHASES * FINE;
    const double dx = 1.0 / static_cast<double>(BLEP_PHASES * FINE);
    const auto x_at = [&](std::size_t i) { return -BLEP_HALF + dx * static_cast<double>(i); };
    static double kernel_at[POINTS + 1];
    double area = 0.0;
    for (std::size_t i = 0; i <= POINTS; ++i) {
      kernel_at[i] = kernel(x_at(i));
      if (i > 0) area += 0.5 * dx * (kernel_at[i - 1] + kernel_at[i]);
    }
    // One pass: the band-limited step s, the residual r = s − step and its
    // integral, the band-limited ramp's residual. At x = 0 the row that
    // ends there takes the value from the left.
    constexpr std::size_t ZERO = POINTS / 2;
    double s = 0.0, ramp_sum = 0.0, previous = 0.0;
    for (std::size_t i = 0; i <= POINTS; ++i) {
      if (i > 0) s += 0.5 * dx * (kernel_at[i - 1] + kernel_at[i]) / area;
      const double left = s - (i > ZERO ? 1.0 : 0.0);
      const double right = s - (i >= ZERO ? 1.0 : 0.0);
      if (i > 0) ramp_sum += 0.5 * dx * (previous + left);
      previous = right;
      if (i % FINE != 0) continue;
      const std::size_t k = i / FINE;
      const std::size_t row = k / BLEP_PHASES;
      const std::size_t phase = k % BLEP_PHASES;
      if (row < BLEP_TAPS) {
        step[phase][row] = static_cast<float>(s - (row >= BLEP_TAPS / 2 ? 1.0 : 0.0));
        ramp[phase][row] = static_cast<float>(ramp_sum);
      }
      if (phase == 0 && row > 0) {
        step[BLEP_PHASES][row - 1] = static_cast<float>(s - (row - 1 >= BLEP_TAPS / 2 ? 1.0 : 0.0));
        ramp[BLEP_PHASES][row - 1] = static_cast<float>(ramp_sum);
      }
    }
  }
};
// Built when the program loads (well under a millisecond), so that no
// note has to wait for them on the rendering thread.
const BlepTables BLEP_TABLES;

}  // namespace

void Partial::Envelope::enter(int next) {
  stage = next;
  position = 0;
  from = level;
  holding = false;
  const auto s = static_cast<std::size_t>(next);
  slope = length[s] == 0 ? 0.0f : (target[s] - from) / static_cast<float>(length[s]);
}

void Partial::Envelope::advance(std::uint32_t frames, bool no_sustain) {
  while (!done) {
    if (holding) {
      if (!no_sustain) return;
      enter(segments - 1);
      continue;
    }
    const auto s = static_cast<std::size_t>(stage);
    const std::uint32_t left = length[s] - position;
    if (left > frames) {
      position += frames;
      level = from + slope * static_cast<float>(position);
      return;
    }
    frames -= left;
    level = target[s];
    if (stage == segments - 1) {
      done = true;
    } else if (stage == segments - 2) {
      enter(segments - 1);
      holding = true;
    } else {
      enter(stage + 1);
    }
  }
}

void Partial::Envelope::release() {
  if (done || (stage == segments - 1 && !holding)) return;  // already released
  enter(segments - 1);
}

void Partial::start(std::span<const std::uint8_t, PARTIAL_SIZE> block, const PartialNote& note) {
  *this = Partial{};
  active_ = true;
  no_sustain_ = note.no_sustain;
  sample_rate_ = static_cast<float>(std::max(note.sample_rate, 1));
  frame_seconds_ = 1.0f / sample_rate_;
  a4_hz_ = note.master_tune_hz;
  const int key = note.key;
  const int velocity = std::clamp(note.velocity, 1, 127);
  const float key_offset = static_cast<float>(key - CENTRE_KEY);
  const float softness = static_cast<float>(127 - velocity) / 126.0f;  // 0 at 127, 1 at 1

  // Wave generator.
  sawtooth_ = byte(block, PARTIAL_WG_WAVE, 1) == 1;
  const float pw_velocity = static_cast<float>(byte(block, PARTIAL_WG_PW_VELOCITY, 14) - 7) * 5.0f *
                            static_cast<float>(velocity - 64) / 63.0f;
  const float pulse_width = std::clamp(static_cast<float>(byte(block, PARTIAL_WG_PULSE_WIDTH, 100)) + pw_velocity, 0.0f, 100.0f);
  const float narrowing = 1.0f - 0.96f * pulse_width / 100.0f;
  width_ = sawtooth_ ? narrowing : 0.5f * narrowing;
  base_semitones_ = KEYFOLLOW[byte(block, PARTIAL_WG_KEYFOLLOW, 16)] * key_offset +
                    static_cast<float>(byte(block, PARTIAL_WG_COARSE, 96) - 36) +
                    static_cast<float>(byte(block, PARTIAL_WG_FINE, 100) - 50) / 100.0f +
                    static_cast<float>(note.key_shift) + static_cast<float>(note.fine_tune_cents) / 100.0f;
  bend_semitones_ = byte(block, PARTIAL_WG_BENDER, 1) == 1 ? static_cast<float>(note.bender_range) : 0.0f;

  // Pitch envelope: the offset is (level − 50) × 2^(depth − 10) semitones;
  // a soft note loses up to three quarters of it by the velocity sensitivity.
  const int penv_depth = byte(block, PARTIAL_PENV_DEPTH, 10);
  penv_semitones_per_step_ = penv_depth == 0 ? 0.0f : std::exp2(static_cast<float>(penv_depth - 10));
  penv_semitones_per_step_ *= 1.0f - static_cast<float>(byte(block, PARTIAL_PENV_VELOCITY, 3)) * softness / 4.0f;
  const float penv_time = time_keyfollow(byte(block, PARTIAL_PENV_TIME_KEYFOLLOW, 4), key);
  pitch_env_.segments = 4;
  pitch_env_.level = static_cast<float>(byte(block, PARTIAL_PENV_LEVEL0, 100));
  for (std::size_t i = 0; i < 4; ++i) {
    pitch_env_.target[i] = static_cast<float>(byte(block, PARTIAL_PENV_LEVEL0 + 1 + i, 100));
    pitch_env_.length[i] = static_cast<std::uint32_t>(segment_seconds(byte(block, PARTIAL_PENV_TIME1 + i, 100)) * penv_time * sample_rate_);
  }
  pitch_env_.enter(0);

  // LFO: 6 Hz at rate 60, doubling every 20 steps; 0.6 cent a step of
  // depth, and as much again a step of modulation sensitivity at CC 1 127.
  lfo_hz_ = 6.0f * std::exp2(static_cast<float>(byte(block, PARTIAL_LFO_RATE, 100) - 60) / 20.0f);
  lfo_cents_ = 0.6f * static_cast<float>(byte(block, PARTIAL_LFO_DEPTH, 100));
  lfo_cents_per_modulation_ = 0.6f * static_cast<float>(byte(block, PARTIAL_LFO_MODULATION, 100));

  // TVF: cutoff byte 40 is C4, 10 steps to the octave; the keyfollow and
  // the bias move it in the same steps; the envelope adds up to 60 steps.
  constexpr float STEPS_PER_SEMITONE = 10.0f / 12.0f;
  const int tvf_bias = bias_distance(byte(block, PARTIAL_TVF_BIAS_POINT, 127), key);
  cutoff_steps_ = static_cast<float>(byte(block, PARTIAL_TVF_CUTOFF, 100)) +
                  KEYFOLLOW[byte(block, PARTIAL_TVF_KEYFOLLOW, 14)] * key_offset * STEPS_PER_SEMITONE +
                  static_cast<float>((byte(block, PARTIAL_TVF_BIAS_LEVEL, 14) - 7) * tvf_bias) / 7.0f * STEPS_PER_SEMITONE;
  tvf_env_steps_ = 0.6f * static_cast<float>(byte(block, PARTIAL_TVF_ENV_DEPTH, 100)) *
                   (1.0f - static_cast<float>(byte(block, PARTIAL_TVF_ENV_VELOCITY, 100)) / 100.0f * softness) *
                   std::exp2(static_cast<float>(byte(block, PARTIAL_TVF_ENV_DEPTH_KEYFOLLOW, 4)) * key_offset / 96.0f);
  const int resonance = byte(block, PARTIAL_TVF_RESONANCE, 30);
  damping_ = std::numbers::sqrt2_v<float> * std::exp2(-static_cast<float>(resonance) / 7.5f);
  const float tvf_time = time_keyfollow(byte(block, PARTIAL_TVF_ENV_TIME_KEYFOLLOW, 4), key);
  tvf_env_.segments = 5;
  for (std::size_t i = 0; i < 5; ++i) {
    tvf_env_.target[i] = i < 4 ? static_cast<float>(byte(block, PARTIAL_TVF_LEVEL1 + i, 100)) : 0.0f;
    tvf_env_.length[i] = static_cast<std::uint32_t>(segment_seconds(byte(block, PARTIAL_TVF_TIME1 + i, 100)) * tvf_time * sample_rate_);
  }
  tvf_env_.enter(0);

  // TVA: the level, the velocity (up to 36 dB from velocity 127 to 1 at
  // sensitivity 100; below 50 the other way round), the two biases (up to
  // 1 dB a semitone at bias level 0) and a little for the resonance.
  const int level = byte(block, PARTIAL_TVA_LEVEL, 100);
  const float sensitivity = static_cast<float>(byte(block, PARTIAL_TVA_VELOCITY, 100) - 50) / 50.0f;
  const float velocity_db =
      sensitivity >= 0.0f ? sensitivity * 36.0f * softness : -sensitivity * 36.0f * (1.0f - softness);
  const float bias_db =
      static_cast<float>((12 - byte(block, PARTIAL_TVA_BIAS_LEVEL1, 12)) * bias_distance(byte(block, PARTIAL_TVA_BIAS_POINT1, 127), key) +
                         (12 - byte(block, PARTIAL_TVA_BIAS_LEVEL2, 12)) * bias_distance(byte(block, PARTIAL_TVA_BIAS_POINT2, 127), key)) /
      12.0f;
  const float resonance_db = static_cast<float>(resonance) / 5.0f;
  static_gain_ = level == 0 ? 0.0f : db_gain(level_db(static_cast<float>(level)) + velocity_db + bias_db + resonance_db);
  const float tva_key_time = time_keyfollow(byte(block, PARTIAL_TVA_TIME_KEYFOLLOW, 4), key);
  const float tva_attack_time =
      std::exp2(-static_cast<float>(byte(block, PARTIAL_TVA_TIME_VELOCITY, 4) * (velocity - 64)) / 128.0f);
  tva_env_.segments = 5;
  for (std::size_t i = 0; i < 5; ++i) {
    tva_env_.target[i] = i < 4 ? static_cast<float>(byte(block, PARTIAL_TVA_LEVEL1 + i, 100)) : 0.0f;
    const float follow = i == 0 ? tva_attack_time : i < 4 ? tva_key_time : 1.0f;
    tva_env_.length[i] = static_cast<std::uint32_t>(segment_seconds(byte(block, PARTIAL_TVA_TIME1 + i, 100)) * follow * sample_rate_);
  }
  tva_env_.enter(0);
}

void Partial::release() {
  if (no_sustain_) return;
  pitch_env_.release();
  tvf_env_.release();
  tva_env_.release();
}

void Partial::stop() { active_ = false; }

bool Partial::active() const { return active_; }

void Partial::set_bend(float amount) { bend_ = std::clamp(amount, -1.0f, 1.0f); }

void Partial::set_modulation(int value) { modulation_ = static_cast<float>(std::clamp(value, 0, 127)) / 127.0f; }

void Partial::start_pcm(std::span<const std::uint8_t, PARTIAL_SIZE> block, const PartialNote& note,
                        const PcmWave& wave) {
  start(block, note);
  pcm_ = true;
  wave_ = &wave;
  output_rate_ = note.sample_rate;
}

void Partial::render(float* out, std::size_t frames) {
  Partial* const self = this;
  render_partials(&self, &out, 1, frames);
}

namespace {

// Eight partials side by side: one lane each of GCC's vector types, which
// the compiler turns into whatever the processor has (AVX2 where the
// kernel is cloned for it, SSE2 anywhere).
constexpr int LANES = 8;
using Floats = float __attribute__((vector_size(4 * LANES)));
using Ints = std::int32_t __attribute__((vector_size(4 * LANES)));
using Mask = Ints;  // -1 where true, 0 where false

// The phase's scale: a period is 2^28, so that a phase plus nine
// increments (each under half a period) stays below 2^31.
constexpr std::int32_t PERIOD = 1 << 28;
constexpr float PERIOD_F = static_cast<float>(PERIOD);
// The naive wave comes out this many frames after it was generated, in
// the middle of the residuals of its steps.
constexpr std::size_t LATENCY = BLEP_TAPS / 2;

// Every function that takes or returns a vector is always inlined into the
// cloned kernel: compiled on its own without AVX it would take them in
// another way than the AVX2 clone passes them (GCC's -Wpsabi note).
#define LANE_INLINE inline __attribute__((always_inline))

LANE_INLINE Floats splat(float v) { return Floats{} + v; }
LANE_INLINE Floats vmin(Floats a, Floats b) { return a < b ? a : b; }
LANE_INLINE Floats vmax(Floats a, Floats b) { return a > b ? a : b; }
LANE_INLINE Floats vclamp(Floats x, Floats lo, Floats hi) { return vmin(vmax(x, lo), hi); }
LANE_INLINE Floats vabs(Floats x) { return x < 0.0f ? -x : x; }
LANE_INLINE Floats to_floats(Ints x) { return __builtin_convertvector(x, Floats); }
LANE_INLINE Ints to_ints(Floats x) { return __builtin_convertvector(x, Ints); }  // toward zero
LANE_INLINE Floats vfloor(Floats x) {
  const Floats t = to_floats(to_ints(x));
  return x < t ? t - 1.0f : t;
}
LANE_INLINE Floats select(Mask m, Floats a, Floats b) { return m ? a : b; }
LANE_INLINE Ints select(Mask m, Ints a, Ints b) { return m ? a : b; }

// Eight floats from memory, and back.
LANE_INLINE Floats load_floats(const float* from) {
  Floats v;
  __builtin_memcpy(&v, from, sizeof v);
  return v;
}
LANE_INLINE void store_floats(float* to, Floats v) { __builtin_memcpy(to, &v, sizeof v); }

// 2^x for |x| < 120, within 2e-7 of it: 2^round(x) from the exponent bits
// times a Taylor polynomial for the rest (|f| ≤ 0.5).
LANE_INLINE Floats vexp2(Floats x) {
  x = vclamp(x, splat(-120.0f), splat(120.0f));
  const Floats n = vfloor(x + 0.5f);
  const Floats f = x - n;
  Floats p = 1.3333558e-3f + f * 1.5403530e-4f;
  p = 9.6181291e-3f + f * p;
  p = 5.5504109e-2f + f * p;
  p = 0.24022651f + f * p;
  p = 0.69314718f + f * p;
  p = 1.0f + f * p;
  const Ints bits = (to_ints(n) + 127) << 23;
  return p * __builtin_bit_cast(Floats, bits);
}

// √x for x ≥ 0: the reciprocal square root's bit trick refined by two
// Newton steps (within 5e-6 of it), times x.
LANE_INLINE Floats vsqrt(Floats x) {
  const Ints bits = 0x5f3759df - (__builtin_bit_cast(Ints, x) >> 1);
  Floats r = __builtin_bit_cast(Floats, bits);
  for (int i = 0; i < 2; ++i) r = r * (1.5f - 0.5f * x * r * r);
  return x > 0.0f ? x * r : splat(0.0f);
}

const float GAIN_AT_LEVEL_ONE = db_gain(level_db(1.0f));

// The envelope level's gain on the TVA's logarithmic scale (level_db),
// going to silence in a straight line below level 1.
LANE_INLINE Floats level_gain(Floats level) {
  const Floats below = vclamp((100.0f - level) * 0.01f, splat(0.0f), splat(1.0f));
  const Floats db = 60.0f * below * vsqrt(below);
  const Floats gain = vexp2(db * (-1.0f / DB_PER_OCTAVE_OF_GAIN));
  return level < 1.0f ? vmax(level, splat(0.0f)) * GAIN_AT_LEVEL_ONE : gain;
}

// The LFO's sine of `phase` (0..1 of a turn), by a corrected parabola:
// within 0.001 of it, and cheap.
LANE_INLINE Floats lfo_sine(Floats phase) {
  const Floats u = 1.0f - 2.0f * phase;  // sin(2π phase) = sin(π u), u in (-1, 1]
  const Floats y = 4.0f * u * (1.0f - vabs(u));
  return 0.225f * (y * vabs(y) - y) + y;
}

// Eight vectors of eight as their transpose: v[i][j] becomes v[j][i].
LANE_INLINE void transpose(Floats* v) {
  static_assert(LANES == 8);
  Floats t[8];
  for (int i = 0; i < 8; i += 2) {
    t[i] = __builtin_shufflevector(v[i], v[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
    t[i + 1] = __builtin_shufflevector(v[i], v[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
  }
  Floats u[8];
  for (int i = 0; i < 8; i += 4) {
    for (int k = 0; k < 2; ++k) {
      u[i + 2 * k] = __builtin_shufflevector(t[i + k], t[i + k + 2], 0, 1, 8, 9, 4, 5, 12, 13);
      u[i + 2 * k + 1] = __builtin_shufflevector(t[i + k], t[i + k + 2], 2, 3, 10, 11, 6, 7, 14, 15);
    }
  }
  for (int i = 0; i < 4; ++i) {
    v[i] = __builtin_shufflevector(u[i], u[i + 4], 0, 1, 2, 3, 8, 9, 10, 11);
    v[i + 4] = __builtin_shufflevector(u[i], u[i + 4], 4, 5, 6, 7, 12, 13, 14, 15);
  }
}

// For lanes whose phase passes `target` within a run from `phase` by
// `inc` a frame (`per` its reciprocal): the frame of the run in which it
// does, and where in that frame ((0..1] of it after the frame before).
LANE_INLINE void crossing(Ints phase, Ints inc, Floats per, Ints target, Ints& frame, Floats& at) {
  const Floats q = vclamp(to_floats(target - phase) * per, splat(0.0f), splat(16.0f));
  Ints k = to_ints(q);  // frames to the target, by the reciprocal, then made exact
  k = select(to_floats(k) < q, k + 1, k);
  k = select(k < 1, Ints{} + 1, select(k > 8, Ints{} + 8, k));
  k = select(phase + k * inc < target, k + 1, k);
  k = select((k > 1) & (phase + (k - 1) * inc >= target), k - 1, k);
  const Ints previous = phase + (k - 1) * inc;
  frame = k - 1;
  at = vclamp(to_floats(target - previous) * per, splat(0.0f), splat(1.0f));
}

// A bit a lane where `m` is true, lane 0 the lowest.
LANE_INLINE int mask_bits(Mask m) {
  static_assert(LANES == 8);
  Ints b = m & Ints{1, 2, 4, 8, 16, 32, 64, 128};
  b |= __builtin_shufflevector(b, b, 4, 5, 6, 7, 0, 1, 2, 3);
  b |= __builtin_shufflevector(b, b, 2, 3, 0, 1, 6, 7, 4, 5);
  b |= __builtin_shufflevector(b, b, 1, 0, 3, 2, 5, 4, 7, 6);
  return b[0];
}

LANE_INLINE Ints vmin(Ints a, Ints b) { return a < b ? a : b; }

// The least of the lanes.
LANE_INLINE std::int32_t least_lane(Ints v) {
  v = vmin(v, __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3));
  v = vmin(v, __builtin_shufflevector(v, v, 2, 3, 0, 1, 6, 7, 4, 5));
  v = vmin(v, __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6));
  return v[0];
}

}  // namespace

// The state of up to eight partials while they are rendered side by side:
// copied from them before a render and back after. The Partials keep what
// changes rarely (the envelopes' segments, the player); the lanes what
// every frame or control block needs.
struct PartialLanes {
  struct Envelopes {
    Floats level, from, slope;
    Ints position, length;  // in the running segment
    Mask holding, done;
  };
  Partial* partial[LANES] = {};
  int count = 0;
  // The wave generator.
  Ints phase, increment, width_phase;
  Mask has_width, sawtooth, pcm, no_sustain, alive, ending;
  int fresh = 0, pcm_lanes = 0;  // a bit a lane: yet to set in, PCM
  Floats pcm_in[CONTROL_FRAMES];  // the PCM lanes' waves for a run (0 in the others)
  // The naive wave, its mean taken off: slope × t + high_dc below the
  // width, low_dc above (0 in lanes that do not oscillate); dc is the
  // mean, high the level below the width before the slope.
  Floats slope, dc, high, high_dc, low_dc;
  // Frames a load renders at most.
  static constexpr std::size_t SPAN = 512;
  // The residuals still to come out, a row a lane, from the frame LATENCY
  // before the first of this span on; and the naive wave's last LATENCY
  // frames, by frame modulo LATENCY.
  alignas(32) float residual[LANES][SPAN + Partial::LIVE + 2 * CONTROL_FRAMES];
  Floats naive[LATENCY];
  // Pitch and LFO.
  Floats base_semitones, penv_semitones_per_step, lfo_phase, lfo_step, lfo_cents, a4_hz, frame_seconds,
      rate_limit, width;
  // The TVF and TVA.
  Floats cutoff_steps, tvf_env_steps, damping, m11, m12, m21, m22, b1, b2, ic1, ic2;
  Floats static_gain, gain, gain_step;
  Envelopes env[3];  // pitch, TVF, TVA
  Mask moved[3];     // the envelopes whose level the last advance moved
  // Lanes whose pitch, filter and gain are to be worked out whatever
  // moved: all, after a load (bend and modulation may have changed).
  Mask dirty;
  Floats target_gain;  // the TVA's gain at the end of the control block
  Ints control_left, delay;

  static Partial::Envelope& envelope(Partial& p, int e) {
    return e == 0 ? p.pitch_env_ : e == 1 ? p.tvf_env_ : p.tva_env_;
  }
  static std::int32_t flag(bool b) { return b ? -1 : 0; }

  LANE_INLINE void load(Partial* const* partials, std::size_t n) {
    // Lanes left over stay silent, with harmless values.
    if (n < LANES) {
      *this = PartialLanes{};
    } else {
      for (Floats& frame : naive) frame = Floats{};
      for (Floats& frame : pcm_in) frame = Floats{};
      fresh = pcm_lanes = 0;
    }
    count = static_cast<int>(n);
    dirty = ~Mask{};
    for (int l = 0; l < count; ++l) {
      Partial& p = *partials[l];
      partial[l] = &p;
      phase[l] = p.phase_;
      increment[l] = p.increment_;
      width_phase[l] = p.width_phase_;
      has_width[l] = flag(p.width_phase_ < PERIOD);
      sawtooth[l] = flag(p.sawtooth_);
      pcm[l] = flag(p.pcm_);
      alive[l] = flag(p.active_ && p.delay_ == 0);
      ending[l] = flag(p.ending_);
      no_sustain[l] = flag(p.no_sustain_);
      if (p.fresh_ && !p.pcm_) fresh |= 1 << l;
      if (p.pcm_) pcm_lanes |= 1 << l;
      slope[l] = p.slope_;
      dc[l] = p.dc_;
      high[l] = p.sawtooth_ ? -1.0f : 1.0f;
      const bool oscillates = p.active_ && p.delay_ == 0 && !p.pcm_;
      high_dc[l] = oscillates ? high[l] - p.dc_ : 0.0f;
      low_dc[l] = oscillates ? -1.0f - p.dc_ : 0.0f;
      std::copy_n(p.pending_, Partial::LIVE, residual[l]);
      // The rest is cleared a run ahead of the residuals added to it.
      std::fill_n(residual[l] + Partial::LIVE, CONTROL_FRAMES, 0.0f);
      base_semitones[l] = p.base_semitones_ + p.bend_ * p.bend_semitones_;
      penv_semitones_per_step[l] = p.penv_semitones_per_step_;
      lfo_phase[l] = p.lfo_phase_;
      lfo_step[l] = p.lfo_hz_ * static_cast<float>(CONTROL_FRAMES) * p.frame_seconds_;
      lfo_cents[l] = p.lfo_cents_ + p.lfo_cents_per_modulation_ * p.modulation_;
      a4_hz[l] = p.a4_hz_;
      frame_seconds[l] = p.frame_seconds_;
      rate_limit[l] = 0.45f * p.sample_rate_;
      width[l] = p.width_;
      cutoff_steps[l] = p.cutoff_steps_;
      tvf_env_steps[l] = p.tvf_env_steps_;
      damping[l] = p.damping_;
      m11[l] = p.m11_, m12[l] = p.m12_, m21[l] = p.m21_, m22[l] = p.m22_, b1[l] = p.b1_, b2[l] = p.b2_;
      ic1[l] = p.ic1_, ic2[l] = p.ic2_;
      static_gain[l] = p.static_gain_;
      gain[l] = p.gain_;
      gain_step[l] = p.gain_step_;
      for (int e = 0; e < 3; ++e) load_envelope(e, l);
      control_left[l] = static_cast<std::int32_t>(p.control_left_);
      delay[l] = p.active_ ? static_cast<std::int32_t>(p.delay_) : 0;
    }
  }

  LANE_INLINE void load_envelope(int e, int l) {
    const Partial::Envelope& v = envelope(*partial[l], e);
    Envelopes& x = env[e];
    x.level[l] = v.level;
    x.from[l] = v.from;
    x.slope[l] = v.slope;
    x.position[l] = static_cast<std::int32_t>(v.position);
    x.length[l] = v.done ? 0 : static_cast<std::int32_t>(v.length[v.stage]);
    x.holding[l] = flag(v.holding);
    x.done[l] = flag(v.done);
  }

  LANE_INLINE void store(std::size_t frames) {
    for (int l = 0; l < count; ++l) {
      Partial& p = *partial[l];
      if (!p.active_) continue;
      if (p.delay_ > 0) {
        p.delay_ -= std::min<std::uint32_t>(p.delay_, static_cast<std::uint32_t>(frames));
        if (alive[l] == 0) continue;  // still waiting
      }
      p.active_ = alive[l] != 0;
      p.ending_ = ending[l] != 0;
      p.fresh_ = ((fresh >> l) & 1) != 0;
      p.phase_ = phase[l];
      p.increment_ = increment[l];
      p.width_phase_ = width_phase[l];
      p.slope_ = slope[l];
      p.dc_ = dc[l];
      for (std::size_t j = 0; j < Partial::LIVE; ++j) {
        p.pending_[j] = residual[l][frames + j] + (j < LATENCY ? naive[(frames + j) % LATENCY][l] : 0.0f);
      }
      p.lfo_phase_ = lfo_phase[l];
      p.m11_ = m11[l], p.m12_ = m12[l], p.m21_ = m21[l], p.m22_ = m22[l], p.b1_ = b1[l], p.b2_ = b2[l];
      p.ic1_ = ic1[l], p.ic2_ = ic2[l];
      p.gain_ = gain[l];
      p.gain_step_ = gain_step[l];
      for (int e = 0; e < 3; ++e) {
        Partial::Envelope& v = envelope(p, e);
        v.level = env[e].level[l];
        v.position = static_cast<std::uint32_t>(env[e].position[l]);
      }
      p.control_left_ = static_cast<std::uint32_t>(control_left[l]);
    }
  }

  // Adds to lane `l` the band-limited residual of a step of `step` and a
  // change of slope of `ramp` a frame that happened `at` (0..1] of a frame
  // after the frame before `frame` of this span.
  LANE_INLINE void add_residual(int l, std::size_t frame, float at, float step, float ramp) {
    const float u = (1.0f - at) * static_cast<float>(BLEP_PHASES);
    const auto i = std::min(static_cast<std::size_t>(u), BLEP_PHASES - 1);
    const float fraction = u - static_cast<float>(i);
    const float* const s0 = BLEP_TABLES.step[i];
    const float* const s1 = BLEP_TABLES.step[i + 1];
    const float* const r0 = BLEP_TABLES.ramp[i];
    const float* const r1 = BLEP_TABLES.ramp[i + 1];
    static_assert(BLEP_TAPS == Partial::LIVE && LATENCY == BLEP_TAPS / 2);
    float* const to = residual[l] + frame;
    for (std::size_t j = 0; j < BLEP_TAPS; j += LANES) {
      Floats r = step * (load_floats(s0 + j) + fraction * (load_floats(s1 + j) - load_floats(s0 + j)));
      if (ramp != 0.0f) r += ramp * (load_floats(r0 + j) + fraction * (load_floats(r1 + j) - load_floats(r0 + j)));
      store_floats(to + j, load_floats(to + j) + r);
    }
  }

  // The steps and kinks lane `l` passes in the next `frames` frames from
  // `frame` of this span: their residuals.
  LANE_INLINE void add_events(int l, std::size_t frame, std::int32_t frames) {
    std::int32_t at_phase = phase[l];
    const std::int32_t inc = increment[l], w = width_phase[l];
    const bool widths = has_width[l] != 0, saw = sawtooth[l] != 0, kinks = saw && widths;
    const float per_phase = 1.0f / static_cast<float>(inc);
    const float ramp = slope[l] * static_cast<float>(inc) / PERIOD_F;  // the saw's rise a frame
    // The wrap at the end of the period, in the frame that starts at `previous`.
    const auto wrap = [&](std::size_t at_frame, std::int32_t previous) {
      const float at = std::clamp(static_cast<float>(PERIOD - previous) * per_phase, 0.0f, 1.0f);
      at_phase -= PERIOD;
      if (!saw) add_residual(l, at_frame, at, 2.0f, 0.0f);
      else if (kinks) add_residual(l, at_frame, at, 0.0f, ramp);
      else add_residual(l, at_frame, at, -2.0f, 0.0f);
    };
    // From one step or kink to the next: no phase plus eight increments
    // overflows.
    for (std::int32_t left = frames; left > 0;) {
      const bool to_width = widths && at_phase < w;
      const std::int32_t target = to_width ? w : PERIOD;
      if (at_phase + left * inc < target) return;
      // The frame in which the phase reaches the target: the nearest by
      // the reciprocal, then made exact.
      auto m = static_cast<std::int32_t>(std::ceil(static_cast<float>(target - at_phase) * per_phase));
      m = std::clamp(m, 1, left);
      while (m > 1 && at_phase + (m - 1) * inc >= target) --m;
      while (at_phase + m * inc < target) ++m;
      const std::int32_t previous = at_phase + (m - 1) * inc;
      const std::size_t at_frame = frame + static_cast<std::size_t>(frames - left + m - 1);
      at_phase = previous + inc;
      left -= m;
      if (!to_width) {
        wrap(at_frame, previous);
        continue;
      }
      const float at = std::clamp(static_cast<float>(w - previous) * per_phase, 0.0f, 1.0f);
      add_residual(l, at_frame, at, -2.0f, kinks ? -ramp : 0.0f);
      // A sawtooth's ramp can end in the frame its period does.
      if (at_phase >= PERIOD) wrap(at_frame, previous);
    }
  }

  // The envelopes of the lanes in `due` by a control block: in a straight
  // line within a segment all together, across a segment's end (and
  // through held sustain with no sustain) one by one.
  LANE_INLINE void advance_envelopes(Mask due) {
    // Held (the key down) or ended envelopes stay as they are: most of a
    // note's time, all three together.
    Mask still = ~Mask{};
    for (const Envelopes& x : env) still &= (x.holding & ~no_sustain) | x.done;
    if (mask_bits(due & ~still) == 0) {
      for (Mask& m : moved) m = Mask{};
      return;
    }
    Mask turning[3];
    for (int e = 0; e < 3; ++e) {
      Envelopes& x = env[e];
      const Ints frames = Ints{} + static_cast<std::int32_t>(CONTROL_FRAMES);
      const Mask running = due & ~x.done;
      const Mask straight = running & ~x.holding & (x.length - x.position > frames);
      x.position = select(straight, x.position + frames, x.position);
      x.level = select(straight, x.from + x.slope * to_floats(x.position), x.level);
      turning[e] = running & ~straight & (~x.holding | no_sustain);
      moved[e] = straight | turning[e];
    }
    if (mask_bits(turning[0] | turning[1] | turning[2]) == 0) return;
    for (int e = 0; e < 3; ++e) {
      const int turns = mask_bits(turning[e]);
      for (int l = 0; turns != 0 && l < count; ++l) {
        if (((turns >> l) & 1) == 0) continue;
        Partial::Envelope& v = envelope(*partial[l], e);
        v.level = env[e].level[l];
        v.position = static_cast<std::uint32_t>(env[e].position[l]);
        v.advance(CONTROL_FRAMES, partial[l]->no_sustain_);
        load_envelope(e, l);
      }
    }
  }

  // `to` becomes `value` in the lanes of `due`, or in all with `All`.
  template <bool All, typename V>
  static LANE_INLINE void put(V& to, V value, Mask due) {
    to = All ? value : select(due, value, to);
  }

  // Works out pitch, filter and gain for the next control block of the
  // lanes in `due`; with `All` the lanes not in `due` are of no account
  // (ended, or none), and take the values as well.
  template <bool All>
  LANE_INLINE void update_control(Mask due) {
    advance_envelopes(due);

    Floats lfo = lfo_phase + lfo_step;
    lfo -= vfloor(lfo);
    put<All>(lfo_phase, lfo, due);
    // What no input of moved is not worked out again (for all lanes at
    // once, or for none).
    const Mask pitch_moves = due & (dirty | moved[0] | (lfo_cents != 0.0f));
    const Mask filter_moves = due & (dirty | moved[1]);
    const Mask gain_moves = due & (dirty | moved[2]);
    dirty &= ~due;
    if (mask_bits(pitch_moves) != 0) update_pitch<All>(due, lfo);
    if (mask_bits(filter_moves) != 0) update_filter<All>(due);
    if (mask_bits(gain_moves) != 0) {
      const Envelopes& tva = env[2];
      const Mask ran_out = tva.done | (tva.holding & (tva.level <= 0.0f));
      put<All>(target_gain, select(ran_out, splat(0.0f), static_gain * level_gain(tva.level)), due);
      ending |= due & ran_out;
    }
    put<All>(gain_step, (target_gain - gain) * (1.0f / static_cast<float>(CONTROL_FRAMES)), due);
    put<All>(control_left, Ints{} + static_cast<std::int32_t>(CONTROL_FRAMES), due);
  }

  // The oscillator's increment and wave for the next control block.
  template <bool All>
  LANE_INLINE void update_pitch(Mask due, Floats lfo) {
    const Floats semitones = base_semitones + (env[0].level - 50.0f) * penv_semitones_per_step +
                             lfo_cents * lfo_sine(lfo) * 0.01f;
    const Floats hz = a4_hz * vexp2((semitones - 9.0f) * (1.0f / 12.0f));
    const Floats cycles = vmin(hz * frame_seconds, splat(0.45f));  // of a period a frame
    put<All>(increment, to_ints(cycles * PERIOD_F), due);
    // Keep both parts of the pulse at least two frames long, so that no
    // step is passed over.
    const Floats least = 2.0f * cycles;
    const Floats saw_width = vclamp(width, vmin(least, splat(1.0f)), splat(1.0f));
    const Floats square_width = vclamp(width, vmin(least, splat(0.5f)), vmax(1.0f - least, splat(0.5f)));
    const Floats w = select(sawtooth, saw_width, square_width);
    const Mask narrower = w < 1.0f;
    put<All>(has_width, narrower, due);
    put<All>(width_phase, select(narrower, to_ints(w * PERIOD_F), Ints{} + PERIOD), due);
    const Floats mean = select(sawtooth, w - 1.0f, 2.0f * w - 1.0f);
    put<All>(dc, mean, due);
    put<All>(slope, select(sawtooth, 2.0f / w, splat(0.0f)), due);
    put<All>(high_dc, select(pcm, splat(0.0f), high - mean), due);
    put<All>(low_dc, select(pcm, splat(0.0f), -1.0f - mean), due);
  }

  // The filter's coefficients for the next control block.
  template <bool All>
  LANE_INLINE void update_filter(Mask due) {
    const Floats steps = cutoff_steps + tvf_env_steps * env[1].level * 0.01f;
    const Floats cutoff_hz = vclamp(C4_HZ * vexp2((steps - 40.0f) * 0.1f), splat(10.0f), rate_limit);
    // The trapezoidal integrators' gain tan(π f / rate), by its [5/4] Padé
    // approximant: within 3e-5 of it up to 0.45 of the sample rate.
    const Floats x = std::numbers::pi_v<float> * cutoff_hz * frame_seconds;
    const Floats x2 = x * x;
    const Floats num = x * (945.0f - 105.0f * x2 + x2 * x2);
    const Floats den = 945.0f - 420.0f * x2 + 15.0f * x2 * x2;
    // The filter as a state-space step: both integrators' next states from
    // their present ones and the input, with no chain of dependent steps
    // longer than two. With g = num / den: a1 = 1 / (1 + g (g + damping)),
    // a2 = g a1, a3 = g a2, by one division.
    const Floats r = 1.0f / (den * den + num * (num + damping * den));
    const Floats a1 = den * den * r;
    const Floats a2 = num * den * r;
    const Floats a3 = num * num * r;
    put<All>(m11, 2.0f * a1 - 1.0f, due);
    put<All>(m12, -2.0f * a2, due);
    put<All>(m21, 2.0f * a2, due);
    put<All>(m22, 1.0f - 2.0f * a3, due);
    put<All>(b1, 2.0f * a2, due);
    put<All>(b2, 2.0f * a3, due);
  }

  // The PCM lanes in `due`, at their new pitch; then `frames` of every
  // PCM lane into `out`.
  LANE_INLINE void play_pcm(Mask due, std::int32_t frames, Floats* out) {
    for (int l = 0; l < count; ++l) {
      if (pcm[l] == 0 || alive[l] == 0) continue;
      Partial& p = *partial[l];
      if (due[l] != 0) {
        // The oscillator's frequency as a key of equal temperament at 440 Hz.
        const double hz = static_cast<double>(increment[l]) / PERIOD * static_cast<double>(p.sample_rate_);
        const float key = hz > 0.0 ? static_cast<float>(69.0 + 12.0 * std::log2(hz / 440.0)) : 0.0f;
        if (p.wave_ != nullptr) {
          p.player_.start(*p.wave_, key, p.output_rate_);
          p.wave_ = nullptr;
        } else {
          p.player_.set_pitch(key);
        }
      }
      float samples[CONTROL_FRAMES];
      p.player_.render(samples, static_cast<std::size_t>(frames));
      for (std::int32_t n = 0; n < frames; ++n) out[n][l] = samples[n];
    }
  }

  // Renders `frames` (at most SPAN) of `lanes` partials into `outs`.
  void render(Partial* const* partials, float* const* outs, std::size_t lanes, std::size_t frames);
};

// The rendering of a group of lanes, built for AVX2 and FMA as well as for
// any x86-64; the loader picks the one the processor runs.
#if defined(__x86_64__)
__attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
void PartialLanes::render(Partial* const* partials, float* const* outs, std::size_t lanes, std::size_t frames) {
  load(partials, lanes);
  std::size_t done = 0;
  while (done < frames) {
    // The frames until any lane's control block ends or a waiting lane
    // starts: all lanes run alike through them.
    const Mask waiting = delay > 0;
    if (mask_bits(alive | waiting) == 0) break;
    const Mask due = alive & (control_left == 0);
    const int due_lanes = mask_bits(due);
    if (due_lanes != 0) {
      if (mask_bits(due | (~alive & ~waiting)) == (1 << LANES) - 1) {
        update_control<true>(due);
      } else {
        update_control<false>(due);
      }
    }
    const Ints eight = Ints{} + static_cast<std::int32_t>(CONTROL_FRAMES);
    const std::int32_t run = std::min(least_lane(select(alive, control_left, select(waiting, delay, eight))),
                                      static_cast<std::int32_t>(std::min<std::size_t>(frames - done, CONTROL_FRAMES)));
    const int starting = due_lanes & fresh;
    if (starting != 0) {
      for (int l = 0; l < count; ++l) {
        // The wave sets in from silence at phase 0, a frame before the
        // first: a step like any other.
        if (((starting >> l) & 1) != 0) add_residual(l, done, 0.0f, high_dc[l], 0.0f);
      }
      fresh &= ~due_lanes;
    }
    if (pcm_lanes != 0) play_pcm(due, run, pcm_in);

    // Residuals of this run reach up to LIVE + run - 1 frames on.
    for (int l = 0; l < count; ++l) store_floats(residual[l] + done + Partial::LIVE + CONTROL_FRAMES, Floats{});
    // Lanes that pass a step or a kink in this run get its residual first.
    const Ints inc = select(pcm | ~alive, Ints{}, increment);
    const Ints end = phase + inc * run;
    const Mask wraps = end >= PERIOD;
    const Mask narrows = has_width & (phase < width_phase) & (end >= width_phase);
    const int narrowing = mask_bits(narrows), wrapping = mask_bits(wraps);
    int events = narrowing | wrapping;
    if (events != 0) {
      // Where in the run each lane passes its width and the end of its
      // period, all together; a lane that passes either twice (a high
      // pitch) is followed frame by frame.
      const Floats per = 1.0f / to_floats(inc);
      Ints width_frame, wrap_frame;
      Floats width_at, wrap_at;
      crossing(phase, inc, per, width_phase, width_frame, width_at);
      crossing(phase, inc, per, Ints{} + PERIOD, wrap_frame, wrap_at);
      const int twice = mask_bits((has_width & (end >= PERIOD + width_phase)) | (end >= 2 * PERIOD));
      const Floats ramp = slope * to_floats(inc) * (1.0f / PERIOD_F);  // a sawtooth's rise a frame
      const Mask kinks = sawtooth & has_width;
      const Floats width_ramp = select(kinks, -ramp, splat(0.0f));
      const Floats wrap_step = select(sawtooth, select(kinks, splat(0.0f), splat(-2.0f)), splat(2.0f));
      const Floats wrap_ramp = select(kinks, ramp, splat(0.0f));
      while (events != 0) {
        const int l = __builtin_ctz(static_cast<unsigned>(events));
        events &= events - 1;
        if (((twice >> l) & 1) != 0) {
          add_events(l, done, run);
          continue;
        }
        if (((narrowing >> l) & 1) != 0) {
          add_residual(l, done + static_cast<std::size_t>(width_frame[l]), width_at[l], -2.0f, width_ramp[l]);
        }
        if (((wrapping >> l) & 1) != 0) {
          add_residual(l, done + static_cast<std::size_t>(wrap_frame[l]), wrap_at[l], wrap_step[l], wrap_ramp[l]);
        }
      }
    }

    // The residuals that come out in this run, lane by lane turned into
    // frame by frame; the naive wave of LATENCY frames ago added to them.
    Floats x[CONTROL_FRAMES];
    for (int l = 0; l < LANES; ++l) __builtin_memcpy(&x[l], residual[l] + done, sizeof x[l]);
    transpose(x);
    // Then the filter and the TVA.
    Floats y[CONTROL_FRAMES];
    // Lanes that do not oscillate keep their phase, and their filter and
    // gain stay as they are (silent); ended lanes are of no account. All
    // in locals, so that the compiler keeps them in registers; the gain
    // at half, for the filter's output is the mean of two states.
    Ints ph = phase;
    Floats s1 = ic1, s2 = ic2, half_gain = 0.5f * gain;
    const Floats half_step = 0.5f * gain_step, k11 = m11, k12 = m12, k21 = m21, k22 = m22, k1 = b1, k2 = b2;
    const Floats rise = slope, above = low_dc, below = high_dc;
    const Ints width_at = width_phase;
    const bool pcm_here = pcm_lanes != 0;
    Floats* const delay_line = naive;
    for (std::int32_t n = 0; n < run; ++n) {
      ph += inc;
      const Ints at_phase = ph & (PERIOD - 1);
      const Floats t = to_floats(at_phase) * (1.0f / PERIOD_F);
      const Floats wave = select(at_phase < width_at, rise * t + below, above);
      Floats& delayed = delay_line[(done + static_cast<std::size_t>(n)) % LATENCY];
      const Floats in = x[n] + delayed;
      delayed = wave;
      // The input's terms first: the states' own chain is then two steps.
      const Floats next1 = (k1 * in + k11 * s1) + k12 * s2;
      const Floats next2 = (k2 * in + k22 * s2) + k21 * s1;
      half_gain += half_step;
      const Floats sum = s2 + next2;
      y[n] = (pcm_here ? select(pcm, 2.0f * pcm_in[n], sum) : sum) * half_gain;
      s1 = next1;
      s2 = next2;
    }
    phase = ph & (PERIOD - 1);
    ic1 = s1;
    ic2 = s2;
    gain = 2.0f * half_gain;
    if (run == static_cast<std::int32_t>(CONTROL_FRAMES)) {
      // Eight frames of eight lanes (silent where a lane does not sound):
      // turned round into eight frames a lane.
      for (Floats& frame : y) frame = select(alive, frame, Floats{});
      transpose(y);
      for (int l = 0; l < count; ++l) store_floats(outs[l] + done, y[l]);
    } else {
      for (int l = 0; l < count; ++l) {
        float* const o = outs[l] + done;
        for (std::int32_t n = 0; n < run; ++n) o[n] = alive[l] != 0 ? y[n][l] : 0.0f;
      }
    }

    const Ints runs = Ints{} + run;
    control_left = select(alive, control_left - runs, control_left);
    Mask ended = alive & ending & (control_left == 0);
    for (int l = 0; pcm_lanes != 0 && l < count; ++l) {
      if (pcm[l] != 0 && alive[l] != 0 && partial[l]->player_.done()) ended[l] = -1;
    }
    alive &= ~ended;
    // Waiting lanes start when their delay is over.
    delay = select(waiting, delay - runs, delay);
    alive |= waiting & (delay == 0);
    done += static_cast<std::size_t>(run);
  }
  for (int l = 0; l < count; ++l) std::fill(outs[l] + done, outs[l] + frames, 0.0f);
  store(frames);
}

void render_partials(Partial* const* partials, float* const* outs, std::size_t count, std::size_t frames) {
  PartialLanes lanes;
  float* span_outs[LANES];
  for (std::size_t first = 0; first < count; first += LANES) {
    const std::size_t n = std::min<std::size_t>(LANES, count - first);
    for (std::size_t done = 0; done < frames; done += PartialLanes::SPAN) {
      for (std::size_t l = 0; l < n; ++l) span_outs[l] = outs[first + l] + done;
      lanes.render(partials + first, span_outs, n, std::min(PartialLanes::SPAN, frames - done));
    }
  }
}

PairStructure pair_structure(int value) {
  // upper PCM, lower PCM, ring, upper mixed, lower mixed, split
  constexpr PairStructure STRUCTURES[13] = {
      {false, false, false, true, true, false},   // 1: S + S
      {false, false, true, true, false, false},   // 2: S + ring
      {true, false, false, true, true, false},    // 3: P + S
      {true, false, true, true, false, false},    // 4: P + ring
      {false, true, true, true, false, false},    // 5: S + ring (lower P)
      {true, true, false, true, true, false},     // 6: P + P
      {true, true, true, true, false, false},     // 7: P + ring (lower P)
      {false, false, false, true, true, true},    // 8: S | S, stereo
      {true, true, false, true, true, true},      // 9: P | P, stereo
      {false, false, true, false, false, false},  // 10: ring S × S
      {true, false, true, false, false, false},   // 11: ring P × S
      {false, true, true, false, false, false},   // 12: ring S × P
      {true, true, true, false, false, false},    // 13: ring P × P
  };
  return STRUCTURES[std::clamp(value, 0, 12)];
}

namespace {

// combine_pair's work: `Replace` overwrites `left` and `right`, else adds.
template <bool Replace>
inline __attribute__((always_inline)) void combine(const PairStructure& s, const float* upper, const float* lower, float* left, float* right,
             std::size_t frames) {
  const auto put = [](float* to, std::size_t i, float v) { to[i] = Replace ? v : to[i] + v; };
  if (s.split) {
    for (std::size_t i = 0; i < frames; ++i) {
      put(left, i, upper != nullptr ? upper[i] : 0.0f);
      put(right, i, lower != nullptr ? lower[i] : 0.0f);
    }
    return;
  }
  const float centre = std::numbers::sqrt2_v<float> / 2.0f;
  const float* const u = upper != nullptr && s.upper_mixed ? upper : nullptr;
  const float* const l = lower != nullptr && s.lower_mixed ? lower : nullptr;
  const bool ring = upper != nullptr && lower != nullptr && s.ring;
  if (u != nullptr && l == nullptr && !ring) {
    // One partial alone: the commonest case, on its own.
    for (std::size_t i = 0; i < frames; ++i) {
      const float m = centre * u[i];
      put(left, i, m);
      put(right, i, m);
    }
    return;
  }
  for (std::size_t i = 0; i < frames; ++i) {
    const float m = centre * ((u != nullptr ? u[i] : 0.0f) + (l != nullptr ? l[i] : 0.0f) +
                              (ring ? upper[i] * lower[i] : 0.0f));
    put(left, i, m);
    put(right, i, m);
  }
}

// mix_pair's work, with or without a send.
template <bool Send>
inline __attribute__((always_inline)) void mix(const PairStructure& s, const float* upper, const float* lower,
                                                float gain_left, float gain_right, float* left, float* right,
                                                float* send, std::size_t frames) {
  if (s.split) {
    for (std::size_t i = 0; i < frames; ++i) {
      const float l = gain_left * (upper != nullptr ? upper[i] : 0.0f);
      const float r = gain_right * (lower != nullptr ? lower[i] : 0.0f);
      left[i] += l;
      right[i] += r;
      if constexpr (Send) send[i] += 0.5f * (l + r);
    }
    return;
  }
  const float centre = std::numbers::sqrt2_v<float> / 2.0f;
  const float to_left = centre * gain_left, to_right = centre * gain_right;
  const float to_send = 0.5f * (to_left + to_right);
  const float* const u = upper != nullptr && s.upper_mixed ? upper : nullptr;
  const float* const l = lower != nullptr && s.lower_mixed ? lower : nullptr;
  const bool ring = upper != nullptr && lower != nullptr && s.ring;
  if (u != nullptr && l == nullptr && !ring) {
    // One partial alone: the commonest case, on its own.
    for (std::size_t i = 0; i < frames; ++i) {
      left[i] += to_left * u[i];
      right[i] += to_right * u[i];
      if constexpr (Send) send[i] += to_send * u[i];
    }
    return;
  }
  for (std::size_t i = 0; i < frames; ++i) {
    const float m = (u != nullptr ? u[i] : 0.0f) + (l != nullptr ? l[i] : 0.0f) + (ring ? upper[i] * lower[i] : 0.0f);
    left[i] += to_left * m;
    right[i] += to_right * m;
    if constexpr (Send) send[i] += to_send * m;
  }
}

}  // namespace

#if defined(__x86_64__)
__attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
void combine_pair(const PairStructure& s, const float* upper, const float* lower, float* left, float* right,
                  std::size_t frames, bool replace) {
  if (replace) {
    combine<true>(s, upper, lower, left, right, frames);
  } else if (upper != nullptr || lower != nullptr) {
    combine<false>(s, upper, lower, left, right, frames);
  }
}

#if defined(__x86_64__)
__attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
void mix_pair(const PairStructure& s, const float* upper, const float* lower, float gain_left, float gain_right,
              float* left, float* right, float* send, std::size_t frames) {
  if (upper == nullptr && lower == nullptr) return;
  if (send != nullptr) {
    mix<true>(s, upper, lower, gain_left, gain_right, left, right, send, frames);
  } else {
    mix<false>(s, upper, lower, gain_left, gain_right, left, right, send, frames);
  }
}

void render_pair(const PairStructure& s, Partial* upper, Partial* lower, float* left, float* right,
                 std::size_t frames) {
  if (upper == nullptr && lower == nullptr) return;
  constexpr std::size_t CHUNK = 128;
  float u[CHUNK];
  float l[CHUNK];
  Partial* pair[2] = {};
  float* outs[2] = {};
  std::size_t count = 0;
  if (upper != nullptr) pair[count] = upper, outs[count++] = u;
  if (lower != nullptr) pair[count] = lower, outs[count++] = l;
  for (std::size_t done = 0; done < frames;) {
    const std::size_t n = std::min(CHUNK, frames - done);
    render_partials(pair, outs, count, n);
    combine_pair(s, upper != nullptr ? u : nullptr, lower != nullptr ? l : nullptr, left + done, right + done, n);
    done += n;
  }
}

}  // namespace synth
