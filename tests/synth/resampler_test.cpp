// The resampler on measured audio: sines keep their frequency and level,
// input frames land on their output frames, images of the input's band
// stay far down, any block size gives the same samples, equal rates pass
// through bit for bit, reset() starts afresh and rendering allocates
// nothing.

#include "synth/resampler.h"
#include "zero_crossings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

#if !defined(__SANITIZE_ADDRESS__)
// Every allocation in the process passes through here (the library's too,
// which is C), counted while `counting_allocations` is set. Sanitizer
// builds keep their own allocator, and skip the test that counts.
namespace {
bool counting_allocations = false;
long allocations = 0;
void count_allocation() {
  if (counting_allocations) ++allocations;
}
}  // namespace

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);

void* malloc(std::size_t size) noexcept {
  count_allocation();
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept {
  count_allocation();
  return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size) noexcept {
  count_allocation();
  return __libc_realloc(block, size);
}
void* memalign(std::size_t alignment, std::size_t size) noexcept {
  count_allocation();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  count_allocation();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** block, std::size_t alignment, std::size_t size) noexcept {
  count_allocation();
  *block = __libc_memalign(alignment, size);
  return *block == nullptr ? ENOMEM : 0;
}
void free(void* block) noexcept { __libc_free(block); }
}
#endif

namespace {

constexpr int MODULE_RATE = 32000;
constexpr double PI = std::numbers::pi;

// The output rates a device may run at, and the module's own.
constexpr int OUTPUT_RATES[] = {48000, 44100, 96000, 32000};

// A sine on each channel, from frame 0 of its own count: `left_hz` at
// `left_level` on the left, `right_hz` at `right_level` on the right.
struct Sines {
  double left_hz = 1000;
  double left_level = 0.5;
  double right_hz = 1500;
  double right_level = 0.25;
  std::uint64_t frame = 0;

  void operator()(float* out, std::size_t frames) {
    for (std::size_t i = 0; i < frames; ++i, ++frame) {
      const double t = static_cast<double>(frame) / MODULE_RATE;
      out[2 * i] = static_cast<float>(left_level * std::sin(2 * PI * left_hz * t));
      out[2 * i + 1] = static_cast<float>(right_level * std::sin(2 * PI * right_hz * t));
    }
  }
};

// A resampler from the module's rate on `sines`, kept by the test.
synth::Resampler resampler_on(Sines& sines, int output_rate) {
  return synth::Resampler(MODULE_RATE, output_rate, [&sines](float* out, std::size_t frames) { sines(out, frames); });
}

// `frames` output frames, interleaved, asked for in blocks of `block`.
std::vector<float> render(synth::Resampler& resampler, std::size_t frames, std::size_t block) {
  std::vector<float> out(2 * frames);
  for (std::size_t done = 0; done < frames; done += block) {
    resampler.render(out.data() + 2 * done, std::min(block, frames - done));
  }
  return out;
}

// One channel (0 left, 1 right) of interleaved audio from frame `from`,
// `frames` long.
std::vector<double> channel(const std::vector<float>& audio, int which, std::size_t from, std::size_t frames) {
  std::vector<double> samples(frames);
  for (std::size_t i = 0; i < frames; ++i) samples[i] = audio[2 * (from + i) + static_cast<std::size_t>(which)];
  return samples;
}

double frequency_hz(const std::vector<double>& samples, int rate) {
  return synth_test::rising_crossings_hz(std::span<const double>(samples), rate);
}

// The peak level of a sine from its RMS over whole cycles.
double level(const std::vector<double>& samples) {
  double sum = 0;
  for (const double s : samples) sum += s * s;
  return std::sqrt(2 * sum / static_cast<double>(samples.size()));
}

double decibels(double ratio) { return 20 * std::log10(ratio); }

// The amplitude spectrum of `samples` (a power of two long) under a
// four-term Blackman-Harris window, scaled so that a sine of peak 1 on a
// bin reads 1 there; the window's side lobes lie below -92 dB.
std::vector<double> spectrum(const std::vector<double>& samples) {
  const std::size_t n = samples.size();
  std::vector<std::complex<double>> x(n);
  double window_sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double phase = 2 * PI * static_cast<double>(i) / static_cast<double>(n);
    const double w = 0.35875 - 0.48829 * std::cos(phase) + 0.14128 * std::cos(2 * phase) - 0.01168 * std::cos(3 * phase);
    window_sum += w;
    x[i] = samples[i] * w;
  }
  // Iterative radix-2 transform: bit-reversed order, then the butterflies.
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (std::size_t length = 2; length <= n; length <<= 1) {
    const std::complex<double> step = std::polar(1.0, -2 * PI / static_cast<double>(length));
    for (std::size_t start = 0; start < n; start += length) {
      std::complex<double> turn = 1;
      for (std::size_t k = 0; k < length / 2; ++k, turn *= step) {
        const std::complex<double> odd = x[start + k + length / 2] * turn;
        x[start + k + length / 2] = x[start + k] - odd;
        x[start + k] += odd;
      }
    }
  }
  std::vector<double> amplitudes(n / 2);
  for (std::size_t k = 0; k < n / 2; ++k) amplitudes[k] = 2 * std::abs(x[k]) / window_sum;
  return amplitudes;
}

