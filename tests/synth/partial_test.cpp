#include "synth/partial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

#include "synth/module_memory.h"
#include "zero_crossings.h"

// One synthetic partial and pairs of them, measured on the audio they
// render: pitch from zero crossings, harmonics and aliasing from a
// windowed FFT, envelopes from the level over short windows.

namespace {

using synth::Partial;
using synth::PartialNote;
using Block = std::array<std::uint8_t, synth::PARTIAL_SIZE>;
using Audio = std::vector<float>;

constexpr int RATE = 32'000;
constexpr double C4_HZ = 261.6255653;

// Partial block offsets the tests change.
enum : std::size_t {
  COARSE = 0x00, FINE = 0x01, PITCH_KF = 0x02, BENDER = 0x03, WAVE = 0x04, PW = 0x06, PW_VELO = 0x07,
  PENV_DEPTH = 0x08, PENV_VELO = 0x09, PENV_TIME_KF = 0x0A, PENV_T1 = 0x0B, PENV_L0 = 0x0F, PENV_L1 = 0x10, PENV_L2 = 0x11, PENV_SUS = 0x12,
  LFO_DEPTH = 0x15, LFO_MOD = 0x16,
  CUTOFF = 0x17, RESONANCE = 0x18, TVF_KF = 0x19, TVF_BIAS_POINT = 0x1A, TVF_BIAS_LEVEL = 0x1B, TVF_DEPTH = 0x1C,
  TVF_VELO = 0x1D, TVF_DEPTH_KF = 0x1E, TVF_TIME_KF = 0x1F, TVF_T1 = 0x20, TVF_L1 = 0x25, TVF_SUS = 0x28,
  TVA_LEVEL = 0x29, TVA_VELO = 0x2A, TVA_BIAS_POINT1 = 0x2B, TVA_BIAS_LEVEL1 = 0x2C, TVA_BIAS_POINT2 = 0x2D,
  TVA_BIAS_LEVEL2 = 0x2E, TVA_TIME_KF = 0x2F, TVA_TVEL = 0x30, TVA_T1 = 0x31, TVA_T2 = 0x32, TVA_T4 = 0x34, TVA_T5 = 0x35,
  TVA_L1 = 0x36, TVA_L2 = 0x37, TVA_L3 = 0x38, TVA_SUS = 0x39,
};

// A bright steady sawtooth at the played pitch, full sustain, short
// release, no modulation, TVA velocity sensitivity 50 (none).
Block neutral() {
  Block b{};
  const std::pair<std::size_t, std::uint8_t> values[] = {
      {0x00, 36}, {0x01, 50}, {0x02, 11}, {0x03, 1},  {0x04, 1},  {0x07, 7},  {0x0F, 50}, {0x10, 50},
      {0x11, 50}, {0x12, 50}, {0x13, 50}, {0x14, 60}, {0x16, 30}, {0x17, 70}, {0x19, 11}, {0x1A, 64},
      {0x1B, 7},  {0x25, 100}, {0x26, 100}, {0x27, 100}, {0x28, 100}, {0x29, 100}, {0x2A, 50}, {0x2C, 12},
      {0x2E, 12}, {0x35, 25}, {0x36, 100}, {0x37, 100}, {0x38, 100}, {0x39, 100},
  };
  for (const auto& [offset, value] : values) b[offset] = value;
  return b;
}

Block with(Block b, std::initializer_list<std::pair<std::size_t, int>> changes) {
  for (const auto& [offset, value] : changes) b[offset] = static_cast<std::uint8_t>(value);
  return b;
}

// Renders `frames` of `block` for `note`, in uneven pieces, letting the key
// go after `release_at` frames.
Audio render(const Block& block, PartialNote note, std::size_t frames, std::size_t release_at = SIZE_MAX,
             Partial* keep = nullptr) {
  Partial own;
  Partial& p = keep != nullptr ? *keep : own;
  p.start(block, note);
  Audio out(frames);
  for (std::size_t done = 0; done < frames;) {
    std::size_t n = std::min<std::size_t>(frames - done, 100 + done % 37);
    if (done < release_at && done + n > release_at) n = release_at - done;
    if (done == release_at) p.release();
    p.render(out.data() + done, n);
    done += n;
  }
  return out;
}

PartialNote key(int k, int velocity = 100) {
  PartialNote n;
  n.key = k;
  n.velocity = velocity;
  return n;
}

// Frequency from rising zero crossings over everything from `from` on,
// each counted once the wave has gone 0.3 of its peak below zero.
double frequency(const Audio& a, std::size_t from) {
  return synth_test::rising_crossings_hz(std::span<const float>(a).subspan(from), RATE, 0.3);
}

double cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

// Magnitude spectrum (in dB) of 2^15 frames from `from`, Blackman-Harris
// windowed (side lobes below −92 dB).
struct Spectrum {
  static constexpr std::size_t SIZE = 1 << 15;
  std::vector<double> db;

