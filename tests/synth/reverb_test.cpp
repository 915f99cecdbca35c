#include "synth/reverb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <random>
#include <vector>

namespace {

using synth::Reverb;

const char* const MODE_NAMES[] = {"room", "hall", "plate", "tap delay"};

struct Stereo {
  std::vector<float> left, right;
  explicit Stereo(std::size_t frames, float value = 0) : left(frames, value), right(frames, value) {}
  std::size_t size() const { return left.size(); }
};

// The reverb's output for `send`, added to `dry`, in blocks of a few
// hundred frames as a device asks for them.
Stereo render(Reverb& reverb, const Stereo& send, Stereo dry) {
  constexpr std::size_t BLOCK = 300;
  for (std::size_t at = 0; at < send.size(); at += BLOCK) {
    const std::size_t n = std::min(BLOCK, send.size() - at);
    reverb.process(send.left.data() + at, send.right.data() + at, dry.left.data() + at, dry.right.data() + at, n);
  }
  return dry;
}
Stereo render(Reverb& reverb, const Stereo& send) { return render(reverb, send, Stereo(send.size())); }

Stereo impulse(std::size_t frames) {
  Stereo s(frames);
  s.left[0] = s.right[0] = 1;
  return s;
}

Stereo noise(std::size_t frames, unsigned seed = 1) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
  Stereo s(frames);
  for (std::size_t i = 0; i < frames; ++i) s.left[i] = dist(gen), s.right[i] = dist(gen);
  return s;
}

double energy(const Stereo& s, std::size_t from, std::size_t to) {
  double e = 0;
  for (std::size_t i = from; i < to; ++i) e += double(s.left[i]) * s.left[i] + double(s.right[i]) * s.right[i];
  return e;
}

// Two one-pole low-passes at 400 Hz: the band whose decay the tables give.
std::vector<float> low_band(const std::vector<float>& x, int sample_rate) {
  const float d = float(std::exp(-2 * std::numbers::pi * 400 / sample_rate));
  std::vector<float> y(x.size());
  float a = 0, b = 0;
  for (std::size_t i = 0; i < x.size(); ++i) a += (1 - d) * (x[i] - a), b += (1 - d) * (a - b), y[i] = b;
  return y;
}

// RT60 at low frequencies from the impulse response's backward-integrated
// energy: twice the time it takes to fall from -5 dB to -35 dB.
double rt60_seconds(const Stereo& response, int sample_rate) {
  Stereo low(0);
  low.left = low_band(response.left, sample_rate);
  low.right = low_band(response.right, sample_rate);
  std::vector<double> remaining(low.size() + 1, 0.0);
  for (std::size_t i = low.size(); i-- > 0;) remaining[i] = remaining[i + 1] + energy(low, i, i + 1);
  const auto fall_to = [&](double db) {
    std::size_t i = 0;
    while (i < low.size() && 10 * std::log10(remaining[i] / remaining[0]) > db) ++i;
    return double(i) / sample_rate;
  };
  return 2 * (fall_to(-35) - fall_to(-5));
}

