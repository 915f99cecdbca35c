// The loop finder on a sequencer of a few bytes stepped by hand: the first
// tick whose state an earlier one had, the Streams' bytes and the seed
// counted where they matter.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "host/loop_finder.h"

namespace {

// What a tick leaves behind: the state byte, a byte the tick wrote into the
// Streams, whether it drew a random choice.
struct Tick {
  std::uint8_t state;
  std::uint8_t stream_byte;
  bool draws;
};

struct Sequencer {
  std::uint8_t state = 0;
  std::uint8_t streams[200] = {};
  std::uint8_t built[200] = {};
  std::uint16_t seed = 1234;
};

std::uint16_t step(std::uint16_t seed) { return static_cast<std::uint16_t>(seed + 1); }

// Runs `tick`(n) for n = 1, 2, ... up to 100; the loop's start and end.
std::optional<std::pair<std::uint32_t, std::uint32_t>> loop_of(const std::function<Tick(std::uint32_t)>& tick) {
  Sequencer sequencer;
  host::LoopFinder finder({{{&sequencer.state, 1}}, sequencer.streams, sequencer.built, &sequencer.seed, step});
  for (std::uint32_t n = 1; n <= 100; ++n) {
    const Tick t = tick(n);
    sequencer.state = t.state;
    sequencer.streams[150] = t.stream_byte;
    sequencer.seed = step(sequencer.seed);
    if (t.draws) sequencer.seed = step(step(sequencer.seed));
    if (finder.after_tick()) return std::pair{finder.loop_start(), finder.ticks()};
  }
  return std::nullopt;
}

// Two ticks of intro, then the states 0, 1, 2 over and over.
std::uint8_t intro_then_three(std::uint32_t n) { return static_cast<std::uint8_t>(n <= 2 ? 10 + n : (n - 3) % 3); }

TEST(LoopFinderTest, FindsTheFirstTickWhoseStateAnEarlierOneHad) {
  using Loop = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
  const struct {
    const char* what;
    std::function<Tick(std::uint32_t)> tick;
    Loop loop;
  } cases[] = {
      {"a state that comes round every three ticks after two",
       [](std::uint32_t n) { return Tick{intro_then_three(n), 0, false}; }, Loop{{3, 6}}},
      {"a Stream byte that goes round every two ticks makes it six",
       [](std::uint32_t n) { return Tick{intro_then_three(n), static_cast<std::uint8_t>(n % 2), false}; },
       Loop{{3, 9}}},
      {"random choices drawn before the loop change nothing after it",
       [](std::uint32_t n) { return Tick{intro_then_three(n), 0, n <= 2}; }, Loop{{3, 6}}},
      {"one random choice in the first round: the loop starts after it",
       [](std::uint32_t n) { return Tick{intro_then_three(n), 0, n == 4}; }, Loop{{4, 7}}},
      {"a random choice in every round, the seed never where it was: no loop",
       [](std::uint32_t n) { return Tick{intro_then_three(n), 0, n >= 4 && n % 3 == 1}; }, std::nullopt},
      {"nothing that ever comes round", [](std::uint32_t n) { return Tick{static_cast<std::uint8_t>(n), 0, false}; },
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(loop_of(c.tick), c.loop);
  }
}

}  // namespace