  Spectrum(const Audio& a, std::size_t from) : db(SIZE / 2) {
    std::vector<std::complex<double>> x(SIZE);
    for (std::size_t i = 0; i < SIZE; ++i) {
      const double w = 2.0 * std::numbers::pi * static_cast<double>(i) / (SIZE - 1);
      const double window = 0.35875 - 0.48829 * std::cos(w) + 0.14128 * std::cos(2 * w) - 0.01168 * std::cos(3 * w);
      x[i] = a[from + i] * window;
    }
    for (std::size_t i = 1, j = 0; i < SIZE; ++i) {
      std::size_t bit = SIZE >> 1;
      for (; j & bit; bit >>= 1) j ^= bit;
      j ^= bit;
      if (i < j) std::swap(x[i], x[j]);
    }
    for (std::size_t len = 2; len <= SIZE; len <<= 1) {
      const std::complex<double> step = std::polar(1.0, -2.0 * std::numbers::pi / static_cast<double>(len));
      for (std::size_t i = 0; i < SIZE; i += len) {
        std::complex<double> w = 1.0;
        for (std::size_t k = 0; k < len / 2; ++k, w *= step) {
          const auto u = x[i + k], v = x[i + k + len / 2] * w;
          x[i + k] = u + v;
          x[i + k + len / 2] = u - v;
        }
      }
    }
    for (std::size_t i = 0; i < SIZE / 2; ++i) db[i] = 20.0 * std::log10(std::abs(x[i]) + 1e-300);
  }
  static double bin(double hz) { return hz * SIZE / RATE; }
  // The strongest bin within 4 bins of `hz`.
  double at(double hz) const {
    const auto centre = static_cast<std::ptrdiff_t>(std::lround(bin(hz)));
    double best = -400.0;
    for (std::ptrdiff_t i = std::max<std::ptrdiff_t>(0, centre - 4); i <= centre + 4 && i < std::ssize(db); ++i)
      best = std::max(best, db[static_cast<std::size_t>(i)]);
    return best;
  }
  double centroid_hz() const {
    double sum = 0.0, weighted = 0.0;
    for (std::size_t i = 1; i < db.size(); ++i) {
      const double power = std::pow(10.0, db[i] / 10.0);
      sum += power;
      weighted += power * static_cast<double>(i);
    }
    return weighted / sum * RATE / SIZE;
  }
};

// Level in dB (RMS) of `frames` from `from`.
double level_db(const Audio& a, std::size_t from, std::size_t frames) {
  double sum = 0.0;
  for (std::size_t i = from; i < from + frames && i < a.size(); ++i) sum += double{a[i]} * a[i];
  return 10.0 * std::log10(sum / static_cast<double>(frames) + 1e-30);
}

// The first frame from which the level (over 10 ms windows) stays within
// `db` of `target_db`, looking from `from`.
double settles_s(const Audio& a, std::size_t from, double target_db, double db) {
  constexpr std::size_t WINDOW = RATE / 100;
  std::size_t settled = a.size();
  for (std::size_t i = a.size() - WINDOW; i + 1 > from + WINDOW; i -= WINDOW / 4) {
    if (std::fabs(level_db(a, i, WINDOW) - target_db) > db) break;
    settled = i;
  }
  return static_cast<double>(settled - from) / RATE;
}

TEST(PartialPitch, SquareComesOutAtItsFrequency) {
  struct Case {
    int key, coarse, fine, keyfollow, key_shift, fine_tune;
    float master;
    int bender;
    float bend;
    double semitones;  // expected, from C4 at A4 = `master`
  };
  const Case cases[] = {
      {60, 36, 50, 11, 0, 0, 440.0f, 1, 0.0f, 0.0},    {72, 36, 50, 11, 0, 0, 440.0f, 1, 0.0f, 12.0},
      {48, 36, 50, 11, 0, 0, 440.0f, 1, 0.0f, -12.0},  {96, 36, 50, 11, 0, 0, 440.0f, 1, 0.0f, 36.0},
      {33, 36, 50, 11, 0, 0, 440.0f, 1, 0.0f, -27.0},  {60, 48, 50, 11, 0, 0, 440.0f, 1, 0.0f, 12.0},
      {64, 29, 50, 11, 0, 0, 440.0f, 1, 0.0f, -3.0},   {60, 36, 75, 11, 0, 0, 440.0f, 1, 0.0f, 0.25},
      {60, 36, 0, 11, 0, 0, 440.0f, 1, 0.0f, -0.5},    {84, 36, 50, 3, 0, 0, 440.0f, 1, 0.0f, 0.0},
      {84, 36, 50, 7, 0, 0, 440.0f, 1, 0.0f, 12.0},    {72, 36, 50, 0, 0, 0, 440.0f, 1, 0.0f, -12.0},
      {66, 36, 50, 14, 0, 0, 440.0f, 1, 0.0f, 12.0},   {48, 36, 50, 5, 0, 0, 440.0f, 1, 0.0f, -3.0},
      {60, 36, 50, 11, -5, 30, 440.0f, 1, 0.0f, -4.7}, {60, 36, 50, 11, 0, 0, 442.0f, 1, 0.0f, 0.0},
      {60, 36, 50, 11, 0, 0, 440.0f, 1, 0.5f, 1.0},    {60, 36, 50, 11, 0, 0, 440.0f, 1, -1.0f, -2.0},
      {60, 36, 50, 11, 0, 0, 440.0f, 0, 1.0f, 0.0},
  };
  for (const Case& c : cases) {
    PartialNote note = key(c.key);
    note.key_shift = c.key_shift;
    note.fine_tune_cents = c.fine_tune;
    note.master_tune_hz = c.master;
    const Block block = with(neutral(), {{WAVE, 0}, {COARSE, c.coarse}, {FINE, c.fine}, {PITCH_KF, c.keyfollow},
                                         {BENDER, c.bender}});
    Partial p;
    p.start(block, note);
    p.set_bend(c.bend);
    Audio a(RATE);
    p.render(a.data(), a.size());
    const double expected = c.master * std::pow(2.0, (c.semitones - 9.0) / 12.0);
    EXPECT_NEAR(cents(frequency(a, RATE / 10), expected), 0.0, 2.0)
        << "key " << c.key << " coarse " << c.coarse << " fine " << c.fine << " keyfollow " << c.keyfollow
        << " bend " << c.bend;
  }
}

// The pitch envelope held at level 60 (10 steps up): (level − 50) ×
// 2^(depth − 10) semitones, less for soft notes by the velocity sensitivity.
TEST(PartialPitch, EnvelopeDepthAndVelocity) {
  const std::tuple<int, int, int, double> cases[] = {
      // depth, velocity sensitivity, velocity, semitones
      {10, 0, 100, 10.0}, {8, 0, 100, 2.5}, {6, 0, 100, 0.625}, {4, 0, 100, 0.15625}, {0, 0, 100, 0.0},
      {10, 3, 127, 10.0}, {10, 3, 1, 2.5},  {10, 2, 64, 7.5},
  };
  for (const auto& [depth, sensitivity, velocity, semitones] : cases) {
    const Block block = with(neutral(), {{WAVE, 0}, {PENV_DEPTH, depth}, {PENV_VELO, sensitivity}, {PENV_L0, 60},
                                         {PENV_L1, 60}, {PENV_L2, 60}, {PENV_SUS, 60}});
    const Audio a = render(block, key(60, velocity), RATE / 2);
    const double expected = C4_HZ * std::pow(2.0, semitones / 12.0);
    EXPECT_NEAR(cents(frequency(a, RATE / 10), expected), 0.0, 2.0)
        << "depth " << depth << " sensitivity " << sensitivity << " velocity " << velocity;
  }

  // From level 60 down to 50 over T1 (0.7 s at 60): at 0.25-0.35 s the
  // pitch is still some 5.7 semitones up; time keyfollow 4 makes T1 a
  // quarter as long two octaves up, so there it has arrived.
  for (const auto& [keyfollow, cents_sharp] : {std::pair{0, 570.0}, std::pair{4, 0.0}}) {
    const Block block = with(neutral(), {{WAVE, 0}, {PENV_DEPTH, 10}, {PENV_L0, 60}, {PENV_L1, 50}, {PENV_L2, 50},
                                         {PENV_SUS, 50}, {PENV_TIME_KF, keyfollow}, {PENV_T1, 60}});
    const Audio a = render(block, key(84), RATE * 35 / 100);
    const double measured = cents(frequency(Audio(a.begin() + RATE / 4, a.end()), 0), C4_HZ * 4.0);
    EXPECT_NEAR(measured, cents_sharp, cents_sharp / 3.0 + 2.0) << "time keyfollow " << keyfollow;
  }
}

// The LFO sweeps the pitch by about 0.6 cent a step of depth, and CC 1 adds
// as much again a step of modulation sensitivity.
TEST(PartialPitch, VibratoDepthFollowsDepthAndModulation) {
  const std::tuple<int, int, int, double> cases[] = {
      // depth, modulation sensitivity, CC 1, cents of swing either way
      {0, 0, 0, 0.0}, {50, 0, 0, 30.0}, {100, 0, 127, 60.0}, {0, 100, 127, 60.0}, {100, 100, 127, 120.0}, {0, 100, 0, 0.0},
  };
  for (const auto& [depth, sensitivity, modulation, swing] : cases) {
    Partial p;
    p.start(with(neutral(), {{WAVE, 0}, {LFO_DEPTH, depth}, {LFO_MOD, sensitivity}}), key(60));
    p.set_modulation(modulation);
    Audio a(RATE);
    p.render(a.data(), a.size());
    // Pitch over each 20 ms, the widest either way of the mean.
    double low = 1e9, high = 0.0;
    for (std::size_t from = RATE / 10; from + RATE / 50 <= a.size(); from += RATE / 100) {
      const double hz = frequency(Audio(a.begin() + static_cast<std::ptrdiff_t>(from),
                                        a.begin() + static_cast<std::ptrdiff_t>(from + RATE / 50)), 0);
      low = std::min(low, hz), high = std::max(high, hz);
    }
    // Averaging over 20 ms shaves a little off a 6 Hz sine's peaks.
    EXPECT_NEAR(cents(high, low) / 2.0, swing * 0.95, 5.0 + swing * 0.1)
        << "depth " << depth << " sensitivity " << sensitivity << " CC 1 " << modulation;
  }
}

// Harmonics relative to the fundamental: a square has only the odd ones
// (1/n); a sawtooth all of them (1/n); a narrower pulse (by its width or by
// velocity) brings in the even ones.
TEST(PartialWave, Harmonics) {
  struct Case {
    int wave, width, width_velocity, velocity;
    bool even;  // even harmonics present
  };
  const Case cases[] = {
      {0, 0, 7, 100, false}, {1, 0, 7, 100, true}, {0, 50, 7, 100, true},
      {0, 0, 14, 127, true}, {0, 0, 14, 64, false}, {0, 35, 0, 127, false},
  };
  for (const Case& c : cases) {
    const Block block = with(neutral(), {{WAVE, c.wave}, {PW, c.width}, {PW_VELO, c.width_velocity}, {CUTOFF, 100}});
    const Audio a = render(block, key(48, c.velocity), RATE / 10 + Spectrum::SIZE);
    const Spectrum s(a, RATE / 10);
    const double f = C4_HZ / 2.0;
    const double fundamental = s.at(f);
    double strongest_even = -400.0;
    for (int n = 2; n <= 6; ++n) {
      const double relative = s.at(n * f) - fundamental;
      const bool plain = c.width == 0 && c.width_velocity == 7;
      if (plain && (n % 2 == 1 || c.wave == 1)) {
        EXPECT_NEAR(relative, 20.0 * std::log10(1.0 / n), 1.0) << "wave " << c.wave << " harmonic " << n;
      }
      if (n % 2 == 0) strongest_even = std::max(strongest_even, relative);
    }
    if (c.even) {
      EXPECT_GT(strongest_even, -10.0) << "wave " << c.wave << " width " << c.width << " velocity " << c.velocity;
    } else {
      EXPECT_LT(strongest_even, -50.0) << "wave " << c.wave << " width " << c.width << " velocity " << c.velocity;
    }
  }
}

// Nothing but the harmonics below half the sample rate comes within 60 dB
// of the fundamental, for a note at C7, whatever the wave.
TEST(PartialWave, NoAliasingAtC7) {
  const std::pair<int, int> cases[] = {{0, 0}, {1, 0}, {0, 70}, {1, 50}};  // wave, pulse width
  for (const auto& [wave, width] : cases) {
    const Block block = with(neutral(), {{WAVE, wave}, {PW, width}, {CUTOFF, 100}});
    const Audio a = render(block, key(96), RATE / 10 + Spectrum::SIZE);
    const Spectrum s(a, RATE / 10);
    const double f = C4_HZ * 8.0;
    const double fundamental = s.at(f);
    double worst = -400.0, worst_hz = 0.0;
    for (std::size_t i = 20; i < s.db.size(); ++i) {
      const double hz = static_cast<double>(i) * RATE / Spectrum::SIZE;
      const double n = hz / f;
      if (std::fabs(n - std::round(n)) * f < 8.0 * RATE / Spectrum::SIZE) continue;  // a harmonic's main lobe
      if (s.db[i] > worst) worst = s.db[i], worst_hz = hz;
    }
    EXPECT_LT(worst - fundamental, -60.0) << "wave " << wave << " width " << width << " at " << worst_hz << " Hz";
  }
}

// A lower cutoff lowers the spectral centroid; resonance lifts the
// harmonics near the cutoff (cutoff 60 at C4 lies at the 4th harmonic).
TEST(PartialFilter, CutoffAndResonance) {
  double previous = 1e9;
  for (const int cutoff : {100, 85, 70, 55, 40, 25}) {
    const Audio a = render(with(neutral(), {{CUTOFF, cutoff}}), key(60), RATE / 10 + Spectrum::SIZE);
    const double centroid = Spectrum(a, RATE / 10).centroid_hz();
    EXPECT_LT(centroid, previous) << "cutoff " << cutoff;
    previous = centroid;
  }
  const auto harmonics = [](int resonance) {
    const Audio a = render(with(neutral(), {{CUTOFF, 60}, {RESONANCE, resonance}}), key(60), RATE / 10 + Spectrum::SIZE);
    const Spectrum s(a, RATE / 10);
    std::array<double, 11> h{};
    for (std::size_t n = 1; n <= 10; ++n) h[n] = s.at(C4_HZ * static_cast<double>(n)) - s.at(C4_HZ);
    return h;
  };
  const auto flat = harmonics(0);
  for (const int resonance : {15, 30}) {
    const auto peaked = harmonics(resonance);
    std::size_t most = 2;
    for (std::size_t n = 2; n <= 10; ++n)
      if (peaked[n] - flat[n] > peaked[most] - flat[most]) most = n;
    EXPECT_EQ(most, 4u) << "resonance " << resonance;
    EXPECT_GT(peaked[4] - flat[4], resonance == 30 ? 18.0 : 6.0) << "resonance " << resonance;
  }
}

// How bright a sawtooth sounds against its pitch (spectral centroid over
// the fundamental) with the filter's keyfollow, bias and envelope, each
// against cutoff 50 at C4 with keyfollow 11 (constant brightness): +1
// brighter, 0 the same within 5%, −1 darker.
TEST(PartialFilter, KeyfollowBiasAndEnvelopeMoveTheCutoff) {
  const std::size_t frames = RATE / 20 + Spectrum::SIZE;
  const auto brightness = [&](const Block& block, int k, int velocity) {
    const Audio a = render(block, key(k, velocity), frames);
    return Spectrum(a, RATE / 20).centroid_hz() / (C4_HZ * std::pow(2.0, (k - 60) / 12.0));
  };
  const Block base = with(neutral(), {{CUTOFF, 50}});
  const double reference = brightness(base, 60, 100);
  struct Case {
    std::initializer_list<std::pair<std::size_t, int>> changes;
    int key, velocity, direction;
    const char* what;
  };
  const Case cases[] = {
      {{}, 72, 100, 0, "keyfollow 11 keeps the brightness"},
      {{{TVF_KF, 3}}, 72, 100, -1, "keyfollow 0: a high key is darker"},
      {{{TVF_KF, 3}}, 48, 100, 1, "keyfollow 0: a low key is brighter"},
      {{{TVF_KF, 14}}, 72, 100, 1, "keyfollow 2: a high key is brighter"},
      {{{TVF_BIAS_POINT, 93}, {TVF_BIAS_LEVEL, 14}}, 74, 100, 1, "bias > D4, up, a key above"},
      {{{TVF_BIAS_POINT, 93}, {TVF_BIAS_LEVEL, 0}}, 74, 100, -1, "bias > D4, down, a key above"},
      {{{TVF_BIAS_POINT, 93}, {TVF_BIAS_LEVEL, 0}}, 60, 100, 0, "bias > D4, a key below"},
      {{{TVF_BIAS_POINT, 20}, {TVF_BIAS_LEVEL, 0}}, 41, 100, -1, "bias < F3, down, an octave below"},
      {{{TVF_BIAS_POINT, 20}, {TVF_BIAS_LEVEL, 0}}, 60, 100, 0, "bias < F3, a key above"},
      {{{TVF_DEPTH, 40}}, 60, 100, 1, "envelope depth opens the filter"},
      {{{TVF_DEPTH, 40}, {TVF_SUS, 0}, {TVF_T1 + 3, 10}}, 60, 100, 0, "the envelope closed again at sustain 0"},
      {{{TVF_DEPTH, 40}, {TVF_VELO, 100}}, 60, 1, 0, "velocity sensitivity 100: no depth at velocity 1"},
      {{{TVF_DEPTH, 40}, {TVF_VELO, 100}}, 60, 127, 1, "velocity sensitivity 100: full depth at velocity 127"},
  };
  for (const Case& c : cases) {
    const double relative = brightness(with(base, c.changes), c.key, c.velocity) / reference;
    const double low = c.direction > 0 ? 1.1 : c.direction < 0 ? 0.0 : 0.95;
    const double high = c.direction > 0 ? 1e9 : c.direction < 0 ? 0.9 : 1.05;
    EXPECT_GT(relative, low) << c.what;
    EXPECT_LT(relative, high) << c.what;
  }
  // The envelope's depth keyfollow deepens it at high keys; its time
  // keyfollow shortens its attack there (from a lower cutoff, to stay
  // clear of the top).
  const Block dark = with(base, {{CUTOFF, 30}});
  const Block opening = with(dark, {{TVF_DEPTH, 40}, {TVF_T1, 60}});
  const auto early = [&](const Block& block, int k) {
    // The RMS frequency (slope over level) from 0.1 s to 0.2 s.
    const Audio a = render(block, key(k), RATE / 5);
    double level = 0.0, slope = 0.0;
    for (std::size_t i = RATE / 10; i < a.size(); ++i) {
      level += double{a[i]} * a[i];
      slope += double{a[i] - a[i - 1]} * (a[i] - a[i - 1]);
    }
    return std::sqrt(slope / level) * RATE / (2.0 * std::numbers::pi) / (C4_HZ * std::pow(2.0, (k - 60) / 12.0));
  };
  EXPECT_GT(brightness(with(dark, {{TVF_DEPTH, 20}, {TVF_DEPTH_KF, 4}}), 84, 100),
            1.1 * brightness(with(dark, {{TVF_DEPTH, 20}}), 84, 100));
  EXPECT_GT(early(with(opening, {{TVF_TIME_KF, 4}}), 84), 1.1 * early(opening, 84));
}

// Any bytes (those above a parameter's range count as its maximum), any
// key, velocity, bend and note-off: the audio stays finite and within the
// highest resonant peak, and every partial that ends says so.
TEST(PartialFilter, AnyBlockRendersFiniteBoundedAudio) {
  std::uint32_t seed = 12345;
  const auto next = [&seed](int below) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(below));
  };
  for (int round = 0; round < 300; ++round) {
    Block block{};
    for (auto& b : block) b = static_cast<std::uint8_t>(next(128));
    PartialNote note = key(12 + next(97), 1 + next(127));
    note.no_sustain = next(2) == 1;
    Partial p;
    p.start(block, note);
    p.set_bend(static_cast<float>(next(201) - 100) / 100.0f);
    p.set_modulation(next(128));
    Audio a(RATE / 4);
    p.render(a.data(), RATE / 10);
    p.release();
    p.render(a.data() + RATE / 10, a.size() - RATE / 10);
    float peak = 0.0f;
    bool finite = true;
    for (const float x : a) finite = finite && std::isfinite(x), peak = std::max(peak, std::fabs(x));
    EXPECT_TRUE(finite) << "round " << round;
    EXPECT_LT(peak, 10.0f) << "round " << round;
    if (!p.active()) {
      EXPECT_EQ(a.back(), 0.0f) << "round " << round;
    }
  }
}

