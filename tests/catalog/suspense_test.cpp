// sampler_b's suspense layers, tick for tick, on small Streams of the
// test's own: the random word, the rests, the phrase track at levels 1 to
// 4, the pulse and its CycleClock, level 5 in step with the pulse, every
// change of level, and the off request.

#include <array>
#include <set>
#include <string>
#include <vector>

#include "catalog/play_table.h"
#include "catalog/suspense.h"
#include "catalog_fixture.h"

namespace {

// Where the test's suspense Streams lie in the block.
constexpr std::size_t GAP_AT = 0;
constexpr std::size_t PULSE_AT = 16;      // 32 bytes each
constexpr std::size_t PHRASES_AT = 256;   // 16 bytes each
constexpr std::size_t OSTINATO_AT = 1100;
constexpr std::size_t PIECE_AT = 1200;    // other pieces, 16 bytes each

constexpr std::uint8_t PULSE_NOTE_TICKS = 14;
constexpr int PULSE_NOTES = 8;
constexpr std::uint8_t PHRASE_TICKS = 10;  // one note, levels 1 to 4
constexpr std::uint8_t PHRASE_VELOCITY = 80;
constexpr std::uint8_t LEVEL_5_VELOCITY = 90;
constexpr std::uint8_t PHRASE_PROGRAM = 50;
constexpr std::uint8_t LEVEL_5_PROGRAM = 51;
constexpr std::uint8_t OSTINATO_NOTE = 20;
constexpr std::size_t LEVEL_5_FIRST = LEVEL_PHRASE_COUNT - LEVEL_PHRASE_COUNT_EACH;  // 40

constexpr std::uint8_t pulse_program(std::size_t i) { return static_cast<std::uint8_t>(40 + i); }
constexpr std::uint8_t pulse_note(std::size_t i) { return static_cast<std::uint8_t>(30 + i); }
constexpr std::uint8_t phrase_note(std::size_t j) { return static_cast<std::uint8_t>(60 + j); }

// The channels of the three layers (tracks 0, 1, 2).
constexpr std::uint8_t PULSE_CHANNEL = 1;
constexpr std::uint8_t OSTINATO_CHANNEL = 2;
constexpr std::uint8_t PHRASE_CHANNEL = 3;

SuspenseContent content;

// The suspense generator worked out by hand, for the expectations: the
// step added and the carry added back.
std::uint16_t advanced(std::uint16_t r) {
  const unsigned s = r + 0x7131u;
  return static_cast<std::uint16_t>(s > 0xFFFF ? s - 0xFFFF : s);
}

class SuspenseTest : public CatalogTest {
 protected:
  void SetUp() override {
    CatalogTest::SetUp();
    build_content();
  }

  void build_content() {
    content.gap_stream = put({0x00, 0x01, CMD_RESTART, 0x00}, GAP_AT);
    for (std::size_t i = 0; i < PULSE_PHRASE_COUNT; ++i) {
      // Program, velocity (written at run time; 1 as built), eight notes of
      // 14 ticks, restart.
      std::vector<int> phrase = {CMD_PROGRAM, pulse_program(i), CMD_VELOCITY, 1};
      for (int n = 0; n < PULSE_NOTES; ++n) {
        phrase.push_back(pulse_note(i));
        phrase.push_back(PULSE_NOTE_TICKS);
      }
      phrase.push_back(CMD_RESTART);
      content.pulse_phrases[i] = put(phrase, PULSE_AT + 32 * i);
    }
    for (std::size_t j = 0; j < LEVEL_PHRASE_COUNT; ++j) {
      // Levels 1 to 4: one note, then the end; level 5: one note of 112
      // ticks, then the restart command.
      const std::vector<int> phrase =
          j < LEVEL_5_FIRST
              ? std::vector<int>{CMD_PROGRAM, PHRASE_PROGRAM, CMD_VELOCITY, PHRASE_VELOCITY, phrase_note(j),
                                 PHRASE_TICKS, 0x00, 0x00}
              : std::vector<int>{CMD_PROGRAM, LEVEL_5_PROGRAM, CMD_VELOCITY, LEVEL_5_VELOCITY, phrase_note(j),
                                 PULSE_PERIOD, CMD_RESTART};
      content.level_phrases[j] = put(phrase, PHRASES_AT + 16 * j);
    }
    // 1,400 ticks: program and velocity, the opening rest of 112, six notes
    // of 200, one of 88.
    std::vector<int> ostinato = {CMD_PROGRAM, 60, CMD_VELOCITY, 70, 0x00, OSTINATO_OPENING_REST};
    for (int n = 0; n < 6; ++n) ostinato.insert(ostinato.end(), {OSTINATO_NOTE, 200});
    ostinato.insert(ostinato.end(), {OSTINATO_NOTE, 88, CMD_RESTART});
    content.ostinato = put(ostinato, OSTINATO_AT);
  }

