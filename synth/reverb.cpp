#include "synth/reverb.h"

#include <algorithm>
#include <bit>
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
// How long the early reflections go on after the pre-delay: past the
// network's first echoes (its shortest line after the pre-delay), until
// its echoes are dense.
constexpr float EARLY_SPAN_MS[3] = {30.0f, 70.0f, 20.0f};
// Where each side's early taps fall in the span, and their signs: the
// first at the pre-delay itself, the others closer together at first so
// that the reflections build up without a gap, the sides' taps apart from
// one another and spaced unevenly so that their echoes do not line up.
constexpr float EARLY_AT[2][12] = {
    {0.0f, 0.041f, 0.089f, 0.151f, 0.223f, 0.301f, 0.389f, 0.487f, 0.599f, 0.709f, 0.829f, 0.953f},
    {0.0f, 0.057f, 0.117f, 0.181f, 0.263f, 0.347f, 0.443f, 0.541f, 0.653f, 0.767f, 0.887f, 0.991f},
};
constexpr float EARLY_SIGN[2][12] = {
    {1, -1, 1, 1, -1, 1, -1, -1, 1, -1, 1, 1},
    {1, 1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1},
};
// How much of the send goes into the early line as it is, besides through
// the diffusers, whose smear builds up over a few milliseconds: each early
// reflection starts at its full strength.
constexpr float UNDIFFUSED = 0.6f;
// The early sound in the output against the network's.
constexpr float EARLY_MIX[3] = {0.7f, 0.7f, 0.5f};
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

// Signs with which the lines take the two inputs: the left on the even
// lines, the right on the odd.
constexpr float IN_SIGN[8] = {1, 1, -1, 1, 1, -1, 1, -1};
constexpr float INV_SQRT8 = 0.35355339f;
// The wet gain of each mode at level 7; a level L gives L/7 of it.
constexpr float WET_MAX[REVERB_MODES] = {0.322f, 0.313f, 0.169f, 0.58f};

constexpr float RAMP_SECONDS = 0.02f;   // a full level change, and the fade of a new mode
constexpr float GLIDE_SECONDS = 0.01f;  // time constant of the glide toward a new time

std::size_t samples(float ms, int sample_rate) {
  return std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(ms * 0.001f * static_cast<float>(sample_rate))));
}

// The loudest sample (absolute) a network counts as empty: far below
// hearing, far above the denormal numbers that a tail dying away in
// floating point would otherwise reach, and which are slow to compute with.
constexpr float QUIET = 1e-12f;
// Passes through its diffusers after which a silent send has left nothing
// in them: 0.7^80 is below 1e-12.
constexpr std::size_t DIFFUSER_SETTLE_PASSES = 80;

float peak(const float* x, std::size_t n) {
  float p = 0;
  for (std::size_t i = 0; i < n; ++i) p = std::max(p, std::fabs(x[i]));
  return p;
}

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

void Reverb::Delay::read(float* out, std::size_t n) const {
  const std::size_t first = std::min(n, length - pos);
  std::copy_n(buffer + pos, first, out);
  std::copy_n(buffer, n - first, out + first);
}

void Reverb::Delay::write(const float* in, std::size_t n) {
  const std::size_t first = std::min(n, length - pos);
  std::copy_n(in, first, buffer + pos);
  std::copy_n(in + first, n - first, buffer);
  pos += n;
  if (pos >= length) pos -= length;
}

void Reverb::Diffuser::run(float* x, std::size_t frames, float g) {
  // A stretch at a time up to the end of the buffer, where it wraps.
  for (std::size_t f = 0; f < frames;) {
    const std::size_t run = std::min(frames - f, delay.length - delay.pos);
    float* b = delay.buffer + delay.pos;
    float* in = x + f;
    for (std::size_t j = 0; j < run; ++j) {
      const float delayed = b[j];
      const float w = in[j] + g * delayed;
      b[j] = w;
      in[j] = delayed - g * w;
    }
    f += run;
    delay.pos = delay.pos + run == delay.length ? 0 : delay.pos + run;
  }
}

