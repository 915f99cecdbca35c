#include "synth/reverb.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace synth {

namespace {

// The eight loop delays of room, hall and plate in milliseconds: spread
// over about an octave and of no common measure, so that their echoes do
// not pile up on one another. The hall's are the longest (the sparsest
// and largest space), the plate's the shortest (the densest).
constexpr float LINE_MS[3][8] = {
    {9.1f, 11.3f, 13.7f, 15.9f, 17.3f, 19.9f, 22.3f, 25.1f},
    {31.3f, 37.9f, 43.1f, 47.3f, 53.9f, 59.3f, 67.1f, 73.7f},
    {5.3f, 7.9f, 10.1f, 12.7f, 14.3f, 16.9f, 19.7f, 23.1f},
};
// The silence before the reverb starts: the distance to the first walls.
constexpr float PRE_DELAY_MS[3] = {3.0f, 15.0f, 0.5f};
// The all-pass diffusers of each side, left then right: different lengths
// on the two sides decorrelate them from the first reflection on.
constexpr float DIFFUSER_MS[2][4] = {{1.7f, 3.1f, 4.9f, 7.3f}, {1.9f, 2.9f, 5.3f, 6.7f}};
// The plate's diffusers are shorter: a denser smear that dies sooner.
constexpr float DIFFUSER_SCALE[3] = {1.0f, 1.0f, 0.6f};
// The diffusers' coefficient: the plate smears the most.
constexpr float DIFFUSION[3] = {0.55f, 0.60f, 0.70f};
// The decay time at HF_HZ against the one at low frequencies.
constexpr float HF_RATIO[3] = {0.45f, 0.55f, 0.85f};
constexpr float HF_HZ = 5000.0f;
// The tap delay's loop darkens each echo a little: a one-pole low-pass.
constexpr float TAP_CUTOFF_HZ = 6000.0f;

// Signs with which the lines take the two inputs (the left on the even
// lines, the right on the odd) and give the two outputs: the output
// patterns are two rows of the Hadamard matrix, so orthogonal.
constexpr float IN_SIGN[8] = {1, 1, -1, 1, 1, -1, 1, -1};
constexpr float OUT_LEFT[8] = {1, -1, -1, 1, 1, -1, -1, 1};
constexpr float OUT_RIGHT[8] = {1, -1, 1, -1, -1, 1, -1, 1};
constexpr float INV_SQRT8 = 0.35355339f;
// The wet gain of each mode at level 7; a level L gives L/7 of it.
constexpr float WET_MAX[REVERB_MODES] = {0.35f, 0.35f, 0.35f, 0.5f};

constexpr float RAMP_SECONDS = 0.02f;   // a full level change, and the fade of a new mode
constexpr float GLIDE_SECONDS = 0.01f;  // time constant of the glide toward a new time
constexpr std::size_t CHUNK = 32;       // frames between two steps of the glide

std::size_t samples(float ms, int sample_rate) {
  return std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(ms * 0.001f * static_cast<float>(sample_rate))));
}

// Tiny values decay into denormals, which are slow: they become zero.
float flush(float v) { return std::fabs(v) < 1e-20f ? 0.0f : v; }

// The coefficient d of the one-pole low-pass (1 - d) / (1 - d z^-1) whose
// gain at `omega` radians a sample is `p` (0 < p <= 1); its gain at DC is 1.
float one_pole_for_gain(float p, float omega) {
  p = std::clamp(p, 0.01f, 1.0f);
  const float c = std::cos(omega);
  const float a = 1 - p * p;
  if (a < 1e-7f) return 0;
  const float b = 1 - p * p * c;
  // (1-d)^2 = p^2 (1 - 2 d c + d^2), the root below 1.
  return (b - std::sqrt(p * p * (1 - c) * (2 - p * p * (1 + c)))) / a;
}

int clamp_to(int value, int count) { return std::clamp(value, 0, count - 1); }

}  // namespace

float Reverb::Diffuser::tick(float in, float g) {
  const float delayed = delay.front();
  const float w = flush(in + g * delayed);
  delay.push(w);
  return delayed - g * w;
}