  Position put(const std::vector<int>& bytes, std::size_t offset) {
    for (std::size_t i = 0; i < bytes.size(); ++i) block.at(offset + i) = static_cast<std::uint8_t>(bytes[i]);
    return block.data() + offset;
  }

  // The driver, the catalog and the Streams as at load, within one test.
  void fresh() {
    reset_driver_state();
    track_set.guard = GUARD_OPEN;
    reset_catalog_state();
    build_content();
    hear();
    receiver_status = 0;
  }

  static void request(std::uint16_t level, std::uint16_t gap) { suspense_request<content>(level, gap); }

  std::uint8_t gap_rest() const { return content.gap_stream[GAP_DURATION_OFFSET]; }

  void expect_pulse_velocity(std::uint8_t velocity) {
    for (Position phrase : content.pulse_phrases) EXPECT_EQ(phrase[PULSE_VELOCITY_OFFSET], velocity);
  }

  // The tick on which level 4 is requested from off is T0; this runs it
  // and the ticks up to T0 + k - 1, so that the next tick is T0 + k.
  void pulse_for(int k) {
    request(4, 3);
    run(k);
  }

  bool is_phrase_of(Position p, std::size_t first, std::size_t count) const {
    for (std::size_t j = first; j < first + count; ++j) {
      if (content.level_phrases[j] == p) return true;
    }
    return false;
  }
};

// --- the random word and the formulas ---------------------------------------

TEST_F(SuspenseTest, RandomWordFromZero) {
  const std::uint16_t expected[] = {0x7131, 0xE262, 0x5394, 0xC4C5, 0x35F7, 0xA728};
  for (std::uint16_t value : expected) {
    suspense_random_next();
    EXPECT_EQ(suspense_random, value);
  }
}

TEST_F(SuspenseTest, RandomWordAddsTheCarryBack) {
  const std::pair<std::uint16_t, std::uint16_t> cases[] = {
      {0x0000, 0x7131}, {0x8ECE, 0xFFFF}, {0x8ECF, 0x0001}, {0xFFFF, 0x7131}, {0xE262, 0x5394}};
  for (const auto& [from, to] : cases) {
    suspense_random = from;
    suspense_random_next();
    EXPECT_EQ(suspense_random, to) << std::hex << from;
  }
}

TEST_F(SuspenseTest, RestFormula) {
  struct Case {
    std::uint16_t random, level, gap;
    std::uint8_t rest;
  };
  const Case cases[] = {
      {0x00FF, 1, 3, 255},   // 60 + 257, capped
      {0x0000, 1, 3, 61},    // 60 + (1 OR 1)
      {0x0000, 3, 3, 61},    // 1 / 3 = 0, made odd
      {0x00FE, 1, 3, 255},   // 60 + 255, capped
      {0x003F, 1, 3, 125},   // 64 made odd: 65
      {0x0040, 1, 3, 125},   // 65
      {0x12C4, 1, 3, 255},   // only the low byte counts: 197 → 257, capped
      {0x0060, 1, 3, 157},   // 97
      {0x00FF, 2, 3, 189},   // the longest rests of each level
      {0x00FF, 3, 3, 145},
      {0x00FF, 4, 3, 125},
      {0x1207, 2, 3, 65},    // 8 / 2 = 4, made odd: 5
      {0x0000, 1, 1, 21},    // other gap values
      {0x0000, 1, 12, 241},
      {0x0000, 1, 13, 255},
      {0x0000, 1, 3277, 255},  // 20 × 3277 would wrap to 4 in 16 bits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(suspense_rest(c.random, c.level, c.gap), c.rest)
        << std::hex << c.random << std::dec << " level " << c.level << " gap " << c.gap;
  }
}

TEST_F(SuspenseTest, RestsAreOddBelowTheCapWithinEachLevelsRange) {
  const std::pair<std::uint16_t, unsigned> longest[] = {{1, 255}, {2, 189}, {3, 145}, {4, 125}};
  for (const auto& [level, top] : longest) {
    std::set<unsigned> rests;
    for (unsigned low = 0; low < 256; ++low) {
      const unsigned rest = suspense_rest(static_cast<std::uint16_t>(0xA500 | low), level, 3);
      EXPECT_TRUE(rest % 2 == 1 || rest == GAP_LIMIT) << rest;
      rests.insert(rest);
    }
    EXPECT_EQ(*rests.begin(), 61u) << "level " << level;
    EXPECT_EQ(*rests.rbegin(), top) << "level " << level;
  }
}

TEST_F(SuspenseTest, PhraseIndexTakesFourBitsAtLevelOneAndThreeAbove) {
  struct Case {
    std::uint16_t random, level;
    std::size_t index;
  };
  const Case cases[] = {
      {0x001E, 1, 15}, {0x0020, 1, 0}, {0x0010, 1, 8}, {0x0001, 1, 0}, {0xFFFF, 1, 15},
      {0x0010, 2, 16}, {0x000E, 2, 23}, {0x000E, 3, 31}, {0x0002, 4, 33}, {0x001E, 5, 47}, {0x0000, 5, 40},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(suspense_phrase_index(c.random, c.level), c.index) << std::hex << c.random << " level " << c.level;
  }
  // Every word chooses within the level's phrases, and every phrase is chosen.
  const std::pair<std::size_t, std::size_t> ranges[] = {{0, 16}, {16, 8}, {24, 8}, {32, 8}, {40, 8}};
  for (std::uint16_t level = 1; level <= 5; ++level) {
    std::set<std::size_t> chosen;
    for (unsigned r = 0; r <= 0xFFFF; ++r) chosen.insert(suspense_phrase_index(static_cast<std::uint16_t>(r), level));
    const auto [first, count] = ranges[level - 1];
    EXPECT_EQ(chosen.size(), count) << "level " << level;
    EXPECT_EQ(*chosen.begin(), first) << "level " << level;
    EXPECT_EQ(*chosen.rbegin(), first + count - 1) << "level " << level;
  }
}

// --- the request -------------------------------------------------------------

TEST_F(SuspenseTest, RequestStoresArmsAndDoesNothingElse) {
  request(3, 3);
  EXPECT_EQ(suspense_level, 3);
  EXPECT_EQ(suspense_gap, 3);
  EXPECT_EQ(suspense_active, 0xFF);
  EXPECT_EQ(suspense_tick_routine, &suspense_tick<content>);
  EXPECT_EQ(previous_level, 0);
  EXPECT_EQ(suspense_random, 0);
  for (int t = 0; t < 3; ++t) EXPECT_EQ(track(t).wait, 0);
  EXPECT_TRUE(hear().bytes.empty());
}

TEST_F(SuspenseTest, IsAPlayTableEntry) {
  std::array<StartRoutine, 47> entries{};
  entries.fill(&nothing);
  entries[44] = &suspense_request<content>;
  const PlayTable table{entries.data(), static_cast<std::uint16_t>(entries.size())};
  play_selection(table, 44, 2, 3);
  EXPECT_EQ(suspense_level, 2);
  EXPECT_EQ(suspense_gap, 3);
  EXPECT_EQ(suspense_active, 0xFF);
}

TEST_F(SuspenseTest, LevelsAboveFiveActAsFive) {
  for (const std::uint16_t level : {std::uint16_t{6}, std::uint16_t{7}, std::uint16_t{0xFFFF}}) {
    fresh();
    request(level, 3);
    EXPECT_EQ(suspense_level, 5) << level;
    tick();
    EXPECT_EQ(previous_level, 5) << level;
    EXPECT_EQ(track(1).next_start, content.ostinato) << level;
    EXPECT_EQ(track(2).position, content.gap_stream + 2) << level;
    expect_pulse_velocity(PULSE_VELOCITY_LOUD);
  }
}

// --- levels 1 to 3 -------------------------------------------------------------

TEST_F(SuspenseTest, SwitchingOnAtLevelThree) {
  all_sound_off();
  request(3, 3);

  // First tick: a rest of 61 to 145 ticks, the phrase chosen behind it.
  EXPECT_TRUE(tick().bytes.empty());
  const std::uint16_t r = suspense_random;
  EXPECT_EQ(r, 0xE262) << "advanced once by the tick and once by choose_phrase";
  const std::uint8_t rest = suspense_rest(r, 3, 3);
  EXPECT_GE(rest, 61);
  EXPECT_LE(rest, 145);
  EXPECT_EQ(track(2).wait, rest);
  EXPECT_EQ(track(2).position, content.gap_stream + 2);
  const std::size_t j = suspense_phrase_index(r, 3);
  ASSERT_GE(j, 24u);
  ASSERT_LT(j, 32u);
  EXPECT_EQ(track(2).stream_start, content.level_phrases[j]);
  EXPECT_EQ(previous_level, 3);

  // The rest, then the phrase.
  for (int t = 1; t < rest; ++t) EXPECT_TRUE(tick().bytes.empty()) << "tick " << t;
  EXPECT_EQ(tick().messages,
            (Messages{{0xC3, PHRASE_PROGRAM, 0}, {0x93, phrase_note(j), PHRASE_VELOCITY}}));
  for (int t = 1; t < PHRASE_TICKS; ++t) EXPECT_TRUE(tick().bytes.empty());
  // The phrase ends the track: its note released, the track idle.
  EXPECT_EQ(tick().messages, (Messages{{0x93, phrase_note(j), 0}}));
  EXPECT_EQ(track(2).wait, 0);

  // After one idle tick, a new rest and a new phrase.
  EXPECT_TRUE(tick().bytes.empty());
  const std::uint16_t r2 = suspense_random;
  EXPECT_EQ(track(2).position, content.gap_stream + 2);
  EXPECT_EQ(track(2).wait, suspense_rest(r2, 3, 3));
  EXPECT_EQ(track(2).stream_start, content.level_phrases[suspense_phrase_index(r2, 3)]);
  // No pulse, no ostinato, no clock.
  EXPECT_EQ(track(0).wait, 0);
  EXPECT_EQ(track(1).wait, 0);
  EXPECT_EQ(cycle_clock.countdown, 0);
}

// At levels 1 to 4 the rest byte is rewritten on every tick, and each new
// rest and phrase of the phrase track come from the tick's random word.
TEST_F(SuspenseTest, PhraseTrackAtEachLevelBelowFive) {
  const std::pair<std::uint16_t, std::pair<std::size_t, std::size_t>> levels[] = {
      {1, {0, 16}}, {2, {16, 8}}, {3, {24, 8}}, {4, {32, 8}}};
  for (const auto& [level, phrases] : levels) {
    fresh();
    request(level, 3);
    int started = 0;
    for (int t = 0; t < 3000; ++t) {
      const bool idle = track(2).wait == 0;
      tick();
      const std::uint16_t r = suspense_random;
      ASSERT_EQ(gap_rest(), suspense_rest(r, level, 3)) << "level " << level << " tick " << t;
      if (!idle) continue;
      ++started;
      ASSERT_EQ(track(2).position, content.gap_stream + 2);
      ASSERT_EQ(track(2).wait, suspense_rest(r, level, 3));
      ASSERT_EQ(track(2).stream_start, content.level_phrases[suspense_phrase_index(r, level)]);
      ASSERT_TRUE(is_phrase_of(track(2).stream_start, phrases.first, phrases.second));
    }
    EXPECT_GT(started, 10) << "level " << level;
  }
}

TEST_F(SuspenseTest, ChangesAmongLevelsOneToThreeLetThePhraseFinish) {
  request(3, 3);
  tick();
  const Position chosen = track(2).stream_start;
  const std::uint8_t wait = track(2).wait;
  request(1, 3);
  tick();
  EXPECT_EQ(track(2).stream_start, chosen) << "the phrase chosen at level 3 still follows its rest";
  EXPECT_EQ(track(2).wait, wait - 1);
  EXPECT_EQ(previous_level, 1);
  // Once the level-3 phrase has played, the next one is of level 1.
  while (track(2).wait != 0) tick();
  tick();
  EXPECT_TRUE(is_phrase_of(track(2).stream_start, 0, 16));
}

// --- level 4: the pulse ----------------------------------------------------------

TEST_F(SuspenseTest, RaisingThreeToFourStartsThePulse) {
  request(3, 3);
  run(5);
  request(4, 3);

  // T0: the CycleClock set to 114 / 112 and counted to 113; the first
  // pulse phrase at velocity 69.
  const auto first = tick();
  EXPECT_EQ(cycle_clock.period, 112);
  EXPECT_EQ(cycle_clock.countdown, 113);
  expect_pulse_velocity(PULSE_VELOCITY_SOFT);
  EXPECT_EQ(on_channel(first.messages, PULSE_CHANNEL),
            (Messages{{0xC1, pulse_program(0), 0}, {0x91, pulse_note(0), PULSE_VELOCITY_SOFT}}));

  // Then a phrase every 112 ticks, each the one that the random word chose
  // on its first tick, with eight notes of 14 ticks.
  std::set<std::uint8_t> programs;
  for (int k = 1; k <= 4 * 112; ++k) {
    const std::uint16_t before = suspense_random;
    const auto heard = tick();
    const Messages pulse = on_channel(heard.messages, PULSE_CHANNEL);
    Messages changes;
    for (const Message& m : pulse) {
      if ((m.status & 0xF0) == 0xC0) changes.push_back(m);
    }
    const Messages notes = struck(pulse);
    if (k % 112 == 0) {
      const std::size_t i = (advanced(before) >> 1) & 3;
      ASSERT_EQ(changes, (Messages{{0xC1, pulse_program(i), 0}})) << "tick " << k;
      programs.insert(pulse_program(i));
      ASSERT_EQ(notes, (Messages{{0x91, pulse_note(i), PULSE_VELOCITY_SOFT}})) << "tick " << k;
    } else {
      ASSERT_TRUE(changes.empty()) << "tick " << k;
      ASSERT_EQ(notes.size(), k % 14 == 0 ? 1u : 0u) << "tick " << k;
    }
    // The CycleClock reads 1 on each boundary, 0 on the tick after, and is
    // reloaded on the next.
    if (k % 112 == 0) {
      ASSERT_EQ(cycle_clock.countdown, 1) << "tick " << k;
    } else if (k % 112 == 1 && k > 112) {
      ASSERT_EQ(cycle_clock.countdown, 0) << "tick " << k;
    } else if (k % 112 == 2 && k > 112) {
      ASSERT_EQ(cycle_clock.countdown, 111) << "tick " << k;
    }
  }
  EXPECT_GT(programs.size(), 1u) << "the phrases are chosen among the four";
  EXPECT_EQ(track(0).next_start, nullptr);
}

// --- level 5: in step with the pulse -------------------------------------------------

struct EntryCase {
  const char* name;
  bool from_off;        // requested straight from off (T0 is the entry tick)
  int k;                // the entry tick, T0 + k
  std::uint16_t countdown;  // after the entry tick
  std::uint8_t rest;    // of tracks 1 and 2
  int together;         // the tick T0 + n on which both begin
  int loud_from;        // the first pulse phrase at velocity 95 begins at T0 + n
};

class SuspenseEntryTest : public SuspenseTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(SuspenseEntryTest, EnteringLevelFive) {
  const EntryCase& c = GetParam();
  if (c.from_off) {
    request(5, 3);
  } else {
    pulse_for(c.k);
    request(5, 3);
  }
  std::vector<Messages> heard;
  {
    const auto entry = tick();
    heard.push_back(entry.messages);
  }
  EXPECT_EQ(cycle_clock.countdown, c.countdown);
  EXPECT_EQ(gap_rest(), c.rest);
  EXPECT_EQ(track(1).wait, c.rest);
  EXPECT_EQ(track(2).wait, c.rest);
  EXPECT_EQ(track(1).next_start, content.ostinato);
  EXPECT_EQ(track(2).next_start, nullptr);
  EXPECT_EQ(previous_level, 5);
  expect_pulse_velocity(PULSE_VELOCITY_LOUD);