// Output frames left out of a measurement while the filter settles on the
// sines' abrupt start.
constexpr std::size_t SETTLING_FRAMES = 8192;

TEST(ResamplerTest, SinesKeepTheirFrequencyAndLevel) {
  for (const int rate : OUTPUT_RATES) {
    SCOPED_TRACE(rate);
    Sines sines;
    synth::Resampler resampler = resampler_on(sines, rate);
    const auto one_second = static_cast<std::size_t>(rate);
    const std::vector<float> out = render(resampler, SETTLING_FRAMES + one_second, 512);
    for (const auto& [which, hz, peak] : {std::tuple{0, sines.left_hz, sines.left_level},
                                          std::tuple{1, sines.right_hz, sines.right_level}}) {
      SCOPED_TRACE(which == 0 ? "left" : "right");
      const std::vector<double> samples = channel(out, which, SETTLING_FRAMES, one_second);
      EXPECT_NEAR(frequency_hz(samples, rate), hz, 0.1);
      EXPECT_NEAR(decibels(level(samples) / peak), 0.0, 0.1);
    }
  }
}

TEST(ResamplerTest, AnInputFrameSoundsAtItsOutputFrame) {
  // A click one second in, and one ten seconds in, peak on the output
  // frames of the same times; the source has rendered what the output
  // needs and at most the lookahead more.
  for (const int rate : OUTPUT_RATES) {
    SCOPED_TRACE(rate);
    std::uint64_t frame = 0;
    synth::Resampler resampler(MODULE_RATE, rate, [&frame](float* out, std::size_t frames) {
      for (std::size_t i = 0; i < frames; ++i, ++frame) {
        const float click = frame == MODULE_RATE || frame == 10 * MODULE_RATE ? 1.0f : 0.0f;
        out[2 * i] = click;
        out[2 * i + 1] = -click;
      }
    });
    const auto seconds = [rate](std::size_t n) { return n * static_cast<std::size_t>(rate); };
    const std::vector<float> out = render(resampler, seconds(11), 1000);
    for (const std::size_t second : {1u, 10u}) {
      SCOPED_TRACE(second);
      std::size_t loudest = 0;
      for (std::size_t i = seconds(second) - 500; i < seconds(second) + 500; ++i) {
        if (std::abs(out[2 * i]) > std::abs(out[2 * loudest])) loudest = i;
      }
      EXPECT_NEAR(static_cast<double>(loudest), static_cast<double>(seconds(second)), 1.0);
      EXPECT_EQ(out[2 * loudest + 1], -out[2 * loudest]);
    }
    EXPECT_EQ(resampler.frames_rendered(), seconds(11));
    EXPECT_GE(resampler.input_frames_rendered(), resampler.input_frames_for(seconds(11)));
    EXPECT_LE(resampler.input_frames_rendered(), resampler.input_frames_for(seconds(11)) + resampler.lookahead_frames());
  }
}