Reverb::Reverb(int sample_rate) : sample_rate_(std::max(sample_rate, 1)) {
  // One block of storage, each delay at its longest over every mode.
  std::array<std::size_t, LINES> line_capacity{};
  std::size_t pre_capacity = 1;
  for (int m = 0; m < 3; ++m) {
    for (std::size_t i = 0; i < LINES; ++i) line_capacity[i] = std::max(line_capacity[i], samples(LINE_MS[m][i], sample_rate_));
    pre_capacity = std::max(pre_capacity, samples(PRE_DELAY_MS[m], sample_rate_));
  }
  const std::size_t tap_capacity = samples(REVERB_TAP_SPACING_MS[REVERB_TIMES - 1], sample_rate_);
  std::size_t total = 2 * pre_capacity + 2 * tap_capacity;
  for (const std::size_t c : line_capacity) total += c;
  for (const auto& side : DIFFUSER_MS)
    for (const float ms : side) total += samples(ms, sample_rate_);
  storage_.assign(total, 0.0f);

  float* next = storage_.data();
  const auto carve = [&next](Delay& d, std::size_t capacity) {
    d.buffer = next;
    d.capacity = capacity;
    d.length = capacity;
    next += capacity;
  };
  for (std::size_t i = 0; i < LINES; ++i) carve(lines_[i], line_capacity[i]);
  for (std::size_t s = 0; s < 2; ++s) {
    carve(pre_delay_[s], pre_capacity);
    carve(taps_[s], tap_capacity);
    for (std::size_t d = 0; d < DIFFUSERS; ++d) carve(diffusers_[s][d].delay, samples(DIFFUSER_MS[s][d], sample_rate_));
  }

  const float rate = static_cast<float>(sample_rate_);
  wet_step_ = WET_MAX[REVERB_TAP_DELAY] / (RAMP_SECONDS * rate);
  in_step_ = 1 / (RAMP_SECONDS * rate);
  tap_damp_ = std::exp(-2 * std::numbers::pi_v<float> * std::min(TAP_CUTOFF_HZ, rate / 4) / rate);
  restructure();
}

void Reverb::set(int mode, int time, int level) {
  mode_ = clamp_to(mode, REVERB_MODES);
  time_ = clamp_to(time, REVERB_TIMES);
  level_ = clamp_to(level, REVERB_LEVELS);
  if (idle_) {
    // Nothing sounds: the new setting applies at once.
    restructure();
  } else if (needs_restructure()) {
    wet_target_ = 0;  // process() rebuilds once the tail has faded out
  } else {
    wet_target_ = WET_MAX[mode_] * static_cast<float>(level_) / 7;
    built_time_ = time_;
    loop_targets();
  }
}

void Reverb::clear() {
  clear_state();
  restructure();
  fresh_ = true;
  in_ = 1;
}

bool Reverb::needs_restructure() const {
  return mode_ != built_mode_ || (mode_ == REVERB_TAP_DELAY && time_ != built_time_);
}

void Reverb::restructure() {
  built_mode_ = mode_;
  built_time_ = time_;
  if (mode_ == REVERB_TAP_DELAY) {
    const std::size_t spacing = samples(REVERB_TAP_SPACING_MS[time_], sample_rate_);
    for (Delay& d : taps_) d.length = std::min(spacing, d.capacity), d.pos = 0;
  } else {
    for (std::size_t i = 0; i < LINES; ++i) {
      lines_[i].length = std::min(samples(LINE_MS[mode_][i], sample_rate_), lines_[i].capacity);
      lines_[i].pos = 0;
    }
    for (Delay& d : pre_delay_) d.length = std::min(samples(PRE_DELAY_MS[mode_], sample_rate_), d.capacity), d.pos = 0;
    for (std::size_t s = 0; s < 2; ++s) {
      for (std::size_t d = 0; d < DIFFUSERS; ++d) {
        Delay& delay = diffusers_[s][d].delay;
        delay.length = std::min(samples(DIFFUSER_MS[s][d] * DIFFUSER_SCALE[mode_], sample_rate_), delay.capacity);
        delay.pos = 0;
      }
    }
    diffusion_ = DIFFUSION[mode_];
    loop_targets();
    gain_ = gain_target_;
    damp_ = damp_target_;
  }
  // The network is empty: its output starts from silence at the new level,
  // and its send fades in unless nothing was sent before.
  wet_target_ = WET_MAX[mode_] * static_cast<float>(level_) / 7;
  wet_ = wet_target_;
  in_ = fresh_ ? 1.0f : 0.0f;
}

void Reverb::loop_targets() {
  if (mode_ == REVERB_TAP_DELAY) return;
  const float rate = static_cast<float>(sample_rate_);
  const float rt60 = REVERB_RT60_SECONDS[mode_][time_];
  const float omega = 2 * std::numbers::pi_v<float> * std::min(HF_HZ, rate / 4) / rate;
  for (std::size_t i = 0; i < LINES; ++i) {
    // A pass through a line of L samples takes L / rate seconds, and the
    // sound must lose 60 dB in rt60 seconds: 10^(-3 L / (rate rt60)). The
    // low-pass takes the rest of what it must lose at 5 kHz.
    const float seconds = static_cast<float>(lines_[i].length) / rate;
    gain_target_[i] = std::pow(10.0f, -3 * seconds / rt60);
    const float hf_rt60 = rt60 * HF_RATIO[mode_];
    damp_target_[i] = one_pole_for_gain(std::pow(10.0f, -3 * seconds * (1 / hf_rt60 - 1 / rt60)), omega);
  }
}

