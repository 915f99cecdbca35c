// When a partial stops sounding, as envelope_times.h reckons it for the
// partial-use report, against a Partial rendered until it is no longer
// active: the two must agree, or the report would cut notes the engine
// keeps (or keep notes it cuts).

#include "synth/envelope_times.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "synth/module_memory.h"
#include "synth/partial.h"

namespace {

using Block = std::array<std::uint8_t, synth::PARTIAL_SIZE>;
constexpr int RATE = 32'000;
constexpr std::size_t FRAMES = 32;  // 1 ms: the precision asked of the figures

// When `partial`, started with `note`, stops sounding: let go at
// `release` seconds (negative: never), within 60 s.
double rendered_end(const Block& block, const synth::PartialNote& note, double release) {
  synth::Partial partial;
  partial.start(block, note);
  std::vector<float> out(FRAMES);
  bool released = false;
  for (std::size_t frame = 0; frame < 60 * RATE; frame += FRAMES) {
    const double now = static_cast<double>(frame) / RATE;
    if (release >= 0.0 && !released && now >= release) {
      partial.release();
      released = true;
    }
    partial.render(out.data(), FRAMES);
    if (!partial.active()) return now;
  }
  return -1.0;
}

TEST(EnvelopeTimes, APartialRunsOutWhenTheFiguresSay) {
  struct Case {
    const char* what;
    int time2, time4, time5, sustain, key_follow, velocity_follow, key, velocity;
    bool no_sustain;
    double release;  // seconds, negative: never let go
  };
  const Case cases[] = {
      {"no sustain runs through", 60, 50, 40, 30, 0, 0, 60, 100, true, -1.0},
      {"no sustain, with time keyfollow high up and a soft attack", 60, 50, 40, 30, 2, 3, 84, 30, true, -1.0},
      {"a sustain level of 0 ends it, key down", 60, 50, 40, 0, 4, 0, 40, 100, false, -1.0},
      {"let go while it holds", 30, 30, 60, 50, 0, 0, 60, 100, false, 0.5},
      {"let go in the attack, fast keyfollow and velocity", 30, 30, 70, 50, 3, 4, 72, 127, false, 0.05},
      {"let go before a sustain of 0 is reached", 50, 50, 55, 0, 0, 0, 60, 100, false, 0.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Block block{};
    block[synth::PARTIAL_WG_COARSE] = 36;
    block[synth::PARTIAL_WG_FINE] = 50;
    block[synth::PARTIAL_TVF_CUTOFF] = 70;
    block[synth::PARTIAL_TVA_LEVEL] = 90;
    block[synth::PARTIAL_TVA_TIME_KEYFOLLOW] = static_cast<std::uint8_t>(c.key_follow);
    block[synth::PARTIAL_TVA_TIME_VELOCITY] = static_cast<std::uint8_t>(c.velocity_follow);
    const std::uint8_t times[5] = {20, static_cast<std::uint8_t>(c.time2), 0, static_cast<std::uint8_t>(c.time4),
                                   static_cast<std::uint8_t>(c.time5)};
    const std::uint8_t levels[4] = {100, 60, 40, static_cast<std::uint8_t>(c.sustain)};
    for (std::size_t i = 0; i < 5; ++i) block[synth::PARTIAL_TVA_TIME1 + i] = times[i];
    for (std::size_t i = 0; i < 4; ++i) block[synth::PARTIAL_TVA_LEVEL1 + i] = levels[i];
    synth::PartialNote note;
    note.key = c.key;
    note.velocity = c.velocity;
    note.no_sustain = c.no_sustain;
    note.sample_rate = RATE;
    const double figured = synth::tva_end_seconds(synth::tva_times(block, c.key, c.velocity), c.no_sustain, c.release);
    EXPECT_NEAR(rendered_end(block, note, c.release), figured, 0.0015);
  }
}

TEST(EnvelopeTimes, AHeldSustainSoundsOn) {
  Block block{};
  block[synth::PARTIAL_TVA_SUSTAIN] = 50;
  EXPECT_LT(synth::tva_end_seconds(synth::tva_times(block, 60, 100), false, -1.0), 0.0);
}

}  // namespace