// Partials rendered side by side (more than one group of lanes, some
// starting late, some let go on the way, in pieces of every length) each
// sound as when rendered alone.
TEST(PartialLanes, SideBySideEachSoundsAsAlone) {
  constexpr std::size_t COUNT = 11;
  constexpr std::size_t FRAMES = RATE / 4;
  std::uint32_t seed = 777;
  const auto next = [&seed](int below) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(below));
  };
  struct Setup {
    Block block;
    PartialNote note;
    std::uint32_t delay;
    float bend;
    int modulation;
    std::size_t release_at;
  };
  std::vector<Setup> setups;
  for (std::size_t i = 0; i < COUNT; ++i) {
    Block block = with(neutral(), {{WAVE, next(2)}, {PW, next(101)}, {CUTOFF, 30 + next(70)}, {RESONANCE, next(31)},
                                   {TVF_DEPTH, next(101)}, {TVF_T1, next(80)}, {LFO_DEPTH, next(101)},
                                   {PENV_DEPTH, next(11)}, {PENV_L0, next(101)}, {PENV_T1, next(70)},
                                   {TVA_T1, next(60)}, {TVA_T5, next(60)}});
    PartialNote note = key(24 + next(85), 1 + next(127));
    note.no_sustain = next(4) == 0;
    setups.push_back({block, note, static_cast<std::uint32_t>(next(8)), static_cast<float>(next(201) - 100) / 100.0f,
                      next(128), i % 2 == 0 ? static_cast<std::size_t>(next(static_cast<int>(FRAMES))) : SIZE_MAX});
  }
  const auto start = [](Partial& p, const Setup& s) {
    p.start(s.block, s.note);
    p.delay(s.delay);
    p.set_bend(s.bend);
    p.set_modulation(s.modulation);
  };
  std::vector<Partial> side(COUNT);
  std::vector<Audio> together(COUNT, Audio(FRAMES));
  std::vector<Partial*> partials;
  for (std::size_t i = 0; i < COUNT; ++i) start(side[i], setups[i]), partials.push_back(&side[i]);
  for (std::size_t done = 0; done < FRAMES;) {
    std::size_t n = std::min<std::size_t>(FRAMES - done, 1 + done % 301);
    for (std::size_t i = 0; i < COUNT; ++i) {
      if (setups[i].release_at == done) side[i].release();
      if (setups[i].release_at > done) n = std::min(n, setups[i].release_at - done);
    }
    std::vector<float*> outs;
    for (Audio& a : together) outs.push_back(a.data() + done);
    synth::render_partials(partials.data(), outs.data(), COUNT, n);
    done += n;
  }
  for (std::size_t i = 0; i < COUNT; ++i) {
    Partial alone;
    start(alone, setups[i]);
    Audio a(FRAMES);
    for (std::size_t done = 0; done < FRAMES;) {
      std::size_t n = std::min<std::size_t>(FRAMES - done, 100 + done % 37);
      if (setups[i].release_at == done) alone.release();
      if (setups[i].release_at > done) n = std::min(n, setups[i].release_at - done);
      alone.render(a.data() + done, n);
      done += n;
    }
    // Alike to float rounding (where lanes are worked out together or
    // alone, the compiler may fuse a multiply and an add differently).
    float worst = 0.0f;
    for (std::size_t f = 0; f < FRAMES; ++f) worst = std::max(worst, std::fabs(a[f] - together[i][f]));
    EXPECT_LT(worst, 1e-4f) << "partial " << i;
    EXPECT_EQ(alone.active(), side[i].active()) << "partial " << i;
  }
}