Reverb::Reverb(int sample_rate) : sample_rate_(std::max(sample_rate, 1)) {
  // One block of storage, each delay at its longest over every mode.
  std::array<std::size_t, LINES> line_capacity{};
  std::size_t early_reach = 1;
  for (int m = 0; m < 3; ++m) {
    for (std::size_t i = 0; i < LINES; ++i) line_capacity[i] = std::max(line_capacity[i], samples(LINE_MS[m][i], sample_rate_));
    early_reach = std::max(early_reach, samples(PRE_DELAY_MS[m] + EARLY_SPAN_MS[m], sample_rate_));
  }
  // The early line holds its longest tap's delay and the block going in.
  const std::size_t early_capacity = std::bit_ceil(early_reach + CHUNK);
  const std::size_t tap_capacity = samples(REVERB_TAP_SPACING_MS[REVERB_TIMES - 1], sample_rate_);
  std::size_t total = 2 * early_capacity + 2 * tap_capacity;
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
    early_[s].buffer = next;
    early_[s].mask = early_capacity - 1;
    next += early_capacity;
    carve(taps_[s], tap_capacity);
    for (std::size_t d = 0; d < DIFFUSERS; ++d) carve(diffusers_[s][d].delay, samples(DIFFUSER_MS[s][d], sample_rate_));
  }

  const float rate = static_cast<float>(sample_rate_);
  wet_step_ = *std::max_element(std::begin(WET_MAX), std::end(WET_MAX)) / (RAMP_SECONDS * rate);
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
    block_ = CHUNK;
    settle_frames_ = taps_[0].length;
  } else {
    for (std::size_t i = 0; i < LINES; ++i) {
      lines_[i].length = std::min(samples(LINE_MS[mode_][i], sample_rate_), lines_[i].capacity);
      lines_[i].pos = 0;
    }
    const std::size_t pre_delay = samples(PRE_DELAY_MS[mode_], sample_rate_);
    for (std::size_t s = 0; s < 2; ++s) {
      early_[s].pos = 0;
      for (std::size_t k = 0; k < EARLY_TAPS; ++k)
        early_delay_[s][k] = pre_delay + static_cast<std::size_t>(std::lround(EARLY_AT[s][k] * EARLY_SPAN_MS[mode_] * 0.001f *
                                                                                static_cast<float>(sample_rate_)));
    }
    for (std::size_t s = 0; s < 2; ++s) {
      for (std::size_t d = 0; d < DIFFUSERS; ++d) {
        Delay& delay = diffusers_[s][d].delay;
        delay.length = std::min(samples(DIFFUSER_MS[s][d] * DIFFUSER_SCALE[mode_], sample_rate_), delay.capacity);
        delay.pos = 0;
      }
    }
    diffusion_ = DIFFUSION[mode_];
    block_ = CHUNK;
    settle_frames_ = 0;
    for (const Delay& line : lines_) block_ = std::min(block_, line.length), settle_frames_ = std::max(settle_frames_, line.length);
    // The diffusers have emptied after their passes, and the early line
    // once its longest tap has given what they put in last.
    diffuser_settle_frames_ = 0;
    for (std::size_t s = 0; s < 2; ++s) {
      std::size_t diffused = 0;
      for (const Diffuser& d : diffusers_[s]) diffused += d.delay.length;
      diffuser_settle_frames_ = std::max(diffuser_settle_frames_, DIFFUSER_SETTLE_PASSES * diffused + early_delay_[s].back());
    }
    loop_targets();
    gain_ = gain_target_;
    damp_ = damp_target_;
    early_gain_ = early_gain_target_;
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
  // The early taps fall off as the tail does, their power summing to 1.
  for (std::size_t s = 0; s < 2; ++s) {
    float power = 0;
    for (std::size_t k = 0; k < EARLY_TAPS; ++k) {
      const float seconds = static_cast<float>(early_delay_[s][k] - early_delay_[0][0]) / rate;
      early_gain_target_[s][k] = EARLY_SIGN[s][k] * std::pow(10.0f, -3 * seconds / rt60);
      power += early_gain_target_[s][k] * early_gain_target_[s][k];
    }
    for (float& g : early_gain_target_[s]) g /= std::sqrt(power);
  }
}