  // Tracks 1 and 2 stay silent until they begin together.
  for (int n = c.k + 1; n < c.together; ++n) {
    const auto h = tick();
    ASSERT_TRUE(struck(on_channel(h.messages, OSTINATO_CHANNEL)).empty()) << n;
    ASSERT_TRUE(struck(on_channel(h.messages, PHRASE_CHANNEL)).empty()) << n;
    heard.push_back(h.messages);
  }
  const auto begin = tick();
  heard.push_back(begin.messages);
  const std::size_t j = suspense_phrase_index(suspense_random, 5);
  EXPECT_EQ(on_channel(begin.messages, PHRASE_CHANNEL),
            (Messages{{0xC3, LEVEL_5_PROGRAM, 0}, {0x93, phrase_note(j), LEVEL_5_VELOCITY}}));
  EXPECT_EQ(track(1).stream_start, content.ostinato);
  EXPECT_EQ(track(1).position, content.ostinato + 6) << "the ostinato's opening rest";

  // 112 ticks later: the next level-5 phrase at once, and the ostinato's
  // first note.
  for (int n = 1; n < PULSE_PERIOD; ++n) {
    const auto h = tick();
    ASSERT_TRUE(struck(on_channel(h.messages, OSTINATO_CHANNEL)).empty()) << n;
    heard.push_back(h.messages);
  }
  const auto next = tick();
  heard.push_back(next.messages);
  const std::size_t j2 = suspense_phrase_index(suspense_random, 5);
  EXPECT_EQ(struck(on_channel(next.messages, PHRASE_CHANNEL)),
            (Messages{{0x93, phrase_note(j2), LEVEL_5_VELOCITY}}));
  ASSERT_EQ(struck(on_channel(next.messages, OSTINATO_CHANNEL)).size(), 1u);
  EXPECT_EQ(struck(on_channel(next.messages, OSTINATO_CHANNEL))[0].data1, OSTINATO_NOTE);

