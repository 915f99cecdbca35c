#include "synth/partial.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace synth {

namespace {

constexpr int CENTRE_KEY = 60;
constexpr float C4_HZ = 261.6256f;
constexpr float DB_PER_OCTAVE_OF_GAIN = 6.0206f;

// Filter, envelope and pitch values are worked out once a control block;
// the TVA's gain is ramped across it.
constexpr std::uint32_t CONTROL_FRAMES = 8;

// The keyfollow table: pitch uses all 17 values, the TVF the first 15.
// The two stretched values track slightly more than an octave an octave.
constexpr float KEYFOLLOW[17] = {-1.0f,  -0.5f, -0.25f, 0.0f,  0.125f, 0.25f, 0.375f, 0.5f,  0.625f,
                                 0.75f,  0.875f, 1.0f,  1.25f, 1.5f,   2.0f,  1.002f, 1.004f};

int byte(std::span<const std::uint8_t, PARTIAL_SIZE> block, std::size_t offset, int max) {
  return std::min<int>(block[offset], max);
}

// Segment times: 0 is immediate; from 10 up each step of 10 lasts about
// 2.4 times as long (doubling every 8 steps), from 10 ms at 10 to 20 s at
// 100, interpolated on a logarithmic scale; below 10 the doubling goes on
// down towards 4 ms.
float segment_seconds(int time) {
  constexpr float AT_TENS[11] = {0.0f, 0.010f, 0.025f, 0.055f, 0.13f, 0.3f, 0.7f, 1.7f, 4.0f, 10.0f, 20.0f};
  if (time <= 0) return 0.0f;
  if (time < 10) return 0.010f * std::exp2(static_cast<float>(time - 10) / 8.0f);
  const int tens = std::min(time / 10, 9);
  const float fraction = static_cast<float>(time - tens * 10) / 10.0f;
  return AT_TENS[tens] * std::pow(AT_TENS[tens + 1] / AT_TENS[tens], fraction);
}

// How much a time keyfollow (0..4) shortens times at `key`: at 4 an
// octave above C4 halves them, an octave below doubles them.
float time_keyfollow(int keyfollow, int key) {
  return std::exp2(-static_cast<float>(keyfollow * (key - CENTRE_KEY)) / 48.0f);
}

// Levels (the TVA's level and its envelope's) are on a logarithmic scale:
// attenuation in dB = 60 × ((100 − level) / 100)^1.5, so 90 is 1.9 dB down,
// 50 is 21 dB down, 30 is 35 dB down; 0 is silence.
float level_db(float level) {
  const float below = std::clamp((100.0f - level) / 100.0f, 0.0f, 1.0f);
  return 60.0f * below * std::sqrt(below);
}
float db_gain(float db) { return std::exp2(-db / DB_PER_OCTAVE_OF_GAIN); }

// The envelope level's gain, by a table of whole levels interpolated.
struct LevelGains {
  std::array<float, 102> gain{};
  LevelGains() {
    for (std::size_t i = 1; i <= 100; ++i) gain[i] = db_gain(level_db(static_cast<float>(i)));
    gain[101] = gain[100];
  }
  float operator()(float level) const {
    const float at = std::clamp(level, 0.0f, 100.0f);
    const auto i = static_cast<std::size_t>(at);
    const float fraction = at - static_cast<float>(i);
    return gain[i] + fraction * (gain[i + 1] - gain[i]);
  }
};
const LevelGains LEVEL_GAINS;

// A bias point (0-63: keys below value + 33; 64-127: keys above
// value − 31): how many semitones `key` lies inside the biased range.
int bias_distance(int point, int key) {
  if (point < 64) return std::max(0, point + 33 - key);
  return std::max(0, key - (point - 31));
}

// The LFO's sine of `phase` (0..1 of a turn), by a corrected parabola:
// within 0.001 of it, and cheap.
float lfo_sine(float phase) {
  const float u = 1.0f - 2.0f * phase;  // sin(2π phase) = sin(π u), u in (-1, 1]
  const float y = 4.0f * u * (1.0f - std::fabs(u));
  return 0.225f * (y * std::fabs(y) - y) + y;
}

// The band-limited step and ramp residuals: what a step (or a change of
// slope) of the naive wave needs added around it so that the wave is as if
// low-passed by a Kaiser-windowed sinc. Each of the BLEP_TAPS rows holds
// one frame's residual for fractional positions 0..1 of the event.
constexpr std::size_t BLEP_TAPS = 32;
constexpr int BLEP_HALF = static_cast<int>(BLEP_TAPS / 2);
constexpr std::size_t BLEP_PHASES = 64;
struct BlepTables {
  float step[BLEP_TAPS][BLEP_PHASES + 1] = {};
  float ramp[BLEP_TAPS][BLEP_PHASES + 1] = {};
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
        step[row][phase] = static_cast<float>(s - (row >= BLEP_TAPS / 2 ? 1.0 : 0.0));
        ramp[row][phase] = static_cast<float>(ramp_sum);
      }
      if (phase == 0 && row > 0) {
        step[row - 1][BLEP_PHASES] = static_cast<float>(s - (row - 1 >= BLEP_TAPS / 2 ? 1.0 : 0.0));
        ramp[row - 1][BLEP_PHASES] = static_cast<float>(ramp_sum);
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

void Partial::update_control() {
  constexpr std::uint32_t frames = CONTROL_FRAMES;
  pitch_env_.advance(frames, no_sustain_);
  tvf_env_.advance(frames, no_sustain_);
  tva_env_.advance(frames, no_sustain_);

  lfo_phase_ += lfo_hz_ * static_cast<float>(frames) * frame_seconds_;
  lfo_phase_ -= std::floor(lfo_phase_);
  const float lfo_cents = (lfo_cents_ + lfo_cents_per_modulation_ * modulation_) * lfo_sine(lfo_phase_);
  const float semitones = base_semitones_ + (pitch_env_.level - 50.0f) * penv_semitones_per_step_ +
                          lfo_cents / 100.0f + bend_ * bend_semitones_;
  const float hz = a4_hz_ * std::exp2((semitones - 9.0f) * (1.0f / 12.0f));
  increment_ = std::min(static_cast<double>(hz * frame_seconds_), 0.45);
  // Keep both parts of the pulse at least two frames long, so that no
  // step is passed over.
  const float least = 2.0f * static_cast<float>(increment_);
  width_block_ = sawtooth_ ? std::clamp(width_, std::min(least, 1.0f), 1.0f)
                           : std::clamp(width_, std::min(least, 0.5f), std::max(1.0f - least, 0.5f));
  dc_ = sawtooth_ ? -(1.0f - width_block_) : 2.0f * width_block_ - 1.0f;

  const float steps = cutoff_steps_ + tvf_env_steps_ * tvf_env_.level / 100.0f;
  const float cutoff_hz = std::clamp(C4_HZ * std::exp2((steps - 40.0f) * 0.1f), 10.0f, 0.45f * sample_rate_);
  // The trapezoidal integrators' gain tan(π f / rate), by its [5/4] Padé
  // approximant: within 3e-5 of it up to 0.45 of the sample rate.
  const float x = std::numbers::pi_v<float> * cutoff_hz * frame_seconds_;
  const float x2 = x * x;
  const float g = x * (945.0f - 105.0f * x2 + x2 * x2) / (945.0f - 420.0f * x2 + 15.0f * x2 * x2);
  // The filter as a state-space step: both integrators' next states from
  // their present ones and the input, with no chain of dependent steps
  // longer than two.
  const float a1 = 1.0f / (1.0f + g * (g + damping_));
  const float a2 = g * a1;
  const float a3 = g * a2;
  m11_ = 2.0f * a1 - 1.0f;
  m12_ = -2.0f * a2;
  m21_ = 2.0f * a2;
  m22_ = 1.0f - 2.0f * a3;
  b1_ = 2.0f * a2;
  b2_ = 2.0f * a3;

  const bool ran_out = tva_env_.done || (tva_env_.holding && tva_env_.level <= 0.0f);
  const float target = ran_out ? 0.0f : static_gain_ * LEVEL_GAINS(tva_env_.level);
  gain_step_ = (target - gain_) * (1.0f / static_cast<float>(CONTROL_FRAMES));
  if (ran_out) ending_ = true;
}

void Partial::add_residual(bool ramp, float at, float amount) {
  const auto& residual = ramp ? BLEP_TABLES.ramp : BLEP_TABLES.step;
  const float u = (1.0f - at) * static_cast<float>(BLEP_PHASES);
  const auto i = std::min(static_cast<std::size_t>(u), BLEP_PHASES - 1);
  const float fraction = u - static_cast<float>(i);
  std::uint32_t m = frame_ - static_cast<std::uint32_t>(BLEP_HALF);
  for (std::size_t j = 0; j < BLEP_TAPS; ++j, ++m) {
    const float r = residual[j][i] + fraction * (residual[j][i + 1] - residual[j][i]);
    pending_[m % PENDING] += amount * r;
  }
}

void Partial::start_pcm(std::span<const std::uint8_t, PARTIAL_SIZE> block, const PartialNote& note,
                        const PcmWave& wave) {
  start(block, note);
  pcm_ = true;
  update_control();
  control_left_ = CONTROL_FRAMES;
  player_.start(wave, pitch_keys(), note.sample_rate);
}

float Partial::pitch_keys() const {
  // The oscillator's frequency as a key of equal temperament at 440 Hz.
  const double hz = increment_ * static_cast<double>(sample_rate_);
  return hz > 0.0 ? static_cast<float>(69.0 + 12.0 * std::log2(hz / 440.0)) : 0.0f;
}

void Partial::render_pcm(float* out, std::size_t frames) {
  std::size_t done = 0;
  while (done < frames && active_) {
    if (control_left_ == 0) {
      update_control();
      control_left_ = CONTROL_FRAMES;
      player_.set_pitch(pitch_keys());
    }
    const auto block = static_cast<std::uint32_t>(std::min<std::size_t>(control_left_, frames - done));
    float* const o = out + done;
    player_.render(o, block);
    // No filter: the TVA alone.
    float gain = gain_;
    const float step = gain_step_;
    for (std::uint32_t n = 0; n < block; ++n) {
      gain += step;
      o[n] *= gain;
    }
    gain_ = gain;
    done += block;
    control_left_ -= block;
    if ((control_left_ == 0 && ending_) || player_.done()) active_ = false;
  }
  std::fill(out + done, out + frames, 0.0f);
}

void Partial::render(float* out, std::size_t frames) {
  static_assert(PENDING >= BLEP_TAPS && (PENDING & (PENDING - 1)) == 0);
  if (pcm_) {
    render_pcm(out, frames);
    return;
  }
  std::size_t done = 0;
  while (done < frames && active_) {
    // Control blocks run on across calls, so that the sound does not
    // depend on how the caller cuts it up.
    if (control_left_ == 0) {
      update_control();
      control_left_ = CONTROL_FRAMES;
    }
    const auto block = static_cast<std::uint32_t>(std::min<std::size_t>(control_left_, frames - done));
    const double width = width_block_;
    const float slope = sawtooth_ ? 2.0f / width_block_ : 0.0f;
    const bool kinks = sawtooth_ && width_block_ < 1.0f;
    const auto increment = static_cast<float>(increment_);
    const float narrow = width_block_, dc = dc_;
    // The oscillator for the block, then the filter and the gain.
    float x[CONTROL_FRAMES];
    // The wave sets in from silence at phase 0, a frame before the first:
    // a step like any other.
    if (frame_ == 0) add_residual(false, 0.0f, (sawtooth_ ? -1.0f : 1.0f) - dc);
    for (std::uint32_t n = 0; n < block; ++n) {
      const double previous = phase_;
      phase_ += increment_;
      if (previous < width && phase_ >= width && width < 1.0) [[unlikely]] {
        const auto at = static_cast<float>((width - previous) / increment_);
        add_residual(false, at, -2.0f);
        if (kinks) add_residual(true, at, -slope * increment);
      }
      if (phase_ >= 1.0) [[unlikely]] {
        const auto at = static_cast<float>((1.0 - previous) / increment_);
        phase_ -= 1.0;
        if (!sawtooth_) add_residual(false, at, 2.0f);
        else if (kinks) add_residual(true, at, slope * increment);
        else add_residual(false, at, -2.0f);
      }
      const auto t = static_cast<float>(phase_);
      const float naive = t < narrow ? (sawtooth_ ? slope * t - 1.0f : 1.0f) : -1.0f;
      pending_[frame_ % PENDING] += naive - dc;
      const std::uint32_t ready = (frame_ - static_cast<std::uint32_t>(BLEP_HALF)) % PENDING;
      x[n] = pending_[ready];
      pending_[ready] = 0.0f;
      ++frame_;
    }
    float* const o = out + done;
    // Locals: `out` might alias any float member.
    float ic1 = ic1_, ic2 = ic2_, gain = gain_;
    const float m11 = m11_, m12 = m12_, m21 = m21_, m22 = m22_, b1 = b1_, b2 = b2_, step = gain_step_;
    for (std::uint32_t n = 0; n < block; ++n) {
      const float next1 = m11 * ic1 + m12 * ic2 + b1 * x[n];
      const float next2 = m21 * ic1 + m22 * ic2 + b2 * x[n];
      gain += step;
      o[n] = 0.5f * (ic2 + next2) * gain;
      ic1 = next1;
      ic2 = next2;
    }
    ic1_ = ic1, ic2_ = ic2, gain_ = gain;
    done += block;
    control_left_ -= block;
    if (control_left_ == 0 && ending_) active_ = false;
  }
  std::fill(out + done, out + frames, 0.0f);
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

void render_pair(const PairStructure& s, Partial* upper, Partial* lower, float* left, float* right,
                 std::size_t frames) {
  if (upper == nullptr && lower == nullptr) return;
  constexpr std::size_t CHUNK = 128;
  const float centre = std::numbers::sqrt2_v<float> / 2.0f;
  float u[CHUNK];
  float l[CHUNK];
  for (std::size_t done = 0; done < frames;) {
    const std::size_t n = std::min(CHUNK, frames - done);
    if (upper != nullptr) upper->render(u, n); else std::fill(u, u + n, 0.0f);
    if (lower != nullptr) lower->render(l, n); else std::fill(l, l + n, 0.0f);
    float* const lo = left + done;
    float* const ro = right + done;
    if (s.split) {
      for (std::size_t i = 0; i < n; ++i) lo[i] += u[i], ro[i] += l[i];
    } else {
      const float mu = s.upper_mixed ? 1.0f : 0.0f;
      const float ml = s.lower_mixed ? 1.0f : 0.0f;
      const float mr = s.ring ? 1.0f : 0.0f;
      for (std::size_t i = 0; i < n; ++i) {
        const float m = centre * (mu * u[i] + ml * l[i] + mr * u[i] * l[i]);
        lo[i] += m;
        ro[i] += m;
      }
    }
    done += n;
  }
}

}  // namespace synth