TEST(ResamplerTest, InputFramesForAnOutputPositionAreExact) {
  // floor(output × 32000 / rate), at the start and 10^12 seconds in, where
  // output × 32000 no longer fits in 64 bits.
  constexpr std::uint64_t LONG = 1'000'000'000'000;
  for (const auto& [rate, output, input] : {
           std::tuple{44100, std::uint64_t{0}, std::uint64_t{0}},
           std::tuple{44100, std::uint64_t{1}, std::uint64_t{0}},
           std::tuple{44100, std::uint64_t{2}, std::uint64_t{1}},
           std::tuple{44100, 44100 * LONG + 2, 32000 * LONG + 1},
           std::tuple{44100, 44100 * LONG - 1, 32000 * LONG - 1},
           std::tuple{48000, std::uint64_t{3}, std::uint64_t{2}},
           std::tuple{48000, 48000 * LONG + 1, 32000 * LONG},
           std::tuple{96000, std::uint64_t{5}, std::uint64_t{1}},
           std::tuple{32000, 32000 * LONG + 7, 32000 * LONG + 7},
       }) {
    SCOPED_TRACE(rate);
    Sines sines;
    const synth::Resampler resampler = resampler_on(sines, rate);
    EXPECT_EQ(resampler.input_frames_for(output), input) << output;
  }
}

TEST(ResamplerTest, BlockSizesGiveTheSameSamplesAndTheSourceStaysClose) {
  // One second and a bit in blocks of one frame, an audio period, a long
  // buffer and an odd size; after each block the source is no further
  // ahead than the lookahead, which stays short enough for live play.
  for (const int rate : OUTPUT_RATES) {
    SCOPED_TRACE(rate);
    const std::size_t frames = static_cast<std::size_t>(rate) + 1000;
    std::vector<float> first;
    for (const std::size_t block : {1u, 64u, 4096u, 1000u}) {
      SCOPED_TRACE(block);
      Sines sines;
      synth::Resampler resampler = resampler_on(sines, rate);
      if (resampler.passes_through()) {
        EXPECT_EQ(resampler.lookahead_frames(), 0u);
      } else {
        EXPECT_GT(resampler.lookahead_frames(), 0u);
        EXPECT_LE(resampler.lookahead_frames(), MODULE_RATE / 80u);  // 12.5 ms
      }
      std::vector<float> out(2 * frames);
      std::uint64_t most_ahead = 0;
      for (std::size_t done = 0; done < frames; done += block) {
        resampler.render(out.data() + 2 * done, std::min(block, frames - done));
        const std::uint64_t needed = resampler.input_frames_for(resampler.frames_rendered());
        ASSERT_GE(resampler.input_frames_rendered(), needed);
        most_ahead = std::max(most_ahead, resampler.input_frames_rendered() - needed);
      }
      EXPECT_LE(most_ahead, resampler.lookahead_frames());
      if (first.empty()) {
        first = out;
      } else {
        EXPECT_EQ(out, first);
      }
    }
  }
}

TEST(ResamplerTest, EqualRatesPassTheSourceThroughBitForBit) {
  // The source is asked for exactly the blocks render() is asked for, and
  // what it writes (noise, every float bit counting) is what comes out.
  const auto noise = [](std::uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(static_cast<std::int32_t>(state)) / 2147483648.0f;
  };
  std::vector<std::size_t> asked;
  std::uint32_t state = 1;
  synth::Resampler resampler(MODULE_RATE, MODULE_RATE, [&](float* out, std::size_t frames) {
    asked.push_back(frames);
    for (std::size_t i = 0; i < 2 * frames; ++i) out[i] = noise(state);
  });
  ASSERT_TRUE(resampler.passes_through());
  std::vector<float> expected;
  std::uint32_t again = 1;
  for (std::size_t i = 0; i < 2 * (1 + 64 + 4096); ++i) expected.push_back(noise(again));
  std::vector<float> out(expected.size());
  resampler.render(out.data(), 1);
  resampler.render(out.data() + 2, 64);
  resampler.render(out.data() + 2 * 65, 4096);
  EXPECT_EQ(out, expected);
  EXPECT_EQ(asked, (std::vector<std::size_t>{1, 64, 4096}));
  EXPECT_EQ(resampler.frames_rendered(), 1u + 64 + 4096);
  EXPECT_EQ(resampler.input_frames_rendered(), 1u + 64 + 4096);
}