// A sawtooth at C6 (the neutral partial, changed; ten periods to 10 ms),
// its level measured from the audio.
Audio envelope_note(std::initializer_list<std::pair<std::size_t, int>> changes, PartialNote note, double seconds,
                    std::size_t release_at = SIZE_MAX) {
  return render(with(neutral(), changes), note, static_cast<std::size_t>(seconds * RATE), release_at);
}

// Attack and decay take about the time the time scale gives (10 ms at 10,
// 0.13 s at 40, 0.7 s at 60), longer for higher values; velocity time
// follow shortens the attack of hard notes.
TEST(PartialEnvelope, TvaTimes) {
  const double full = level_db(envelope_note({}, key(84), 0.5), RATE / 4, RATE / 10);
  const std::tuple<int, int, int, double> attacks[] = {
      // T1, time velocity follow, velocity, seconds to come within 1 dB of full
      {20, 0, 100, 0.025}, {40, 0, 100, 0.13}, {60, 0, 100, 0.7}, {60, 4, 127, 0.7 / 4}, {60, 4, 1, 0.7 * 4},
  };
  for (const auto& [time, follow, velocity, seconds] : attacks) {
    const Audio a = envelope_note({{TVA_T1, time}, {TVA_TVEL, follow}, {TVA_VELO, 50}}, key(84, velocity), seconds * 2 + 0.2);
    const double measured = settles_s(a, 0, full, 1.0);
    EXPECT_GT(measured, seconds * 0.6) << "T1 " << time << " follow " << follow << " velocity " << velocity;
    EXPECT_LT(measured, seconds * 1.3) << "T1 " << time << " follow " << follow << " velocity " << velocity;
  }
  double previous = 0.0;
  for (const int time : {20, 35, 50, 65}) {
    // Decay from level 100 to a sustain of 60.
    const Audio a = envelope_note({{TVA_T2, time}, {TVA_L2, 60}, {TVA_L3, 60}, {TVA_SUS, 60}}, key(84), 2.5);
    const double held = level_db(a, a.size() - RATE / 10, RATE / 10);
    const double measured = settles_s(a, 0, held, 1.0);
    EXPECT_GT(measured, previous) << "T2 " << time;
    previous = measured;
    // Time keyfollow 4 halves it every octave up: an eighth at C7.
    const Audio higher = envelope_note({{TVA_T2, time}, {TVA_L2, 60}, {TVA_L3, 60}, {TVA_SUS, 60}, {TVA_TIME_KF, 4}},
                                       key(96), 2.5);
    const double shorter = settles_s(higher, 0, level_db(higher, higher.size() - RATE / 10, RATE / 10), 1.0);
    if (time > 20) {  // 3 ms at C7 is below what 10 ms windows can tell
      EXPECT_NEAR(shorter / measured, 0.125, 0.04) << "T2 " << time << " time keyfollow 4";
    }
  }
  previous = 0.0;
  for (const int time : {20, 35, 50, 65}) {
    // Release: the time to fall 40 dB after the key is let go.
    const Audio a = envelope_note({{TVA_T5, time}}, key(84), 3.0, RATE / 5);
    std::size_t i = RATE / 5;
    while (i + 160 < a.size() && level_db(a, i, 160) > full - 40.0) i += 40;
    const double measured = static_cast<double>(i - RATE / 5) / RATE;
    EXPECT_GT(measured, previous) << "T5 " << time;
    previous = measured;
  }
}