void Reverb::clear_state() {
  std::fill(storage_.begin(), storage_.end(), 0.0f);
  lowpass_.fill(0);
  tap_lowpass_.fill(0);
  idle_ = true;
}

void Reverb::process(const float* send_left, const float* send_right, float* out_left, float* out_right,
                     std::size_t frames) {
  std::size_t done = 0;
  fresh_ = false;
  while (done < frames) {
    if (wet_ == 0 && wet_target_ == 0) {
      // Faded out: a new mode is built now, empty; level 0 rests.
      if (!idle_) clear_state();
      if (needs_restructure()) restructure();
      if (wet_target_ == 0) return;  // level 0: nothing at all
    }
    idle_ = false;
    const std::size_t n = std::min(CHUNK, frames - done);
    if (built_mode_ == REVERB_TAP_DELAY) {
      process_taps(send_left + done, send_right + done, out_left + done, out_right + done, n);
    } else {
      process_network(send_left + done, send_right + done, out_left + done, out_right + done, n);
    }
    done += n;
  }
}

void Reverb::process_network(const float* in_left, const float* in_right, float* out_left, float* out_right,
                             std::size_t frames) {
  // The loop glides toward a new time a chunk at a time.
  const float k = 1 - std::exp(-static_cast<float>(frames) / (GLIDE_SECONDS * static_cast<float>(sample_rate_)));
  for (std::size_t i = 0; i < LINES; ++i) {
    gain_[i] += (gain_target_[i] - gain_[i]) * k;
    damp_[i] += (damp_target_[i] - damp_[i]) * k;
  }
  for (std::size_t f = 0; f < frames; ++f) {
    in_ = std::min(in_ + in_step_, 1.0f);
    float l = pre_delay_[0].tick(in_ * in_left[f]);
    float r = pre_delay_[1].tick(in_ * in_right[f]);
    for (std::size_t d = 0; d < DIFFUSERS; ++d) {
      l = diffusers_[0][d].tick(l, diffusion_);
      r = diffusers_[1][d].tick(r, diffusion_);
    }

    float x[LINES];
    float wet_l = 0, wet_r = 0;
    for (std::size_t i = 0; i < LINES; ++i) {
      const float y = lines_[i].front();
      wet_l += OUT_LEFT[i] * y;
      wet_r += OUT_RIGHT[i] * y;
      lowpass_[i] = flush((1 - damp_[i]) * gain_[i] * y + damp_[i] * lowpass_[i]);
      x[i] = lowpass_[i];
    }
    // The Hadamard matrix, scaled to be orthogonal: it keeps the energy,
    // so the loop gains alone decide the decay and the loop is stable.
    for (std::size_t h = 1; h < LINES; h *= 2) {
      for (std::size_t i = 0; i < LINES; i += 2 * h) {
        for (std::size_t j = i; j < i + h; ++j) {
          const float a = x[j], b = x[j + h];
          x[j] = a + b;
          x[j + h] = a - b;
        }
      }
    }
    for (std::size_t i = 0; i < LINES; ++i) lines_[i].push(x[i] * INV_SQRT8 + IN_SIGN[i] * ((i & 1) ? r : l) * 0.5f);

    wet_ = wet_ < wet_target_ ? std::min(wet_ + wet_step_, wet_target_) : std::max(wet_ - wet_step_, wet_target_);
    out_left[f] += wet_ * INV_SQRT8 * wet_l;
    out_right[f] += wet_ * INV_SQRT8 * wet_r;
  }
}

void Reverb::process_taps(const float* in_left, const float* in_right, float* out_left, float* out_right,
                          std::size_t frames) {
  for (std::size_t f = 0; f < frames; ++f) {
    const float a = taps_[0].front();  // the left's echo
    const float b = taps_[1].front();  // the right's echo
    // Each echo feeds the other side's line: left, right, left, ...
    tap_lowpass_[0] = flush((1 - tap_damp_) * REVERB_TAP_FEEDBACK * b + tap_damp_ * tap_lowpass_[0]);
    tap_lowpass_[1] = flush((1 - tap_damp_) * REVERB_TAP_FEEDBACK * a + tap_damp_ * tap_lowpass_[1]);
    in_ = std::min(in_ + in_step_, 1.0f);
    taps_[0].push(0.5f * in_ * (in_left[f] + in_right[f]) + tap_lowpass_[0]);
    taps_[1].push(tap_lowpass_[1]);

    wet_ = wet_ < wet_target_ ? std::min(wet_ + wet_step_, wet_target_) : std::max(wet_ - wet_step_, wet_target_);
    out_left[f] += wet_ * a;
    out_right[f] += wet_ * b;
  }
}

}  // namespace synth
