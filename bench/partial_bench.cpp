// Benchmark of synthetic partials at the module's 32 kHz: seconds of
// audio rendered per second of processor time (audio_s, the times real
// time), in blocks of 512 frames, for one square or sawtooth at C3 and C7
// with a resonant filter opening on its envelope, vibrato and a held
// five-stage TVA, for a ring-modulated pair rendered into stereo, and for
// 8 or 32 such partials (alternately square and sawtooth, a semitone
// apart from C2) rendered side by side (render_partials: audio_s counts
// the seconds of all of them together, so it is the times real time for
// the whole set).
//
// Run: build/default/bench/partial_bench

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "synth/partial.h"

namespace {

constexpr int RATE = 32'000;
constexpr std::size_t BLOCK_FRAMES = 512;
constexpr std::size_t SECONDS = 10;

std::array<std::uint8_t, synth::PARTIAL_SIZE> busy_partial(int wave) {
  std::array<std::uint8_t, synth::PARTIAL_SIZE> b{};
  // Pitch at the key with vibrato; filter at 50 with resonance 10 opening
  // on its envelope; a TVA attack, decay and a held sustain.
  const std::pair<std::size_t, int> values[] = {
      {0x00, 36}, {0x01, 50}, {0x02, 11}, {0x03, 1},  {0x04, wave}, {0x07, 7},  {0x0F, 50}, {0x10, 50},
      {0x11, 50}, {0x12, 50}, {0x13, 50}, {0x14, 60}, {0x15, 20},   {0x16, 30}, {0x17, 50}, {0x18, 10},
      {0x19, 11}, {0x1A, 64}, {0x1B, 7},  {0x1C, 50}, {0x20, 30},   {0x21, 40}, {0x25, 100}, {0x26, 60},
      {0x27, 80}, {0x28, 70}, {0x29, 90}, {0x2A, 60}, {0x2C, 12},   {0x2E, 12}, {0x31, 20}, {0x32, 40},
      {0x35, 25}, {0x36, 100}, {0x37, 90}, {0x38, 85}, {0x39, 80},
  };
  for (const auto& [offset, value] : values) b[offset] = static_cast<std::uint8_t>(value);
  return b;
}

void one_partial(benchmark::State& state) {
  const auto block = busy_partial(static_cast<int>(state.range(0)));
  synth::PartialNote note;
  note.key = static_cast<int>(state.range(1));
  std::vector<float> out(BLOCK_FRAMES);
  double seconds = 0;
  for (auto _ : state) {
    synth::Partial p;
    p.start(block, note);
    for (std::size_t done = 0; done < SECONDS * RATE; done += BLOCK_FRAMES) {
      p.render(out.data(), BLOCK_FRAMES);
      benchmark::DoNotOptimize(out.data());
    }
    seconds += SECONDS;
  }
  state.counters["audio_s"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(one_partial)->ArgNames({"wave", "key"})->ArgsProduct({{0, 1}, {48, 96}})->Unit(benchmark::kMillisecond);

void ring_pair(benchmark::State& state) {
  const auto upper = busy_partial(0);
  auto lower = busy_partial(0);
  lower[0x00] = 55;  // an octave and a fifth up
  synth::PartialNote note;
  std::vector<float> left(BLOCK_FRAMES), right(BLOCK_FRAMES);
  double seconds = 0;
  for (auto _ : state) {
    synth::Partial u, l;
    u.start(upper, note);
    l.start(lower, note);
    for (std::size_t done = 0; done < SECONDS * RATE; done += BLOCK_FRAMES) {
      synth::render_pair(synth::pair_structure(1), &u, &l, left.data(), right.data(), BLOCK_FRAMES);
      benchmark::DoNotOptimize(left.data());
    }
    seconds += SECONDS;
  }
  state.counters["audio_s"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(ring_pair)->Unit(benchmark::kMillisecond);

void side_by_side(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const auto square = busy_partial(0), saw = busy_partial(1);
  std::vector<synth::Partial> partials(count);
  std::vector<synth::Partial*> pointers(count);
  std::vector<std::vector<float>> outs(count, std::vector<float>(BLOCK_FRAMES));
  std::vector<float*> out_pointers(count);
  for (std::size_t i = 0; i < count; ++i) pointers[i] = &partials[i], out_pointers[i] = outs[i].data();
  double seconds = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < count; ++i) {
      synth::PartialNote note;
      note.key = 36 + static_cast<int>(i);
      partials[i].start(i % 2 == 0 ? square : saw, note);
    }
    for (std::size_t done = 0; done < SECONDS * RATE; done += BLOCK_FRAMES) {
      synth::render_partials(pointers.data(), out_pointers.data(), count, BLOCK_FRAMES);
      benchmark::DoNotOptimize(out_pointers.data());
    }
    seconds += SECONDS;
  }
  state.counters["audio_s"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(side_by_side)->ArgName("partials")->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
