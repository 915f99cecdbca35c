// Benchmarks of the driver on the virtual PC:
// - one step_all_tracks with eight busy tracks (chords and slides), with
//   the MPU-401 model taking every byte;
// - ticks per second of a whole machine on the virtual clock (timer
//   interrupt, sequencer, MPU-401 model, text log to /dev/null);
// - the tick rate the real clock delivers, measured against the host.
//
// Run: build/default/bench/driver_bench

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "host/host_turns.h"
#include "host/midi_files.h"
#include "mididrv/driver.h"
#include "mididrv/sequencer.h"
#include "mididrv/tick_timer.h"
#include "mididrv/tracks.h"
#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace {

// A host that takes what the machine produced and counts it.
class CountingHost final : public pc::Host {
 public:
  pc::TurnReply turn(const pc::Turn& turn) override {
    bytes += turn.midi.size();
    return {};
  }
  std::uint64_t bytes = 0;
};

// Eight tracks that keep the sequencer as busy as music does: a four-note
// chord every nine ticks with a note between, under volume, bend and pan
// slides, looping for ever. Much more and a tick's bytes would take longer
// on the MIDI wire than the tick itself.
std::uint8_t busy_streams[8][64];

void put_busy_streams() {
  for (int t = 0; t < TRACK_COUNT; ++t) {
    std::uint8_t* s = busy_streams[t];
    const std::uint8_t base = static_cast<std::uint8_t>(40 + 5 * t);
    const std::uint8_t bytes[] = {
        CMD_PROGRAM, static_cast<std::uint8_t>(t), CMD_VELOCITY, 90, CMD_ARTICULATION, 1,
        CMD_VOLUME_SLIDE, 4, 0xFF, CMD_PAN_SLIDE, 6, 1, CMD_BEND_SLIDE, 3, 1, 60,
        CMD_LOOP_INNER, 0,
        CMD_CHORD, 4, base, static_cast<std::uint8_t>(base + 4), static_cast<std::uint8_t>(base + 7),
        static_cast<std::uint8_t>(base + 12), 6,
        static_cast<std::uint8_t>(base + 2), 3,
        CMD_LOOP_INNER, 20,
        CMD_VOLUME, 100, CMD_PAN, 20, CMD_BEND, 64,
        CMD_RESTART,
    };
    std::copy(std::begin(bytes), std::end(bytes), s);
  }
}

void start_busy_tracks() {
  put_busy_streams();
  for (int t = 0; t < TRACK_COUNT; ++t) start_track(track_set.tracks[t], busy_streams[t], nullptr);
}

void BM_StepAllTracksEightBusyTracks(benchmark::State& state) {
  reset_driver_state();
  CountingHost host;
  pc::Machine::Config config;
  config.host = &host;
  pc::Machine machine(config);
  pc::AttachScope attached(machine);
  track_set.guard = GUARD_OPEN;
  start_busy_tracks();
  for (auto _ : state) {
    step_all_tracks();
    // What a host turn would take.
    host.bytes += machine.produced_midi().size();
    machine.clear_produced_midi();
  }
  state.counters["bytes_per_step"] =
      benchmark::Counter(static_cast<double>(host.bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StepAllTracksEightBusyTracks);

void BM_WholeMachineVirtualTicks(benchmark::State& state) {
  reset_driver_state();
  auto opened = host::open_file_destination("log:/dev/null");
  if (!opened) {
    state.SkipWithError(opened.error().message.c_str());
    return;
  }
  const std::unique_ptr<host::Destination> log = std::move(*opened);
  host::MidiStream stream({log.get()});
  host::HostTurns turns(stream, nullptr);
  pc::Machine::Config config;
  config.host = &turns;
  pc::Machine machine(config);
  pc::AttachScope attached(machine);
  if (driver_init() != 0) {
    state.SkipWithError("no interface");
    return;
  }
  start_busy_tracks();
  const std::uint64_t first = machine.irq0_delivered();
  for (auto _ : state) machine.run_for(pc::PIT_INPUT_HZ);  // one second of machine time
  state.counters["ticks_per_second"] =
      benchmark::Counter(static_cast<double>(machine.irq0_delivered() - first), benchmark::Counter::kIsRate);
  state.counters["speed_vs_real_time"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WholeMachineVirtualTicks)->Unit(benchmark::kMillisecond);

void BM_RealClockTickRate(benchmark::State& state) {
  reset_driver_state();
  CountingHost host;
  pc::RealClock clock;
  pc::Machine::Config config;
  config.host = &host;
  config.clock = &clock;
  pc::Machine machine(config);
  pc::AttachScope attached(machine);
  if (driver_init() != 0) {
    state.SkipWithError("no interface");
    return;
  }
  // Two tracks of music, as the programs play: the tick's bytes fit well
  // within its period, so the rate is the timer's.
  put_busy_streams();
  start_track(track_set.tracks[0], busy_streams[0], nullptr);
  start_track(track_set.tracks[7], busy_streams[7], nullptr);
  for (auto _ : state) {
    const std::uint64_t first = machine.irq0_delivered();
    const auto start = std::chrono::steady_clock::now();
    while (machine.irq0_delivered() < first + 122) pc::wait_step();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.counters["ticks_per_real_second"] = 122.0 / took.count();
  }
}
BENCHMARK(BM_RealClockTickRate)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