// The held level follows the sustain level on a logarithmic scale: steps
// near the top matter less than those further down; 0 dies after T4.
TEST(PartialEnvelope, TvaSustainLevel) {
  std::vector<double> held;
  for (const int sustain : {100, 90, 80, 60, 40, 20}) {
    Partial p;
    const Audio a = render(with(neutral(), {{TVA_L3, sustain}, {TVA_SUS, sustain}, {TVA_T4, 30}}), key(60), RATE, SIZE_MAX, &p);
    held.push_back(level_db(a, a.size() - RATE / 10, RATE / 10));
    EXPECT_TRUE(p.active()) << "sustain " << sustain;
  }
  for (std::size_t i = 1; i < held.size(); ++i) EXPECT_LT(held[i], held[i - 1]);
  EXPECT_LT(held[0] - held[1], held[1] - held[2]);
  EXPECT_GT(held[0] - held[5], 25.0);

  Partial p;
  const Audio a = render(with(neutral(), {{TVA_L3, 50}, {TVA_SUS, 0}, {TVA_T4, 40}}), key(60), RATE, SIZE_MAX, &p);
  EXPECT_FALSE(p.active()) << "sustain 0 ends the note while the key is held";
  EXPECT_LT(level_db(a, RATE / 2, RATE / 10), -100.0);
}

