// sampler_b's mood themes and cues: the CycleClock that the cue-able
// pieces start, the timing of mood and cue requests, and what mood routines
// do to a playing piece (switch_arrangement, idle_track).

#include <array>
#include <functional>
#include <utility>
#include <vector>

#include "catalog/mood.h"
#include "catalog_fixture.h"

namespace {

// A cue routine's run: its CUE_TABLE entry, the tick (TickCounter) and the
// CycleClock's countdown as the routine found it.
struct CueRun {
  int entry;
  std::uint16_t tick;
  std::uint16_t countdown;
  bool operator==(const CueRun&) const = default;
};
std::vector<CueRun> cue_runs;
// What the next cue routine does besides being recorded.
std::function<void()> cue_action;

template <int ENTRY>
void recorded_cue() {
  cue_runs.push_back({ENTRY, TickCounter, cycle_clock.countdown});
  if (cue_action) cue_action();
}

template <std::size_t... I>
constexpr std::array<CueRoutine, CUE_TABLE_SIZE> recorded_cues(std::index_sequence<I...>) {
  return {&recorded_cue<static_cast<int>(I)>...};
}
constexpr auto RECORDED_CUES = recorded_cues(std::make_index_sequence<CUE_TABLE_SIZE>{});

CueTable cue_table{};

class MoodTest : public CatalogTest {
 protected:
  void SetUp() override {
    CatalogTest::SetUp();
    for (int i = 0; i < CUE_TABLE_SIZE; ++i) cue_table[i] = RECORDED_CUES[static_cast<std::size_t>(i)];
    cue_runs.clear();
    cue_action = nullptr;
    // As the ZORATHEL set-up leaves it.
    cue_tick_routine = &cue_tick<cue_table>;
    cue_clock_enabled = 1;
  }
  void TearDown() override {
    cue_action = nullptr;
    CatalogTest::TearDown();
  }

