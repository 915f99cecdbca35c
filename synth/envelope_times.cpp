#include "synth/envelope_times.h"

#include <algorithm>
#include <cmath>

namespace synth {

namespace {

constexpr int CENTRE_KEY = 60;
constexpr int TVA_ATTACK_SEGMENTS = 4;  // then the release

int byte(std::span<const std::uint8_t, PARTIAL_SIZE> block, std::size_t offset, int max) {
  return std::min<int>(block[offset], max);
}

}  // namespace

float segment_seconds(int time) {
  constexpr float AT_TENS[11] = {0.0f, 0.010f, 0.025f, 0.055f, 0.13f, 0.3f, 0.7f, 1.7f, 4.0f, 10.0f, 20.0f};
  if (time <= 0) return 0.0f;
  if (time < 10) return 0.010f * std::exp2(static_cast<float>(time - 10) / 8.0f);
  const int tens = std::min(time / 10, 9);
  const float fraction = static_cast<float>(time - tens * 10) / 10.0f;
  return AT_TENS[tens] * std::pow(AT_TENS[tens + 1] / AT_TENS[tens], fraction);
}

float time_keyfollow(int keyfollow, int key) {
  return std::exp2(-static_cast<float>(keyfollow * (key - CENTRE_KEY)) / 48.0f);
}

TvaTimes tva_times(std::span<const std::uint8_t, PARTIAL_SIZE> block, int key, int velocity) {
  // The attack follows the velocity, the decays the key; the release
  // follows neither.
  const float key_time = time_keyfollow(byte(block, PARTIAL_TVA_TIME_KEYFOLLOW, 4), key);
  const float attack_time =
      std::exp2(-static_cast<float>(byte(block, PARTIAL_TVA_TIME_VELOCITY, 4) * (std::clamp(velocity, 1, 127) - 64)) /
                128.0f);
  TvaTimes times;
  for (std::size_t i = 0; i < TVA_ATTACK_SEGMENTS; ++i) {
    const float follow = i == 0 ? attack_time : key_time;
    times.to_sustain += static_cast<double>(segment_seconds(byte(block, PARTIAL_TVA_TIME1 + i, 100)) * follow);
  }
  times.release = static_cast<double>(segment_seconds(byte(block, PARTIAL_TVA_TIME1 + TVA_ATTACK_SEGMENTS, 100)));
  times.silent_sustain = byte(block, PARTIAL_TVA_SUSTAIN, 100) == 0;
  return times;
}

double tva_end_seconds(const TvaTimes& times, bool no_sustain, double released) {
  // Without sustain the envelope goes from its sustain level straight on
  // into the release, whatever the key does.
  if (no_sustain) return times.to_sustain + times.release;
  // A release before the sustain is reached (or while it holds) runs its
  // whole time from where the level stands.
  if (released >= 0.0 && (!times.silent_sustain || released < times.to_sustain)) return released + times.release;
  // A sustain level of 0 is silence: the partial ends on reaching it.
  if (times.silent_sustain) return times.to_sustain;
  return -1.0;
}

}  // namespace synth