// TVA velocity sensitivity: 50 none; above, harder notes louder; below,
// the other way round. A bias point attenuates keys in its range the more
// the further they are from it, the more the lower its level.
TEST(PartialEnvelope, TvaVelocityAndBias) {
  const auto level = [](int sensitivity, int velocity) {
    return level_db(envelope_note({{TVA_VELO, sensitivity}}, key(60, velocity), 0.3), RATE / 5, RATE / 10);
  };
  EXPECT_NEAR(level(50, 127), level(50, 20), 0.1);
  EXPECT_NEAR(level(50, 127), level(100, 127), 0.1);
  EXPECT_GT(level(100, 127), level(100, 64) + 6.0);
  EXPECT_GT(level(100, 64), level(100, 20) + 6.0);
  EXPECT_GT(level(75, 64), level(100, 64));
  EXPECT_GT(level(0, 20), level(0, 127) + 6.0);

  const auto biased = [](std::initializer_list<std::pair<std::size_t, int>> changes, int k) {
    return level_db(envelope_note(changes, key(k), 0.3), RATE / 5, RATE / 10) -
           level_db(envelope_note({}, key(k), 0.3), RATE / 5, RATE / 10);
  };
  // > C5 (byte 103) and < C3 (byte 15), at levels 0 and 8.
  EXPECT_NEAR(biased({{TVA_BIAS_POINT1, 103}, {TVA_BIAS_LEVEL1, 0}}, 72), 0.0, 0.1);
  EXPECT_NEAR(biased({{TVA_BIAS_POINT1, 103}, {TVA_BIAS_LEVEL1, 0}}, 60), 0.0, 0.1);
  EXPECT_LT(biased({{TVA_BIAS_POINT1, 103}, {TVA_BIAS_LEVEL1, 0}}, 84),
            biased({{TVA_BIAS_POINT1, 103}, {TVA_BIAS_LEVEL1, 0}}, 78) - 3.0);
  EXPECT_LT(biased({{TVA_BIAS_POINT1, 103}, {TVA_BIAS_LEVEL1, 0}}, 84),
            biased({{TVA_BIAS_POINT1, 103}, {TVA_BIAS_LEVEL1, 8}}, 84) - 3.0);
  EXPECT_LT(biased({{TVA_BIAS_POINT1, 103}, {TVA_BIAS_LEVEL1, 8}}, 84), -1.0);
  EXPECT_NEAR(biased({{TVA_BIAS_POINT1, 103}, {TVA_BIAS_LEVEL1, 12}}, 84), 0.0, 0.1);
  EXPECT_LT(biased({{TVA_BIAS_POINT2, 15}, {TVA_BIAS_LEVEL2, 0}}, 36), -6.0);
  EXPECT_NEAR(biased({{TVA_BIAS_POINT2, 15}, {TVA_BIAS_LEVEL2, 0}}, 60), 0.0, 0.1);
}