  // The driver and catalog as at load, the cue clock installed, within one
  // test.
  void fresh() {
    reset_driver_state();
    track_set.guard = GUARD_OPEN;
    reset_catalog_state();
    cue_runs.clear();
    cue_action = nullptr;
    cue_tick_routine = &cue_tick<cue_table>;
    cue_clock_enabled = 1;
    hear();
  }
};

// --- the CycleClock -------------------------------------------------------------

TEST_F(MoodTest, StartCycleSetsTheClockAndLeavesAPendingCue) {
  cue_routine = 7;
  cue_countdown = 5;
  mood_number = 2;
  start_cycle(31, 80);
  EXPECT_EQ(current_cue_piece, 31);
  EXPECT_EQ(cycle_clock.period, 80);
  EXPECT_EQ(cycle_clock.countdown, 81);
  EXPECT_EQ(cue_routine, 7);
  EXPECT_EQ(cue_countdown, 5);
  EXPECT_EQ(mood_number, 2);
  EXPECT_TRUE(hear().bytes.empty());
}

TEST_F(MoodTest, ClockCountsDownAndReloads) {
  for (const std::uint16_t period : {std::uint16_t{1}, std::uint16_t{3}, std::uint16_t{240}}) {
    fresh();
    start_cycle(30, period);
    // period + 1, then period, period − 1, …, 1, period, … after each tick.
    std::vector<std::uint16_t> expected;
    std::vector<std::uint16_t> got;
    for (int n = 1; n <= 3 * period + 2; ++n) {
      tick();
      got.push_back(cycle_clock.countdown);
      const int in_cycle = (n - 1) % period;  // ticks since the last reload
      expected.push_back(static_cast<std::uint16_t>(period - in_cycle));
    }
    EXPECT_EQ(got, expected) << "period " << period;
  }
}

TEST_F(MoodTest, ClockKeepsCyclingWithoutMusic) {
  start_cycle(31, 80);
  all_sound_off();
  for (int n = 0; n < 81; ++n) tick();
  EXPECT_EQ(cycle_clock.countdown, 80);
  for (int n = 0; n < 400; ++n) {
    tick();
    ASSERT_NE(cycle_clock.countdown, 0);
  }
}

// --- when a request runs ------------------------------------------------------------

struct TimingCase {
  std::uint16_t period;
  int wait;  // ticks between start_cycle and the request
  int runs_after;  // ticks after the request
};

TEST_F(MoodTest, RequestRunsOnTheTickTheCycleEnds) {
  const TimingCase cases[] = {
      {1, 0, 2},     // right after the start: period + 1
      {1, 1, 1},     // period 1: on the next tick
      {1, 57, 1},
      {5, 0, 6},
      {5, 1, 5},
      {5, 4, 2},
      {5, 5, 1},     // countdown 1: the next tick
      {5, 6, 5},     // just reloaded
      {80, 0, 81},   // Selluvar's start
      {80, 10, 71},
      {240, 300, 181},
  };
  for (const TimingCase& c : cases) {
    fresh();
    start_cycle(31, c.period);
    run(c.wait);
    const std::uint16_t c_before = cycle_clock.countdown;
    mood_request(2);
    EXPECT_EQ(cue_countdown, c_before);
    const auto at = static_cast<std::uint16_t>(TickCounter + c.runs_after);
    run(c.runs_after + 2 * c.period + 2);
    // Once, on the tick on which the clock goes from 1 to 0 and reloads:
    // the routine finds it still at 1.
    EXPECT_EQ(cue_runs, (std::vector<CueRun>{{3, at, 1}})) << "period " << c.period << " wait " << c.wait;
    EXPECT_EQ(cue_countdown, 0);
  }
}

TEST_F(MoodTest, SecondRequestReplacesTheFirstAtTheSameBoundary) {
  start_cycle(31, 80);  // Selluvar
  mood_request(0);      // as the page sends it with the start
  run(10);
  mood_request(2);  // '+'
  run(200);
  EXPECT_EQ(cue_runs, (std::vector<CueRun>{{3, 81, 1}}));
  EXPECT_EQ(mood_number, 2);
}

TEST_F(MoodTest, RequestWhileNoCycleRunsArmsNothing) {
  current_cue_piece = 30;  // a piece, but no clock running
  mood_request(2);
  EXPECT_EQ(cue_countdown, 0);
  cue_request(34);
  EXPECT_EQ(cue_countdown, 0);
  run(500);
  EXPECT_TRUE(cue_runs.empty());
}

TEST_F(MoodTest, MoodRequestBeforeAnyPieceDoesNothing) {
  cycle_clock = {40, 112};  // the suspense pulse may have left the clock running
  mood_number = 9;
  mood_request(2);
  EXPECT_EQ(mood_number, 9);
  EXPECT_EQ(cue_routine, 0);
  EXPECT_EQ(cue_countdown, 0);
  run(300);
  EXPECT_TRUE(cue_runs.empty());
}

TEST_F(MoodTest, MoodRequestChoosesThePiecesRoutine) {
  struct Case {
    std::int16_t piece;
    std::uint16_t mood;
    std::uint8_t entry;
  };
  const Case cases[] = {{30, 0, 0}, {30, 1, 1}, {30, 2, 1}, {31, 0, 2}, {31, 3, 3},
                        {39, 2, 19}, {46, 0, 32}, {47, 0, 34}, {47, 0xFFFF, 35}};
  for (const Case& c : cases) {
    fresh();
    start_cycle(c.piece, 1);
    mood_request(c.mood);
    EXPECT_EQ(cue_routine, c.entry) << c.piece << " mood " << c.mood;
    EXPECT_EQ(mood_number, c.mood);
    EXPECT_EQ(cue_entry(c.piece, c.mood), c.entry);
    run(2);
    ASSERT_EQ(cue_runs.size(), 1u);
    EXPECT_EQ(cue_runs[0].entry, c.entry);
  }
}

TEST_F(MoodTest, CueRequestKeepsMoodAndPiece) {
  start_cycle(47, 240);
  mood_request(0);
  // ZORATHEL entry 49 schedules CUE_TABLE entry 35; as a PlayTable entry.
  const StartRoutine entry = &cue_request<35>;
  entry(0, 0);
  EXPECT_EQ(cue_routine, 35);
  EXPECT_EQ(cue_countdown, 241);
  EXPECT_EQ(mood_number, 0);
  EXPECT_EQ(current_cue_piece, 47);
  run(300);
  EXPECT_EQ(cue_runs, (std::vector<CueRun>{{35, 241, 1}}));
}

TEST_F(MoodTest, SilencingLeavesTheCuePendingAndThePieceCurrent) {
  start_cycle(30, 1);
  run(5);
  all_sound_off();
  mood_request(2);
  EXPECT_EQ(current_cue_piece, 30);
  tick();
  EXPECT_EQ(cue_runs, (std::vector<CueRun>{{1, 6, 1}}));
}

TEST_F(MoodTest, FrozenWhileTheClockIsDisabled) {
  start_cycle(31, 80);
  mood_request(0);
  run(30);
  EXPECT_EQ(cycle_clock.countdown, 51);
  EXPECT_EQ(cue_countdown, 51);
  cue_clock_enabled = 0;  // another title's set-up
  run(500);
  EXPECT_EQ(cycle_clock.countdown, 51);
  EXPECT_EQ(cue_countdown, 51);
  EXPECT_TRUE(cue_runs.empty());
  cue_clock_enabled = 1;  // back to ZORATHEL
  run(50);
  EXPECT_TRUE(cue_runs.empty());
  tick();
  EXPECT_EQ(cue_runs, (std::vector<CueRun>{{2, 581, 1}}));
  EXPECT_EQ(cycle_clock.countdown, 80);
}

// The routine runs before the tick's tracks step, so a velocity it writes
// is heard in the notes read on that very tick.
TEST_F(MoodTest, RoutineActsBeforeTheTracksStep) {
  start(0, stream({CMD_VELOCITY, 100, 0x3C, 2, 0x3E, 2, 0x40, 2, 0x00, 0x00}));
  start_cycle(30, 1);
  EXPECT_EQ(struck(tick().messages), (Messages{{0x91, 0x3C, 100}}));
  EXPECT_TRUE(struck(tick().messages).empty());
  // Due on the next tick, the one that reads the second note.
  mood_request(2);
  cue_action = [] { track_set.tracks[0].velocity = 50; };
  EXPECT_EQ(struck(tick().messages), (Messages{{0x91, 0x3E, 50}}));
  EXPECT_EQ(cue_runs.size(), 1u);
}

TEST_F(MoodTest, FromTheTimer) {
  ASSERT_EQ(driver_init(), 0);
  start_cycle(31, 80);
  mood_request(2);
  run_interrupts(79);
  EXPECT_TRUE(cue_runs.empty());
  run_interrupts(3);
  ASSERT_EQ(cue_runs.size(), 1u);
  EXPECT_EQ(cue_runs[0].entry, 3);
}

// --- what mood routines do ----------------------------------------------------------

TEST_F(MoodTest, SwitchArrangementKeepsThePlace) {
  // Two arrangements of one layout, differing only in their notes.
  const Position a = stream({CMD_PROGRAM, 1, CMD_VELOCITY, 100, 40, 4, 41, 4, 42, 4, 43, 4, CMD_RESTART}, 100);
  const Position b = stream({CMD_PROGRAM, 1, CMD_VELOCITY, 100, 50, 4, 51, 4, 52, 4, 53, 4, CMD_RESTART}, 200);
  start(0, a);
  run(6);  // 40 at tick 1, 41 at tick 5
  ASSERT_EQ(track(0).position, a + 8);
  const std::uint8_t wait = track(0).wait;
  switch_arrangement(0, b);
  EXPECT_EQ(track(0).position, b + 8);
  EXPECT_EQ(track(0).stream_start, b);
  EXPECT_EQ(track(0).wait, wait);
  Messages notes;
  for (const auto& h : run(20)) {
    for (const Message& m : struck(h.messages)) notes.push_back(m);
  }
  // On from the same place, then round the new arrangement.
  EXPECT_EQ(notes, (Messages{{0x91, 52, 100}, {0x91, 53, 100}, {0x91, 50, 100}, {0x91, 51, 100}, {0x91, 52, 100}}));
}

TEST_F(MoodTest, SwitchArrangementCarriesTheLoopsAlong) {
  // A loop mark, a section played three times, the restart.
  const Position a = stream({CMD_VELOCITY, 100, CMD_LOOP_INNER, 0, 40, 2, 41, 2, CMD_LOOP_INNER, 2, 42, 2, CMD_RESTART}, 100);
  const Position b = stream({CMD_VELOCITY, 100, CMD_LOOP_INNER, 0, 50, 2, 51, 2, CMD_LOOP_INNER, 2, 52, 2, CMD_RESTART}, 200);
  start(0, a);
  run(2);  // 40 at tick 1
  ASSERT_EQ(track(0).inner_start, a + 4);
  switch_arrangement(0, b);
  EXPECT_EQ(track(0).inner_start, b + 4);
  EXPECT_EQ(track(0).outer_start, b);
  Bytes notes;
  for (const auto& h : run(12)) {
    for (const Message& m : struck(h.messages)) notes.push_back(m.data1);
  }
  // The loop closes twice more and goes round the new arrangement's notes.
  EXPECT_EQ(notes, (Bytes{51, 50, 51, 50, 51, 52}));
}

TEST_F(MoodTest, SwitchArrangementLeavesATrackOnItsWayOut) {
  const Position a = stream({CMD_VELOCITY, 100, 40, 4, 41, 4, CMD_RESTART}, 100);
  const Position b = stream({CMD_VELOCITY, 100, 50, 4, 51, 4, CMD_RESTART}, 200);
  start(0, a);
  run(2);
  idle_all_tracks();
  switch_arrangement(0, b);
  EXPECT_EQ(track(0).position, IDLE_STREAM);
  EXPECT_EQ(track(0).stream_start, b);
  run(10);
  EXPECT_EQ(track(0).wait, 0);
}

TEST_F(MoodTest, IdleTrackEndsAfterTheCurrentNote) {
  start(2, stream({CMD_VELOCITY, 100, 0x3C, 5, 0x3E, 5, CMD_RESTART}));
  run(2);
  idle_track(2);
  EXPECT_EQ(track(2).position, IDLE_STREAM);
  for (int n = 0; n < 3; ++n) EXPECT_TRUE(tick().messages.empty());
  EXPECT_EQ(tick().messages,
            (Messages{{0x93, 0x3C, 0}, {0xB3, 7, 100}, {0xB3, 10, 64}, {0xB3, 10, 64}, {0xE3, 0, 64}}));
  EXPECT_EQ(track(2).wait, 0);
}

}  // namespace
