#include "synth/pcm_player.h"

#include <algorithm>
#include <cmath>

namespace synth {
namespace {

// The fastest a wave is read, in its frames per output frame: four octaves
// above its rate; beyond it a partial's pitch is far past anything musical.
constexpr double MAX_STEP = 16.0;

// A one-shot wave's recording may be the attack of a General MIDI sample
// that is meant to loop on: played to its end it would stop dead, where
// the module's own wave dies away. Such a wave goes on round its loop
// after its last frame, dying away by 60 dB over TAIL_SECONDS; one with no
// loop fades out over its last FADE_SECONDS, so that its end never clicks.
constexpr double TAIL_SECONDS = 0.25;
constexpr double FADE_SECONDS = 0.002;
constexpr float TAIL_SILENCE = 0.001f;  // -60 dB

// The cubic Hermite (Catmull-Rom) curve through four neighbouring frames,
// at `t` (0..1) between the middle two.
float hermite(float before, float at, float after, float next, float t) {
  const float c1 = 0.5f * (after - before);
  const float c2 = before - 2.5f * at + 2.0f * after - 0.5f * next;
  const float c3 = 0.5f * (next - before) + 1.5f * (at - after);
  return ((c3 * t + c2) * t + c1) * t + at;
}

}  // namespace

void PcmPlayer::start(const PcmWave& wave, float pitch, int output_rate) {
  *this = PcmPlayer();
  wave_ = wave;
  size_ = static_cast<std::int64_t>(wave.samples.size());
  if (size_ == 0 || wave.sample_rate <= 0 || output_rate <= 0) return;
  rate_ratio_ = static_cast<double>(wave.sample_rate) / output_rate;
  // A loop that does not fit the recording repeats the whole of it.
  loops_ = wave.loops;
  loop_start_ = static_cast<std::int64_t>(wave.loop_start);
  loop_end_ = std::min(static_cast<std::int64_t>(wave.loop_end), size_);
  if (loops_ && loop_end_ - loop_start_ < 2) loop_start_ = 0, loop_end_ = size_;
  has_tail_ = !loops_ && loop_end_ - loop_start_ >= 2 && (loop_start_ > 0 || loop_end_ < size_);
  tail_decay_ = static_cast<float>(std::pow(static_cast<double>(TAIL_SILENCE), 1.0 / (TAIL_SECONDS * output_rate)));
  fade_frames_ = std::max(1.0, FADE_SECONDS * output_rate);
  set_pitch(pitch);
  done_ = false;
}

void PcmPlayer::set_pitch(float pitch) {
  step_ = std::min(MAX_STEP, rate_ratio_ * std::exp2((static_cast<double>(pitch) - wave_.root_key) / 12.0));
}

void PcmPlayer::stop() { done_ = true; }

float PcmPlayer::frame(std::int64_t index) const {
  if (index < 0) return 0.0f;
  if (loops_ && index >= loop_end_) index = loop_start_ + (index - loop_start_) % (loop_end_ - loop_start_);
  return index < size_ ? wave_.samples[static_cast<std::size_t>(index)] : 0.0f;
}

void PcmPlayer::render(float* out, std::size_t frames) {
  const float* samples = wave_.samples.data();
  std::size_t n = 0;
  for (; n < frames && !done_; ++n) {
    // Frames whose three neighbours lie inside what plays straight through
    // are read directly; the others go through frame().
    const std::int64_t straight_end = loops_ ? loop_end_ : size_;
    const auto index = static_cast<std::int64_t>(position_);
    const auto t = static_cast<float>(position_ - static_cast<double>(index));
    float sample;
    if (index >= 1 && index + 2 < straight_end) {
      const float* p = samples + index;
      sample = hermite(p[-1], p[0], p[1], p[2], t);
    } else {
      sample = hermite(frame(index - 1), frame(index), frame(index + 1), frame(index + 2), t);
    }
    if (tail_) {
      sample *= tail_gain_;
      tail_gain_ *= tail_decay_;
      if (tail_gain_ < TAIL_SILENCE) done_ = true;
    } else if (!loops_ && !has_tail_) {
      const double left = (static_cast<double>(size_) - position_) / step_;
      if (left < fade_frames_) sample *= static_cast<float>(std::max(0.0, left / fade_frames_));
    }
    out[n] = sample;
    position_ += step_;
    if (loops_) {
      if (position_ >= static_cast<double>(loop_end_)) {
        const auto length = static_cast<double>(loop_end_ - loop_start_);
        position_ = static_cast<double>(loop_start_) + std::fmod(position_ - static_cast<double>(loop_start_), length);
      }
    } else if (has_tail_ && position_ >= static_cast<double>(loop_end_)) {
      // Past the loop's end: round the loop from here, dying away.
      loops_ = true;
      tail_ = true;
      const auto length = static_cast<double>(loop_end_ - loop_start_);
      position_ = static_cast<double>(loop_start_) + std::fmod(position_ - static_cast<double>(loop_start_), length);
    } else if (position_ >= static_cast<double>(size_)) {
      done_ = true;
    }
  }
  std::fill(out + n, out + frames, 0.0f);
}

}  // namespace synth