  // The pulse: soft until the first phrase that begins from the entry
  // tick on, loud from there.
  for (std::size_t n = 0; n < heard.size(); ++n) {
    const int at = c.k + static_cast<int>(n);
    for (const Message& m : struck(on_channel(heard[n], PULSE_CHANNEL))) {
      EXPECT_EQ(m.data2, at < c.loud_from ? PULSE_VELOCITY_SOFT : PULSE_VELOCITY_LOUD) << "T0 + " << at;
    }
  }
}

// Pulse phrases begin at T0 + 112 m; the CycleClock reads 113 − k on tick
// T0 + k up to the first boundary, 1 on each boundary, 0 on the tick after.
INSTANTIATE_TEST_SUITE_P(
    Cases, SuspenseEntryTest,
    ::testing::Values(
        // Straight from off: the pulse starts, then level 5 in the same tick.
        EntryCase{"FromOff", true, 0, 113, 112, 112, 0},
        // Halfway through a pulse phrase: rest countdown − 1.
        EntryCase{"MidPhrase", false, 50, 63, 62, 112, 112},
        EntryCase{"LastTickOfAPhrase", false, 111, 2, 1, 112, 112},
        // On a boundary (countdown 1): countdown − 1 would be 0, the end
        // event, and would stop both tracks; a full period instead.
        EntryCase{"OnABoundary", false, 112, 1, 112, 224, 112},
        // Countdown 0, the tick after a boundary: a full period, so both
        // begin one tick after the next boundary.
        EntryCase{"CountdownZero", false, 113, 0, 112, 225, 224},
        EntryCase{"AfterTheReload", false, 114, 111, 110, 224, 224}),
    [](const ::testing::TestParamInfo<EntryCase>& param) { return std::string(param.param.name); });

TEST_F(SuspenseTest, LoweringFiveToFour) {
  request(5, 3);
  run(142);  // T0 .. T0 + 141: the first level-5 phrase plays since T0 + 112
  const Position pulse_position = track(0).position;
  request(4, 3);
  tick();  // T0 + 142
  EXPECT_EQ(track(1).position, IDLE_STREAM);
  EXPECT_EQ(track(2).position, IDLE_STREAM);
  EXPECT_EQ(track(0).position, pulse_position) << "the pulse goes on";
  expect_pulse_velocity(PULSE_VELOCITY_SOFT);
  EXPECT_EQ(previous_level, 4);

  const std::uint8_t note = track(2).note;  // of the level-5 phrase
  ASSERT_GE(note, phrase_note(LEVEL_5_FIRST));
  for (int n = 143; n < 224; ++n) {
    const auto h = tick();
    ASSERT_TRUE(on_channel(h.messages, PHRASE_CHANNEL).empty()) << n;
    ASSERT_TRUE(on_channel(h.messages, OSTINATO_CHANNEL).empty()) << n;
  }
  // T0 + 224: the level-5 phrase's note and the ostinato's opening rest
  // end; both tracks reset their channels and end.
  const auto end = tick();
  EXPECT_EQ(on_channel(end.messages, PHRASE_CHANNEL),
            (Messages{{0x93, note, 0}, {0xB3, 7, 100}, {0xB3, 10, 64}, {0xB3, 10, 64}, {0xE3, 0, 64}}));
  EXPECT_EQ(on_channel(end.messages, OSTINATO_CHANNEL),
            (Messages{{0xB2, 7, 100}, {0xB2, 10, 64}, {0xB2, 10, 64}, {0xE2, 0, 64}}));
  EXPECT_EQ(track(1).wait, 0);
  EXPECT_EQ(track(2).wait, 0);
  for (const Message& m : struck(on_channel(end.messages, PULSE_CHANNEL))) {
    EXPECT_EQ(m.data2, PULSE_VELOCITY_SOFT) << "the pulse is soft from its next phrase";
  }

  // T0 + 225: the phrase track is back with a rest and a level-4 phrase;
  // the ostinato stays away.
  tick();
  const std::uint16_t r = suspense_random;
  EXPECT_EQ(track(2).position, content.gap_stream + 2);
  EXPECT_EQ(track(2).wait, suspense_rest(r, 4, 3));
  EXPECT_EQ(track(2).stream_start, content.level_phrases[suspense_phrase_index(r, 4)]);
  EXPECT_TRUE(is_phrase_of(track(2).stream_start, 32, 8));
  for (int n = 0; n < 400; ++n) {
    const auto h = tick();
    ASSERT_TRUE(on_channel(h.messages, OSTINATO_CHANNEL).empty());
    ASSERT_EQ(track(1).wait, 0);
    ASSERT_NE(track(0).wait, 0) << "the pulse keeps going";
  }
}

TEST_F(SuspenseTest, LoweringFourToThree) {
  pulse_for(21);  // T0 .. T0 + 20; the pulse's second note sounds since T0 + 14
  const std::uint16_t countdown = cycle_clock.countdown;
  EXPECT_EQ(countdown, 93);
  request(3, 3);
  tick();  // T0 + 21
  for (int t = 0; t < 3; ++t) EXPECT_EQ(track(t).position, IDLE_STREAM) << t;
  expect_pulse_velocity(PULSE_VELOCITY_SOFT);
  EXPECT_EQ(cycle_clock.countdown, countdown) << "no longer advanced";

  // The pulse ends after its current note, at T0 + 28.
  for (int n = 22; n < 28; ++n) EXPECT_TRUE(on_channel(tick().messages, PULSE_CHANNEL).empty()) << n;
  EXPECT_EQ(on_channel(tick().messages, PULSE_CHANNEL),
            (Messages{{0x91, pulse_note(0), 0}, {0xB1, 7, 100}, {0xB1, 10, 64}, {0xB1, 10, 64}, {0xE1, 0, 64}}));
  EXPECT_EQ(track(0).wait, 0);

  // The phrase track ends its rest through IDLE_STREAM and comes back with
  // a level-3 phrase; the pulse stays away and the clock where it was.
  bool back = false;
  for (int n = 0; n < 400; ++n) {
    const bool idle = track(2).wait == 0;
    tick();
    ASSERT_EQ(track(0).wait, 0);
    ASSERT_EQ(cycle_clock.countdown, countdown);
    if (idle && !back) {
      back = true;
      EXPECT_TRUE(is_phrase_of(track(2).stream_start, 24, 8));
      EXPECT_EQ(track(2).position, content.gap_stream + 2);
    }
  }
  EXPECT_TRUE(back);
}

// --- off -------------------------------------------------------------------

struct OffCase {
  std::uint16_t from_level;
  std::uint16_t level, gap;  // the off request
};

class SuspenseOffTest : public SuspenseTest, public ::testing::WithParamInterface<OffCase> {};

TEST_P(SuspenseOffTest, OffRequestIsCarriedOutAtOnce) {
  const OffCase& c = GetParam();
  for (const std::uint8_t guard : {GUARD_OPEN, GUARD_HELD}) {
    fresh();
    request(c.from_level, 3);
    run(150);
    const CycleClock clock = cycle_clock;
    hear();
    track_set.guard = guard;
    request(c.level, c.gap);
    // Before any tick: the layers are on their way out, the flags cleared.
    EXPECT_EQ(suspense_active, 0);
    EXPECT_EQ(previous_level, 0);
    EXPECT_EQ(suspense_level, c.level);
    EXPECT_EQ(suspense_gap, c.gap);
    for (int t = 0; t < 3; ++t) EXPECT_EQ(track(t).position, IDLE_STREAM) << t;
    EXPECT_EQ(track_set.guard, guard) << "the guard is given back its value";
    EXPECT_TRUE(hear().bytes.empty());

    // The tick no longer runs the layers; they end after their current
    // note or rest, and stay off.
    track_set.guard = GUARD_OPEN;
    const std::uint16_t r = suspense_random;
    run(300);
    EXPECT_EQ(suspense_random, r);
    EXPECT_EQ(suspense_active, 0);
    for (int t = 0; t < 3; ++t) EXPECT_EQ(track(t).wait, 0) << t;
    EXPECT_EQ(cycle_clock.countdown, clock.countdown);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SuspenseOffTest,
                         ::testing::Values(OffCase{1, 0, 0}, OffCase{3, 0, 0}, OffCase{4, 0, 0}, OffCase{5, 0, 0},
                                           OffCase{3, 0, 3}, OffCase{3, 3, 0}, OffCase{5, 3, 0}),
                         [](const ::testing::TestParamInfo<OffCase>& param) {
                           const OffCase& c = param.param;
                           return "FromLevel" + std::to_string(c.from_level) + "Request" + std::to_string(c.level) +
                                  "_" + std::to_string(c.gap);
                         });

TEST_F(SuspenseTest, TickFindingAnOffRequestSwitchesOff) {
  // As when a tick comes between the off request's stores.
  using Off = std::pair<std::uint16_t, std::uint16_t>;
  for (const Off& off : {Off{0, 3}, Off{4, 0}}) {
    fresh();
    request(4, 3);
    run(20);
    suspense_level = off.first;
    suspense_gap = off.second;
    const std::uint16_t r = suspense_random;
    tick();
    EXPECT_EQ(suspense_active, 0);
    EXPECT_EQ(previous_level, 0);
    EXPECT_EQ(suspense_random, r);
    for (int t = 0; t < 3; ++t) EXPECT_EQ(track(t).position, IDLE_STREAM) << t;
  }
}

TEST_F(SuspenseTest, PieceStartedRightAfterAnOffRequestIsNotCut) {
  request(3, 3);
  run(100);
  // What the page does when another piece is chosen: off, silence, start.
  request(0, 0);
  all_sound_off();
  hear();
  for (int t = 0; t < 3; ++t) {
    const Position s =
        put({CMD_PROGRAM, 7, CMD_VELOCITY, 100, 72 + 2 * t, 30, 0x00, 0x00}, PIECE_AT + 16 * static_cast<std::size_t>(t));
    start(t, s);
  }
  std::vector<Messages> got;
  for (const auto& h : run(31)) got.push_back(h.messages);
  for (std::uint8_t t = 0; t < 3; ++t) {
    const auto channel = static_cast<std::uint8_t>(t + 1);
    const auto note = static_cast<std::uint8_t>(72 + 2 * t);
    EXPECT_EQ(on_channel(got[0], channel),
              (Messages{{static_cast<std::uint8_t>(0xC0 + channel), 7, 0},
                        {static_cast<std::uint8_t>(0x90 + channel), note, 100}}));
    for (int n = 1; n < 30; ++n) EXPECT_TRUE(on_channel(got[static_cast<std::size_t>(n)], channel).empty());
    EXPECT_EQ(on_channel(got[30], channel), (Messages{{static_cast<std::uint8_t>(0x90 + channel), note, 0}}));
  }
}

// --- from the timer -----------------------------------------------------------

TEST_F(SuspenseTest, RunsFromTheTimer) {
  ASSERT_EQ(driver_init(), 0);
  hear();
  request(4, 3);
  run_interrupts(120);
  EXPECT_EQ(cycle_clock.period, PULSE_PERIOD);
  EXPECT_NE(track(0).wait, 0);
  EXPECT_NE(track(2).wait, 0);
  const Messages pulse = on_channel(hear().messages, PULSE_CHANNEL);
  ASSERT_FALSE(pulse.empty());
  EXPECT_EQ(pulse[0], (Message{0xC1, pulse_program(0), 0}));
  request(0, 0);
  const std::uint16_t r = suspense_random;
  run_interrupts(20);
  EXPECT_EQ(suspense_random, r);
}

}  // namespace