void Reverb::clear_state() {
  std::fill(storage_.begin(), storage_.end(), 0.0f);
  lowpass_.fill(0);
  tap_lowpass_.fill(0);
  silent_frames_ = quiet_frames_ = 0;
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
    const std::size_t n = std::min(block_, frames - done);
    const float* in_left = send_left + done;
    const float* in_right = send_right + done;
    const bool silent = peak(in_left, n) <= QUIET && peak(in_right, n) <= QUIET;
    if (silent && idle_) {
      // Nothing in the network and nothing sent: nothing to add. What
      // comes next is a sound starting, so it needs no fade.
      wet_ = wet_target_;
      in_ = 1;
      done += n;
      continue;
    }
    idle_ = false;
    silent_frames_ = silent ? silent_frames_ + n : 0;
    if (built_mode_ == REVERB_TAP_DELAY) {
      process_taps(in_left, in_right, out_left + done, out_right + done, n);
    } else {
      process_network(in_left, in_right, out_left + done, out_right + done, n);
    }
    // The tail has died away: the network is emptied for good, so that it
    // ends in exact zeros and costs nothing until the next sound.
    if (quiet_frames_ >= settle_frames_) clear_state();
    done += n;
  }
}

void Reverb::process_network(const float* in_left, const float* in_right, float* out_left, float* out_right,
                             std::size_t frames) {
  // A block at a time: no line is shorter than the block, so what the
  // lines give during the block was all written before it. The loop's
  // gains glide toward a new time once a block.
  const float k = 1 - std::exp(-static_cast<float>(frames) / (GLIDE_SECONDS * static_cast<float>(sample_rate_)));
  float loop_gain[LINES], damp[LINES], lowpass[LINES];
  for (std::size_t i = 0; i < LINES; ++i) {
    gain_[i] += (gain_target_[i] - gain_[i]) * k;
    damp_[i] += (damp_target_[i] - damp_[i]) * k;
    loop_gain[i] = (1 - damp_[i]) * gain_[i] * INV_SQRT8;
    damp[i] = damp_[i];
    lowpass[i] = lowpass_[i];
  }

  // The send, faded in if need be, diffused on each side and then read
  // at the early taps: the early sound, which also feeds the lines. Once
  // the send has been silent long enough, the diffusers and the early
  // line are empty.
  float side[2][CHUNK] = {}, early[2][CHUNK] = {};
  const bool diffusers_empty = silent_frames_ > diffuser_settle_frames_;
  if (!diffusers_empty) {
    float in = in_;
    for (std::size_t f = 0; f < frames; ++f) {
      in = std::min(in + in_step_, 1.0f);
      side[0][f] = 0.5f * in * in_left[f];
      side[1][f] = 0.5f * in * in_right[f];
    }
    in_ = in;
    for (std::size_t s = 0; s < 2; ++s) {
      float diffused[CHUNK];
      std::copy_n(side[s], frames, diffused);
      for (Diffuser& d : diffusers_[s]) d.run(diffused, frames, diffusion_);
      Taps& line = early_[s];
      for (std::size_t f = 0; f < frames; ++f) line.buffer[(line.pos + f) & line.mask] = diffused[f] + UNDIFFUSED * side[s][f];
      for (std::size_t t = 0; t < EARLY_TAPS; ++t) {
        float& gain = early_gain_[s][t];
        gain += (early_gain_target_[s][t] - gain) * k;
        // The tap's stretch of the ring, in at most two pieces where it wraps.
        const float g = gain;
        const std::size_t from = (line.pos - early_delay_[s][t]) & line.mask;
        const std::size_t first = std::min(frames, line.mask + 1 - from);
        const float* a = line.buffer + from;
        for (std::size_t f = 0; f < first; ++f) early[s][f] += g * a[f];
        for (std::size_t f = first; f < frames; ++f) early[s][f] += g * line.buffer[f - first];
      }
      line.pos = (line.pos + frames) & line.mask;
    }
  }

  float line[LINES][CHUNK];
  float loudest = 0;
  for (std::size_t i = 0; i < LINES; ++i) {
    lines_[i].read(line[i], frames);
    if (diffusers_empty) loudest = std::max(loudest, peak(line[i], frames));
  }
  quiet_frames_ = diffusers_empty && loudest <= QUIET ? quiet_frames_ + frames : 0;

  float wet = wet_;
  const float wet_target = wet_target_, wet_step = wet_step_, early_mix = EARLY_MIX[built_mode_];
  for (std::size_t f = 0; f < frames; ++f) {
    // The lines' outputs through the Hadamard matrix (unscaled; the loop
    // gains and the output take its 1/sqrt(8), which makes it orthogonal:
    // it keeps the energy, so the loop gains alone decide the decay and
    // the loop is stable).
    const float a0 = line[0][f] + line[1][f], a1 = line[0][f] - line[1][f];
    const float a2 = line[2][f] + line[3][f], a3 = line[2][f] - line[3][f];
    const float a4 = line[4][f] + line[5][f], a5 = line[4][f] - line[5][f];
    const float a6 = line[6][f] + line[7][f], a7 = line[6][f] - line[7][f];
    const float b0 = a0 + a2, b1 = a1 + a3, b2 = a0 - a2, b3 = a1 - a3;
    const float b4 = a4 + a6, b5 = a5 + a7, b6 = a4 - a6, b7 = a5 - a7;
    const float v[LINES] = {b0 + b4, b1 + b5, b2 + b6, b3 + b7, b0 - b4, b1 - b5, b2 - b6, b3 - b7};
    // Rows 3 and 5 of the matrix are the two sides' output patterns:
    // orthogonal, so the sides are decorrelated.
    wet = wet < wet_target ? std::min(wet + wet_step, wet_target) : std::max(wet - wet_step, wet_target);
    out_left[f] += wet * (INV_SQRT8 * v[3] + early_mix * early[0][f]);
    out_right[f] += wet * (INV_SQRT8 * v[5] + early_mix * early[1][f]);
    // Each line's gain and low-pass at its input count once a pass, as
    // they would at its output.
#pragma GCC unroll 8
    for (std::size_t i = 0; i < LINES; ++i) {
      lowpass[i] = loop_gain[i] * v[i] + damp[i] * lowpass[i];
      line[i][f] = lowpass[i] + IN_SIGN[i] * early[i & 1][f];
    }
  }
  wet_ = wet;
  for (std::size_t i = 0; i < LINES; ++i) {
    lowpass_[i] = lowpass[i];
    lines_[i].write(line[i], frames);
  }
}