TEST(ResamplerTest, NothingComesOutAboveTheInputBand) {
  // Sines near the input's Nyquist frequency (14.5 and 15 kHz of 16 kHz):
  // their images (from 17 kHz up) stay 90 dB below them.
  constexpr std::size_t WINDOW = 1 << 15;
  for (const int rate : OUTPUT_RATES) {
    if (rate == MODULE_RATE) continue;  // nothing above the input band
    SCOPED_TRACE(rate);
    Sines sines{.left_hz = 15000, .left_level = 0.5, .right_hz = 14500, .right_level = 0.5};
    synth::Resampler resampler = resampler_on(sines, rate);
    const std::vector<float> out = render(resampler, SETTLING_FRAMES + WINDOW, 512);
    for (const int which : {0, 1}) {
      SCOPED_TRACE(which == 0 ? "left" : "right");
      const std::vector<double> amplitudes = spectrum(channel(out, which, SETTLING_FRAMES, WINDOW));
      const double hz_per_bin = static_cast<double>(rate) / WINDOW;
      double loudest_above = 0;
      for (std::size_t k = 0; k < amplitudes.size(); ++k) {
        if (static_cast<double>(k) * hz_per_bin >= MODULE_RATE / 2.0) loudest_above = std::max(loudest_above, amplitudes[k]);
      }
      EXPECT_LT(decibels(loudest_above / 0.5), -90.0);
      // And the sine itself is there: the measurement sees what it should.
      const double hz = which == 0 ? sines.left_hz : sines.right_hz;
      EXPECT_GT(amplitudes[static_cast<std::size_t>(std::lround(hz / hz_per_bin))], 0.25);
    }
  }
}

TEST(ResamplerTest, ResetStartsAfresh) {
  // After half a second of one piece, reset() and the same source from its
  // start give what a new resampler gives, with both positions back at 0.
  for (const int rate : OUTPUT_RATES) {
    SCOPED_TRACE(rate);
    Sines fresh_sines;
    synth::Resampler fresh = resampler_on(fresh_sines, rate);
    const std::vector<float> expected = render(fresh, 10000, 256);

    Sines sines{.left_hz = 440, .left_level = 0.9, .right_hz = 3000, .right_level = 0.7};
    synth::Resampler reused = resampler_on(sines, rate);
    render(reused, static_cast<std::size_t>(rate) / 2 + 17, 256);
    reused.reset();
    EXPECT_EQ(reused.frames_rendered(), 0u);
    EXPECT_EQ(reused.input_frames_rendered(), 0u);
    sines = Sines{};
    EXPECT_EQ(render(reused, 10000, 256), expected);
  }
}

TEST(ResamplerTest, RenderingAllocatesNothing) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers keep their own allocator";
#else
  // Blocks of every size, fresh and after reset(), counted from the first
  // render to the last.
  for (const int rate : OUTPUT_RATES) {
    SCOPED_TRACE(rate);
    Sines sines;
    synth::Resampler resampler = resampler_on(sines, rate);
    std::vector<float> out(2 * 8192);
    for (const bool after_reset : {false, true}) {
      SCOPED_TRACE(after_reset ? "after reset" : "fresh");
      if (after_reset) resampler.reset();
      allocations = 0;
      counting_allocations = true;
      for (const std::size_t block : {1u, 64u, 4096u, 8192u, 1000u, 37u}) {
        for (std::size_t done = 0; done < static_cast<std::size_t>(rate) / 2; done += block) {
          resampler.render(out.data(), block);
        }
      }
      counting_allocations = false;
      EXPECT_EQ(allocations, 0);
    }
  }
#endif
}

TEST(ResamplerTest, RatesOutOfRangeAreRefused) {
  const auto nothing = [](float*, std::size_t) {};
  for (const auto& [input, output] : {std::pair{0, 48000}, std::pair{32000, -1}, std::pair{32000, 10'000'000}}) {
    EXPECT_THROW(synth::Resampler(input, output, nothing), std::invalid_argument) << input << " " << output;
  }
}

}  // namespace
