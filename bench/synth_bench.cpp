// Benchmarks of the built-in synthesizer. The first, on FluidSynth and the installed
// SoundFont: seconds of audio rendered per second of processor time for a
// dense piece, eight channels of four-note chords with a moving line over
// them and a drum part, at a march's 120 beats a minute, every message
// queued with its time and rendered in blocks of 512 frames as an audio
// thread would; the lighter variant leaves the moving line out (chords
// and drums only). The counters: audio_s (seconds of audio per processor
// second: the times real time) and peak (the loudest sample, which should
// stay below 1).
//
// The resampler from the module's rate to a device's is measured alone
// too (resample_sine, make_resampler).
//
// Run: build/default/bench/synth_bench

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "hardware/hardware.h"
#include "pass_through.h"
#include "synth/partial_engine.h"
#include "synth/resampler.h"
#include "synth/synthesizer.h"

namespace {

constexpr std::uint64_t BEAT_US = 500'000;
constexpr std::uint64_t EIGHTH_US = BEAT_US / 2;
constexpr int BEATS = 40;  // 20 s
constexpr int MELODIC_CHANNELS = 8;
constexpr std::size_t BLOCK_FRAMES = 512;

struct Timed {
  std::uint64_t time_us;
  std::vector<std::uint8_t> bytes;
};

std::uint8_t byte(int value) { return static_cast<std::uint8_t>(value); }

// The piece, in time order.
std::vector<Timed> march(bool moving_line) {
  std::vector<Timed> piece;
  const int programs[MELODIC_CHANNELS] = {0, 24, 33, 48, 56, 61, 71, 73};
  for (int c = 0; c < MELODIC_CHANNELS; ++c) {
    piece.push_back({0, {byte(MIDI_PROGRAM_CHANGE | c), byte(programs[c])}});
    piece.push_back({0, {byte(MIDI_CONTROL_CHANGE | c), CC_PAN, byte(c * 16)}});
    piece.push_back({0, {byte(MIDI_CONTROL_CHANGE | c), 91, 40}});
  }
  const int chord[] = {0, 4, 7, 12};
  for (int eighth = 0; eighth < 2 * BEATS; ++eighth) {
    const std::uint64_t at = static_cast<std::uint64_t>(eighth) * EIGHTH_US;
    const std::uint64_t off = at + EIGHTH_US * 9 / 10;
    const int root = 48 + (eighth / 8 % 4) * 5 % 12;
    for (int c = 0; c < MELODIC_CHANNELS; ++c) {
      if (eighth % 2 == 0) {
        // A chord on every beat, held for the beat.
        for (int interval : chord) {
          const int key = root + interval + (c % 3) * 12 - 12;
          piece.push_back({at, {byte(MIDI_NOTE_ON | c), byte(key), byte(70 + c * 4)}});
          piece.push_back({at + BEAT_US * 9 / 10, {byte(MIDI_NOTE_OFF | c), byte(key), 64}});
        }
      }
      if (!moving_line) continue;
      // A moving line on every eighth, and a volume change.
      const int key = root + 24 + (eighth * (c + 1)) % 12;
      piece.push_back({at, {byte(MIDI_NOTE_ON | c), byte(key), 90}});
      piece.push_back({off, {byte(MIDI_NOTE_OFF | c), byte(key), 64}});
      piece.push_back({at, {byte(MIDI_CONTROL_CHANGE | c), CC_VOLUME, byte(90 + eighth % 20)}});
    }
    // Drums: bass drum on the beats, snare on two and four, hi-hat on
    // every eighth, a crash every four bars.
    std::vector<int> drums = {42};
    if (eighth % 2 == 0) drums.push_back(36);
    if (eighth % 4 == 2) drums.push_back(38);
    if (eighth % 32 == 0) drums.push_back(49);
    for (int key : drums) {
      piece.push_back({at, {byte(MIDI_NOTE_ON | 9), byte(key), 110}});
      piece.push_back({off, {byte(MIDI_NOTE_OFF | 9), byte(key), 64}});
    }
  }
  std::stable_sort(piece.begin(), piece.end(), [](const Timed& a, const Timed& b) { return a.time_us < b.time_us; });
  return piece;
}

void dense_march(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const std::string soundfont = synth::default_soundfont();
  if (soundfont.empty()) {
    state.SkipWithError("no General MIDI SoundFont is installed");
    return;
  }
  const std::vector<Timed> piece = march(state.range(1) != 0);
  const std::uint64_t frames = static_cast<std::uint64_t>(BEATS) * BEAT_US * static_cast<std::uint64_t>(rate) / 1'000'000;
  std::vector<float> out(2 * BLOCK_FRAMES);
  float loudest = 0;
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    synth::Synthesizer synthesizer(
        synth::make_fluid_engine(soundfont, rate),
        [](synth::VoiceEngine& e) { return std::make_unique<synth_test::PassThrough>(e); }, rate);
    state.ResumeTiming();
    // Messages are queued a beat ahead of the audio, as the machine runs
    // ahead of a live output's buffer.
    std::size_t next = 0;
    while (synthesizer.frames_rendered() < frames) {
      const std::uint64_t ahead_us = synthesizer.frames_rendered() * 1'000'000 / static_cast<std::uint64_t>(rate) + BEAT_US;
      for (; next < piece.size() && piece[next].time_us <= ahead_us; ++next) {
        synthesizer.queue(piece[next].time_us, piece[next].bytes);
      }
      synthesizer.render(out.data(), BLOCK_FRAMES);
      for (float sample : out) loudest = std::max(loudest, std::abs(sample));
    }
    seconds += static_cast<double>(synthesizer.frames_rendered()) / rate;
  }
  state.counters["audio_s"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
  state.counters["peak"] = loudest;
}
BENCHMARK(dense_march)
    ->ArgNames({"rate", "line"})
    ->ArgsProduct({{44100, 48000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The partial engine alone with all 32 partials busy: 32 one-partial notes
// of a bright sawtooth with vibrato and moving pitch, filter and level
// envelopes, held for the whole run, at the module's 32 kHz. With
// moving:0 the envelopes reach their sustain after about 3.4 s; with
// moving:1 their last segment before it lasts 20 s, so that pitch, filter
// and gain are worked out anew every control block of the run. The counter
// audio_s is the times real time.
void busy_partials(benchmark::State& state) {
  constexpr int RATE = 32'000;
  std::array<std::uint8_t, synth::TIMBRE_SIZE> record{};
  record[synth::TIMBRE_PARTIAL_MUTE] = 0x01;
  std::uint8_t partial[synth::PARTIAL_SIZE] = {
      36, 50, 11, 1, 1, 0, 30, 7,                            // WG: saw, some pulse width
      4,  0,  0,  40, 40, 40, 40, 40, 60, 45, 50, 50,        // a moving pitch envelope
      60, 40, 30,                                            // LFO
      50, 15, 11, 64, 7, 60, 0, 0, 0, 50, 60, 70, 60, 30, 100, 40, 70, 60,  // TVF with its envelope
      90, 50, 0,  12, 0, 12, 0, 0, 10, 30, 40, 50, 30, 100, 80, 90, 90};      // TVA
  if (state.range(0) != 0) {
    // The fourth segments of the pitch, TVF and TVA envelopes.
    for (const std::size_t time4 : {std::size_t{0x0E}, std::size_t{0x23}, std::size_t{0x34}}) partial[time4] = 100;
  }
  std::copy(std::begin(partial), std::end(partial), record.begin() + synth::TIMBRE_COMMON_SIZE);
  constexpr std::size_t FRAMES = 10 * RATE;
  std::vector<float> left(BLOCK_FRAMES), right(BLOCK_FRAMES);
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    synth::PartialEngine engine(RATE);
    std::array<std::uint8_t, synth::SYSTEM_SIZE> system{};
    system[synth::SYSTEM_PARTIAL_RESERVE] = 32;
    system[synth::SYSTEM_MASTER_VOLUME] = 100;
    system[synth::SYSTEM_MASTER_TUNE] = 64;
    engine.set_system(system);
    engine.set_part(0, 80, 127, 7);
    for (int key = 36; key < 36 + synth::PARTIALS; ++key) engine.note_on(0, key, 100, record, {});
    state.ResumeTiming();
    for (std::size_t done = 0; done < FRAMES; done += BLOCK_FRAMES) {
      std::fill(left.begin(), left.end(), 0.0f);
      std::fill(right.begin(), right.end(), 0.0f);
      engine.render(left.data(), right.data(), nullptr, BLOCK_FRAMES);
    }
    benchmark::DoNotOptimize(left.data());
    seconds += static_cast<double>(FRAMES) / RATE;
    state.counters["sounding"] = engine.sounding_notes();
  }
  state.counters["audio_s"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(busy_partials)->ArgName("moving")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The resampler alone, from the module's 32 kHz to a device's rate: a
// stereo sine (computed once, so that only the resampling is timed) pulled
// in blocks of 64 output frames, a live period, or 512. audio_s is the
// times real time.
void resample_sine(benchmark::State& state) {
  constexpr int MODULE_RATE = 32000;
  const int rate = static_cast<int>(state.range(0));
  const auto block = static_cast<std::size_t>(state.range(1));
  std::vector<float> sine(2 * MODULE_RATE);
  for (std::size_t i = 0; i < MODULE_RATE; ++i) {
    sine[2 * i] = sine[2 * i + 1] = static_cast<float>(0.5 * std::sin(2 * 3.14159265358979 * 1000.0 * static_cast<double>(i) / MODULE_RATE));
  }
  std::size_t at = 0;
  synth::Resampler resampler(MODULE_RATE, rate, [&](float* out, std::size_t frames) {
    for (std::size_t i = 0; i < frames; ++i, at = (at + 1) % MODULE_RATE) {
      out[2 * i] = sine[2 * at];
      out[2 * i + 1] = sine[2 * at + 1];
    }
  });
  std::vector<float> out(2 * block);
  const auto frames = static_cast<std::size_t>(rate);
  for (auto _ : state) {
    for (std::size_t done = 0; done < frames; done += block) resampler.render(out.data(), block);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["audio_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["lookahead"] = static_cast<double>(resampler.lookahead_frames());
}
BENCHMARK(resample_sine)
    ->ArgNames({"rate", "block"})
    ->ArgsProduct({{44100, 48000, 96000, 32000}, {64, 512}})
    ->Unit(benchmark::kMillisecond);

// Making a resampler (it warms its buffers up on silence); reset() costs
// the same.
void make_resampler(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  for (auto _ : state) {
    synth::Resampler resampler(32000, rate, [](float* out, std::size_t frames) { std::fill_n(out, 2 * frames, 0.0f); });
    benchmark::DoNotOptimize(resampler.lookahead_frames());
  }
}
BENCHMARK(make_resampler)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