void Reverb::process_taps(const float* in_left, const float* in_right, float* out_left, float* out_right,
                          std::size_t frames) {
  float in = in_, wet = wet_;
  const float wet_target = wet_target_, wet_step = wet_step_;
  const float pass = (1 - tap_damp_) * REVERB_TAP_FEEDBACK, damp = tap_damp_;
  float to_left = tap_lowpass_[0], to_right = tap_lowpass_[1];
  float loudest = 0;
  for (std::size_t f = 0; f < frames; ++f) {
    const float a = taps_[0].front();  // the left's echo
    const float b = taps_[1].front();  // the right's echo
    loudest = std::max({loudest, std::fabs(a), std::fabs(b)});
    // Each echo feeds the other side's line: left, right, left, ...
    to_left = pass * b + damp * to_left;
    to_right = pass * a + damp * to_right;
    in = std::min(in + in_step_, 1.0f);
    taps_[0].push(0.5f * in * (in_left[f] + in_right[f]) + to_left);
    taps_[1].push(to_right);

    wet = wet < wet_target ? std::min(wet + wet_step, wet_target) : std::max(wet - wet_step, wet_target);
    out_left[f] += wet * a;
    out_right[f] += wet * b;
  }
  in_ = in, wet_ = wet;
  tap_lowpass_ = {to_left, to_right};
  quiet_frames_ = silent_frames_ > 0 && loudest <= QUIET ? quiet_frames_ + frames : 0;
}

}  // namespace synth
