// The live output's latency and cost on a JACK server of its own (dummy
// driver, 48 kHz, 64-frame periods): from the moment a MIDI byte is taken
// on the producing thread to the first non-zero sample leaving our
// callback, and the processor the process uses while it streams silence.
//
// The callback places a request as the synthesizer's timeline does: frame
// (t - origin) × rate + latency, the origin being the first block's moment
// and the latency one block, and clicks at the first frame at or after it.
// A sample "leaves" at its block's callback moment plus its place in the
// block.

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/audio_output.h"
#include "jack_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int CLICKS = 300;
constexpr auto SILENCE = std::chrono::seconds(5);
constexpr std::int64_t NONE = -1;

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// What the producer and the callback share.
struct Clicks {
  std::atomic<std::int64_t> requested_ns{NONE};  // the MIDI byte's moment
  std::atomic<std::int64_t> left_ns{NONE};       // when its click left
  std::atomic<bool> clicking{false};
  std::int64_t origin_ns = NONE;  // the audio thread's own from here on
  std::uint64_t frame = 0;
  double rate = 0;
  double latency_frames = 0;

  void render(float* out, std::size_t frames) {
    const std::int64_t now = now_ns();
    if (origin_ns == NONE) origin_ns = now;
    std::fill_n(out, 2 * frames, 0.0f);
    const std::int64_t requested = requested_ns.load(std::memory_order_acquire);
    if (clicking.load(std::memory_order_acquire) && requested != NONE) {
      const double wanted = static_cast<double>(requested - origin_ns) * rate / 1e9 + latency_frames;
      const auto target = std::max(frame, static_cast<std::uint64_t>(std::max(0.0, std::ceil(wanted))));
      if (target < frame + frames) {
        const std::size_t at = static_cast<std::size_t>(target - frame);
        out[2 * at] = out[2 * at + 1] = 1.0f;
        requested_ns.store(NONE, std::memory_order_relaxed);
        left_ns.store(now + static_cast<std::int64_t>(static_cast<double>(at) * 1e9 / rate), std::memory_order_release);
      }
    }
    frame += frames;
  }
};

}  // namespace

int main() {
  if (!jack_test::Server::installed()) {
    std::fprintf(stderr, "audio_latency: jackd is not installed (Debian package jackd2)\n");
    return 77;
  }
  jack_test::Server server;
  std::string log;
  if (!server.start(log)) {
    std::fprintf(stderr, "audio_latency: the JACK server did not start: %s\n", log.c_str());
    return 1;
  }
  setenv("JACK_DEFAULT_SERVER", server.name().c_str(), 1);

  Clicks clicks;
  auto opened = host::open_live_audio(
      host::LiveAudioKind::jack, [&](float* out, std::size_t frames) { clicks.render(out, frames); }, 48000);
  if (!opened) {
    std::fprintf(stderr, "audio_latency: %s\n", opened.error().message.c_str());
    return 1;
  }
  const std::unique_ptr<host::LiveAudioOutput> output = std::move(*opened);
  clicks.rate = output->sample_rate();
  clicks.latency_frames = output->buffer_frames();
  std::printf("%s output: %u frames a second, %u-frame blocks (%.3f ms)\n", output->api_name().c_str(),
              output->sample_rate(), output->buffer_frames(), 1e3 * output->buffer_frames() / output->sample_rate());

  // Silence first, for the processor's share.
  std::this_thread::sleep_for(milliseconds(500));
  const double cpu_before = cpu_seconds();
  const auto wall_before = Clock::now();
  std::this_thread::sleep_for(SILENCE);
  const double cpu = cpu_seconds() - cpu_before;
  const double wall = std::chrono::duration<double>(Clock::now() - wall_before).count();
  std::printf("streaming silence: %.2f%% of one processor (%.3f s of %.3f s)\n", 100 * cpu / wall, cpu, wall);

  clicks.clicking.store(true, std::memory_order_release);
  std::mt19937 random(1);
  std::uniform_int_distribution<int> pause_us(3000, 12000);
  std::vector<double> latencies_ms;
  for (int i = 0; i < CLICKS; ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
    clicks.left_ns.store(NONE, std::memory_order_relaxed);
    const std::int64_t requested = now_ns();
    clicks.requested_ns.store(requested, std::memory_order_release);
    std::int64_t left = NONE;
    while ((left = clicks.left_ns.load(std::memory_order_acquire)) == NONE) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    latencies_ms.push_back(static_cast<double>(left - requested) / 1e6);
  }
  output->close();

  std::sort(latencies_ms.begin(), latencies_ms.end());
  double sum = 0;
  for (double l : latencies_ms) sum += l;
  const auto at = [&](double fraction) {
    return latencies_ms[static_cast<std::size_t>(fraction * static_cast<double>(latencies_ms.size() - 1))];
  };
  std::printf("MIDI byte to first sample leaving, %d clicks: min %.3f ms, median %.3f ms, mean %.3f ms, "
              "99%% %.3f ms, max %.3f ms\n",
              CLICKS, latencies_ms.front(), at(0.5), sum / static_cast<double>(latencies_ms.size()), at(0.99),
              latencies_ms.back());
  return 0;
}