// With no sustain the note-off changes nothing: every envelope runs
// through its decay and release by itself and the partial ends; with
// sustain the same note-off cuts it short.
TEST(PartialEnvelope, NoSustainIgnoresRelease) {
  const Block block = with(neutral(), {{TVA_T4, 40}, {TVA_SUS, 80}, {TVA_T5, 30}});
  PartialNote note = key(60);
  note.no_sustain = true;
  Partial held, released;
  const Audio a = render(block, note, RATE, SIZE_MAX, &held);
  const Audio b = render(block, note, RATE, RATE / 20, &released);
  EXPECT_EQ(a, b);
  EXPECT_FALSE(held.active());
  EXPECT_LT(level_db(a, RATE / 2, RATE / 10), -100.0);

  note.no_sustain = false;
  Partial sustained;
  const Audio c = render(block, note, RATE, SIZE_MAX, &sustained);
  const Audio d = render(block, note, RATE, RATE / 20);
  EXPECT_TRUE(sustained.active());
  EXPECT_GT(level_db(c, RATE / 2, RATE / 10), -20.0);
  EXPECT_LT(level_db(d, RATE / 2, RATE / 10), -100.0);
}

// Pairs by their structure: a ring gives the sum and difference of the two
// pitches and neither pitch itself; a mix gives both pitches and no sum;
// the stereo structures put the upper partial left and the lower right; a
// partial that is not there (muted, or a PCM partial with no wave) is
// silent, and so is its ring.
TEST(PartialStructure, RingMixAndStereo) {
  // Nearly sines (low cutoff), a tritone apart so that no product of
  // their overtones falls near either.
  const Block upper = with(neutral(), {{WAVE, 0}, {CUTOFF, 45}});
  const Block lower = with(neutral(), {{WAVE, 0}, {CUTOFF, 45}, {COARSE, 42}});
  const double f1 = C4_HZ, f2 = C4_HZ * std::numbers::sqrt2;
  struct Case {
    int structure;
    bool lower_there;
    std::array<bool, 4> left, right;  // f1, f2, f2 − f1, f1 + f2 present
  };
  const Case cases[] = {
      {0, true, {true, true, false, false}, {true, true, false, false}},
      {1, true, {true, false, true, true}, {true, false, true, true}},
      {9, true, {false, false, true, true}, {false, false, true, true}},
      {7, true, {true, false, false, false}, {false, true, false, false}},
      {4, true, {true, false, true, true}, {true, false, true, true}},
      {4, false, {true, false, false, false}, {true, false, false, false}},
      {10, false, {false, false, false, false}, {false, false, false, false}},
  };
  for (const Case& c : cases) {
    Partial u, l;
    u.start(upper, key(60));
    l.start(lower, key(60));
    const std::size_t frames = RATE / 10 + Spectrum::SIZE;
    Audio left(frames, 0.0f), right(frames, 0.0f);
    synth::render_pair(synth::pair_structure(c.structure), &u, c.lower_there ? &l : nullptr, left.data(), right.data(),
                       frames);
    for (const auto& [audio, expected, side] : {std::tuple{&left, c.left, "left"}, std::tuple{&right, c.right, "right"}}) {
      const Spectrum s(*audio, RATE / 10);
      const double hz[4] = {f1, f2, f2 - f1, f1 + f2};
      for (std::size_t i = 0; i < 4; ++i) {
        // Against a full-scale sine through the same window.
        const double relative = s.at(hz[i]) - 20.0 * std::log10(0.36 * Spectrum::SIZE / 2.0);
        if (expected[i]) {
          EXPECT_GT(relative, -30.0) << "structure " << c.structure << " " << side << " " << hz[i] << " Hz";
        } else {
          EXPECT_LT(relative, -60.0) << "structure " << c.structure << " " << side << " " << hz[i] << " Hz";
        }
      }
    }
  }
}

}  // namespace