TEST(Reverb, AddsItsWetToTheDryAndNothingAtLevelZero) {
  const Stereo send = noise(16'000);
  const Stereo dry(send.size(), 0.25f);
  for (int mode = 0; mode < synth::REVERB_MODES; ++mode) {
    for (int time = 0; time < synth::REVERB_TIMES; ++time) {
      Reverb silent(32'000);
      silent.set(mode, time, 0);
      const Stereo out = render(silent, send, dry);
      EXPECT_TRUE(out.left == dry.left && out.right == dry.right) << MODE_NAMES[mode] << " time " << time;

      Reverb a(32'000), b(32'000);
      a.set(mode, time, 7);
      b.set(mode, time, 7);
      const Stereo wet = render(a, send), mixed = render(b, send, dry);
      EXPECT_GT(energy(wet, 0, wet.size()), 1.0) << MODE_NAMES[mode] << " time " << time;
      for (std::size_t i = 0; i < wet.size(); i += 97) {
        ASSERT_NEAR(mixed.left[i], wet.left[i] + 0.25f, 1e-5f) << MODE_NAMES[mode] << " time " << time << " @" << i;
        ASSERT_NEAR(mixed.right[i], wet.right[i] + 0.25f, 1e-5f) << MODE_NAMES[mode] << " time " << time << " @" << i;
      }
    }
  }
}

// Each level is louder than the one below; level 7 at time 5 gives about
// -10 dB of the send's power on a steady noise.
TEST(Reverb, LevelSetsTheWetPower) {
  constexpr int RATE = 32'000;
  const Stereo send = noise(4 * RATE);
  const double sent = energy(send, 3 * RATE, 4 * RATE);
  for (int mode = 0; mode < synth::REVERB_MODES; ++mode) {
    double quieter = 0;
    for (int level = 1; level < synth::REVERB_LEVELS; ++level) {
      Reverb reverb(RATE);
      reverb.set(mode, 5, level);
      const Stereo out = render(reverb, send);
      const double wet = energy(out, 3 * RATE, 4 * RATE);
      EXPECT_GT(wet, quieter) << MODE_NAMES[mode] << " level " << level;
      quieter = wet;
    }
    EXPECT_NEAR(10 * std::log10(quieter / sent), -10.0, 1.5) << MODE_NAMES[mode];
  }
}

// The impulse response's RT60 grows with the time and matches the
// documented one, at the module's rate and at a device's.
TEST(Reverb, DecayFollowsTheTimeAtEveryRate) {
  for (const int rate : {32'000, 44'100}) {
    for (int mode = synth::REVERB_ROOM; mode <= synth::REVERB_PLATE; ++mode) {
      double shorter = 0;
      for (int time = 0; time < synth::REVERB_TIMES; ++time) {
        const double documented = synth::REVERB_RT60_SECONDS[mode][time];
        Reverb reverb(rate);
        reverb.set(mode, time, 7);
        const double rt60 = rt60_seconds(render(reverb, impulse(std::size_t(rate * 2 * documented))), rate);
        EXPECT_NEAR(rt60, documented, 0.1 * documented) << MODE_NAMES[mode] << " time " << time << " at " << rate;
        EXPECT_GT(rt60, shorter) << MODE_NAMES[mode] << " time " << time << " at " << rate;
        shorter = rt60;
      }
    }
  }
}

// Where the output rises out of near-silence like a new sound: the start
// of each run of 0.25 ms windows (both sides' energy) whose energy is above
// 1e-6 and more than 20 times the mean of the 10 ms before (silence before
// the start). Returned in frames.
std::vector<std::size_t> onsets(const Stereo& s, int sample_rate) {
  const std::size_t window = std::size_t(sample_rate / 4000), history = 40;
  std::vector<double> e;
  for (std::size_t at = 0; at + window <= s.size(); at += window) e.push_back(energy(s, at, at + window));
  std::vector<std::size_t> found;
  bool rising = false;
  double before = 0;  // the energy of the `history` windows before
  for (std::size_t w = 0; w < e.size(); ++w) {
    const bool onset = e[w] > 1e-6 && e[w] > 20 * before / double(history);
    if (onset && !rising) found.push_back(w * window);
    rising = onset;
    before += e[w] - (w >= history ? e[w - history] : 0);
  }
  return found;
}

// After a short click the tail of a room, hall or plate builds up and dies
// away smoothly: once the click is over, nothing in it rises out of
// silence like a new sound, but for its first arrival (soon after it).
TEST(Reverb, TailRisesOutOfSilenceOnlyAtItsFirstArrival) {
  for (const int rate : {32'000, 44'100}) {
    const std::size_t click = std::size_t(rate / 500);  // 2 ms
    Stereo send = noise(click, 7);
    send.left.resize(std::size_t(rate * 1.5));
    send.right.resize(send.left.size());
    for (int mode = synth::REVERB_ROOM; mode <= synth::REVERB_PLATE; ++mode) {
      for (const int time : {0, 3, 7}) {
        Reverb reverb(rate);
        reverb.set(mode, time, 4);
        const Stereo out = render(reverb, send);
        const std::vector<std::size_t> found = onsets(out, rate);
        for (const std::size_t at : found) {
          // The first arrival (a copy of the click, as long as it), if it
          // comes within 20 ms; anything while the click sounds or in the
          // first 5 ms after it.
          if ((found[0] <= std::size_t(rate / 50) && at < found[0] + click) || at < click + std::size_t(rate / 200)) continue;
          ADD_FAILURE() << MODE_NAMES[mode] << " time " << time << " at " << rate
                        << ": a rise out of silence " << 1000.0 * double(at) / rate << " ms after the click";
        }
      }
    }
  }
}

TEST(Reverb, TapDelayEchoesAtItsSpacingEachQuieter) {
  for (const int rate : {32'000, 48'000}) {
    for (int time = 0; time < synth::REVERB_TIMES; ++time) {
      const double spacing = synth::REVERB_TAP_SPACING_MS[time] * 0.001 * rate;
      Reverb reverb(rate);
      reverb.set(synth::REVERB_TAP_DELAY, time, 7);
      const Stereo out = render(reverb, impulse(std::size_t(spacing * 6)));
      std::size_t first = 0;
      while (first < out.size() && std::fabs(out.left[first]) + std::fabs(out.right[first]) < 1e-3f) ++first;
      EXPECT_NEAR(double(first), spacing, 2.0) << "time " << time << " at " << rate;
      // Each echo's peak, around its time, below the one before.
      double louder = 1e9;
      for (int echo = 1; echo <= 5; ++echo) {
        double peak = 0;
        for (std::size_t i = std::size_t(spacing * (echo - 0.5)); i < std::size_t(spacing * (echo + 0.5)); ++i)
          peak = std::max(peak, double(std::fabs(out.left[i]) + std::fabs(out.right[i])));
        EXPECT_GT(peak, 0.0) << "echo " << echo << " time " << time << " at " << rate;
        EXPECT_LT(peak, louder) << "echo " << echo << " time " << time << " at " << rate;
        louder = peak;
      }
    }
  }
}

// At the longest time and the highest level, a long run of noise keeps a
// steady level, and once the send stops every second is quieter than the
// one before until nothing is left.
TEST(Reverb, StableAtTheLongestTimeAndHighestLevel) {
  constexpr int RATE = 32'000;
  constexpr std::size_t SECONDS = 12;
  for (int mode = 0; mode < synth::REVERB_MODES; ++mode) {
    Reverb reverb(RATE);
    reverb.set(mode, 7, 7);
    Stereo send = noise(SECONDS / 2 * RATE);
    send.left.resize(SECONDS * RATE);  // then silence
    send.right.resize(SECONDS * RATE);
    const Stereo out = render(reverb, send);
    const auto second = [&](std::size_t s) { return energy(out, s * RATE, (s + 1) * RATE); };
    double low = 1e300, high = 0;
    for (std::size_t s = 1; s < SECONDS / 2; ++s) low = std::min(low, second(s)), high = std::max(high, second(s));
    EXPECT_LT(high, 1.2 * low) << MODE_NAMES[mode];
    for (std::size_t s = SECONDS / 2 + 1; s < SECONDS; ++s)
      EXPECT_TRUE(second(s) < second(s - 1) || second(s) == 0) << MODE_NAMES[mode] << " second " << s;
    EXPECT_LT(second(SECONDS - 1), 1e-6 * high) << MODE_NAMES[mode];
  }
}

// Left alone, a tail dies away to exact zeros instead of lingering in
// ever smaller (and slower) numbers.
TEST(Reverb, TailEndsInExactSilence) {
  constexpr int RATE = 32'000;
  for (int mode = 0; mode < synth::REVERB_MODES; ++mode) {
    Reverb reverb(RATE);
    reverb.set(mode, 0, 7);
    const Stereo out = render(reverb, impulse(6 * RATE));
    EXPECT_GT(energy(out, 0, RATE), 0.0) << MODE_NAMES[mode];
    EXPECT_EQ(energy(out, 5 * RATE, 6 * RATE), 0.0) << MODE_NAMES[mode];
  }
}

// A sound in the middle gives a different tail on each side.
TEST(Reverb, LeftAndRightAreDecorrelated) {
  constexpr int RATE = 32'000;
  for (int mode = 0; mode < synth::REVERB_MODES; ++mode) {
    Reverb reverb(RATE);
    reverb.set(mode, 4, 7);
    const Stereo out = render(reverb, impulse(RATE));
    double lr = 0, ll = 0, rr = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
      lr += double(out.left[i]) * out.right[i];
      ll += double(out.left[i]) * out.left[i];
      rr += double(out.right[i]) * out.right[i];
    }
    EXPECT_GT(ll, 0.0) << MODE_NAMES[mode];
    EXPECT_GT(rr, 0.0) << MODE_NAMES[mode];
    EXPECT_LT(std::fabs(lr) / std::sqrt(ll * rr), 0.2) << MODE_NAMES[mode];
  }
}

TEST(Reverb, ClearSilencesTheTailAndKeepsTheSetting) {
  constexpr int RATE = 32'000;
  for (int mode = 0; mode < synth::REVERB_MODES; ++mode) {
    Reverb reverb(RATE), fresh(RATE);
    reverb.set(mode, 7, 7);
    fresh.set(mode, 7, 7);
    render(reverb, noise(RATE / 2));
    reverb.clear();
    const Stereo tail = render(reverb, Stereo(RATE));
    EXPECT_EQ(energy(tail, 0, tail.size()), 0.0) << MODE_NAMES[mode];
    const Stereo again = render(reverb, impulse(RATE)), expected = render(fresh, impulse(RATE));
    EXPECT_TRUE(again.left == expected.left && again.right == expected.right) << MODE_NAMES[mode];
  }
}

// A steady low tone through the reverb, its setting changed while it
// sounds: after the change no step between two samples is larger than
// the tone itself makes at its loudest (a click would be a jump).
TEST(Reverb, ChangingTheSettingWhileSoundingDoesNotClick) {
  constexpr int RATE = 32'000;
  constexpr double TONE_HZ = 150;
  const struct {
    int mode, time, level, new_mode, new_time, new_level;
  } changes[] = {
      {synth::REVERB_HALL, 7, 7, synth::REVERB_HALL, 7, 1},       {synth::REVERB_HALL, 0, 7, synth::REVERB_HALL, 7, 7},
      {synth::REVERB_ROOM, 5, 7, synth::REVERB_PLATE, 5, 7},      {synth::REVERB_PLATE, 5, 7, synth::REVERB_TAP_DELAY, 2, 7},
      {synth::REVERB_TAP_DELAY, 2, 7, synth::REVERB_TAP_DELAY, 6, 7}, {synth::REVERB_ROOM, 3, 7, synth::REVERB_ROOM, 3, 0},
  };
  Stereo tone(RATE);
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone.left[i] = tone.right[i] = float(0.5 * std::sin(2 * std::numbers::pi * TONE_HZ * double(i) / RATE));
  for (const auto& c : changes) {
    Reverb reverb(RATE);
    reverb.set(c.mode, c.time, c.level);
    const Stereo before = render(reverb, tone);
    reverb.set(c.new_mode, c.new_time, c.new_level);
    const Stereo after = render(reverb, tone);
    double loudest = 0, step = 0;
    float last_left = before.left.back(), last_right = before.right.back();
    for (const Stereo* s : {&before, &after})
      for (std::size_t i = 0; i < s->size(); ++i) loudest = std::max({loudest, double(std::fabs(s->left[i])), double(std::fabs(s->right[i]))});
    for (std::size_t i = 0; i < after.size(); ++i) {
      step = std::max({step, double(std::fabs(after.left[i] - last_left)), double(std::fabs(after.right[i] - last_right))});
      last_left = after.left[i], last_right = after.right[i];
    }
    EXPECT_LT(step, 1.5 * loudest * 2 * std::numbers::pi * TONE_HZ / RATE)
        << MODE_NAMES[c.mode] << " " << c.time << " " << c.level << " -> " << MODE_NAMES[c.new_mode] << " " << c.new_time
        << " " << c.new_level;
  }
}

}  // namespace
