// Putting tracks on Streams: start and restart, restart points, the
// random choice written into the block, the idle Stream.

#include <tuple>

#include "fixture.h"

namespace {

using TracksTest = SequencerTest;

// The notes struck (note-ons with a velocity) in `bytes` on channel 1, in
// order; `bytes` uses running status after the first 0x91.
Bytes struck_notes(const Bytes& bytes) {
  Bytes notes;
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] == 0x91) continue;
    if (bytes[i + 1] != 0) notes.push_back(bytes[i]);
    ++i;
  }
  return notes;
}

TEST_F(TracksTest, RestartPointSkipsTheStreamsSetUp) {
  const Position s = stream({0xFC, 0x07, 0xF9, 0x7F, 0x35, 0x08, 0xFD});
  start(0, s, s + 4);
  const auto got = ticks(25);
  EXPECT_EQ(got[0], (Bytes{0xC1, 0x07, 0x91, 0x35, 0x7F}));
  for (int t : {8, 16, 24}) EXPECT_EQ(got[static_cast<std::size_t>(t)], (Bytes{0x35, 0x00, 0x35, 0x7F})) << t;
  EXPECT_EQ(track(0).stream_start, s + 4);
}

TEST_F(TracksTest, RandomChoiceWritesTheNoteOfTheNextEvent) {
  const Position s = stream({0xFC, 0x09, 0xF9, 0x4B, 0xFB, 0x02, 0xFF, 0x00, 0xF2, 0x04, 0x58, 0x5A, 0x5C,
                             0x5E, 0x00, 0x5C, 0x07, 0xFF, 0x04, 0x00, 0x00});
  start(0, s);
  const auto got = ticks(40);
  // From the load value the generator gives 0x52E3, 0x7CA5, 0xA1DD, 0xA684,
  // 0x8719: choices 3, 1, 1, 0, 1.
  const Bytes notes = {0x5E, 0x5A, 0x5A, 0x58, 0x5A};
  EXPECT_EQ(got[0], (Bytes{0xC1, 0x09, 0x91, notes[0], 0x4B}));
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const std::size_t t = 7 * i;
    if (i > 0) {
      EXPECT_EQ(got[t], (Bytes{notes[i], 0x4B})) << "tick " << t;
    }
    EXPECT_EQ(got[t + 5], (Bytes{notes[i], 0x00})) << "tick " << t + 5;  // released after 5 of its 7 ticks
  }
  EXPECT_EQ(track(0).wait, 0);
  EXPECT_EQ(s[15], 0x5A);  // the Stream keeps the last note chosen
}

TEST_F(TracksTest, RandomChoiceOfAnArgument) {
  // F2 02 6E 73 01 in front of F9 73: velocity 110 or 115.
  const std::pair<std::uint16_t, std::uint8_t> cases[] = {{1234, 0x73}, {0xA1DD, 0x6E}};
  for (const auto& [seed, velocity] : cases) {
    reset_driver_state();
    track_set.guard = GUARD_OPEN;
    random_seed = seed;
    const Position s = stream({0xF2, 0x02, 0x6E, 0x73, 0x01, 0xF9, 0x73, 0x3C, 0x02, 0x00, 0x00});
    start(0, s);
    EXPECT_EQ(ticks(1)[0], (Bytes{0x91, 0x3C, velocity})) << "seed " << seed;
  }
}

TEST_F(TracksTest, OuterLoopWithoutAMarkRepeatsFromTheStart) {
  const Position s = stream({0xF9, 0x50, 0xFB, 0x01, 0x3C, 0x02, 0x3E, 0x02, 0xFE, 0x03, 0x00, 0x00});
  start(0, s);
  EXPECT_EQ(struck_notes(bytes_of(30)), (Bytes{0x3C, 0x3E, 0x3C, 0x3E, 0x3C, 0x3E, 0x3C, 0x3E}));
  EXPECT_EQ(track(0).wait, 0);
}

TEST_F(TracksTest, LeavingTheOuterLoopMovesTheInnerLoopsStartToo) {
  // FE 00 | 3C | FF 00 | 3E | FF 01 | FE 01 | 40 | FF 01 | 42 | FE 01: the
  // second inner loop has no mark; after the outer loop it repeats from
  // the outer loop's end, and the last outer loop from there too.
  const Position s = stream({0xF9, 0x50, 0xFB, 0x01, 0xFE, 0x00, 0x3C, 0x02, 0xFF, 0x00, 0x3E, 0x02, 0xFF, 0x01,
                             0xFE, 0x01, 0x40, 0x02, 0xFF, 0x01, 0x42, 0x02, 0xFE, 0x01, 0x00, 0x00});
  start(0, s);
  EXPECT_EQ(struck_notes(bytes_of(40)), (Bytes{0x3C, 0x3E, 0x3E, 0x3C, 0x3E, 0x3E, 0x40, 0x40, 0x42, 0x40, 0x42}));
  EXPECT_EQ(track(0).wait, 0);
}

TEST_F(TracksTest, LoopCountsOf128AndMoreAreTakenAsNegative) {
  // FF 00 3C 01 FF nn: the count byte is sign-extended, so 0x80 repeats
  // 65,408 times, while 0x7F repeats 127 times.
  const std::tuple<std::uint8_t, std::size_t, bool> cases[] = {
      {0x7F, 128, false}, {0x80, 400, true}, {0xFF, 400, true}, {0x01, 2, false}};
  for (const auto& [count, strikes, still_playing] : cases) {
    SCOPED_TRACE(int{count});
    reset_driver_state();
    track_set.guard = GUARD_OPEN;
    const Position s = stream({0xF9, 0x50, 0xFB, 0x00, 0xFF, 0x00, 0x3C, 0x01, 0xFF, count, 0x00, 0x00});
    start(0, s);
    EXPECT_EQ(struck_notes(bytes_of(400)).size(), strikes);
    EXPECT_EQ(track(0).wait != 0, still_playing);
  }
}

TEST_F(TracksTest, StartingClearsTheLoopCountsOfThePieceBefore) {
  // The first piece is left inside both of its loops; the second one's
  // loops run their own counts.
  const Position first = stream({0xF9, 0x50, 0xFE, 0x00, 0xFF, 0x00, 0x30, 0x01, 0xFF, 0x09, 0xFE, 0x09, 0x00, 0x00});
  start(0, first);
  ticks(13);
  ASSERT_NE(track(0).inner_count, 0);
  ASSERT_NE(track(0).outer_count, 0);
  const Position second = stream({0xF9, 0x50, 0xFB, 0x01, 0xFF, 0x00, 0x3C, 0x02, 0xFF, 0x01, 0x3E, 0x02, 0xFE, 0x01,
                                  0x00, 0x00},
                                 64);
  start(0, second);
  EXPECT_EQ(track(0).inner_count, 0);
  EXPECT_EQ(track(0).outer_count, 0);
  EXPECT_EQ(struck_notes(bytes_of(30)), (Bytes{0x3C, 0x3C, 0x3E, 0x3C, 0x3C, 0x3E}));
  EXPECT_EQ(track(0).wait, 0);
}

TEST_F(TracksTest, StartingResetsTheTracksSettingsAndKeepsTheRest) {
  // A piece that leaves volume, bend, pan, articulation and a slide behind.
  const Position first = stream({0xF9, 0x50, 0xFB, 0x01, 0xF6, 0x20, 0xF7, 0x10, 0xF4, 0x10, 0xF8, 0x01, 0x01,
                                 0x3C, 0x02, 0x00, 0x00});
  start(0, first);
  ticks(5);
  // The next piece slides volume, bend and pan by one step a tick and plays
  // a note without setting its velocity: the slides start from 100, 64 and
  // 64, the velocity is the old one, and the articulation is back to 0.
  const Position second = stream({0xF8, 0x01, 0x01, 0xFA, 0x01, 0x01, 0x01, 0xF3, 0x01, 0x01, 0x3E, 0x02, 0x00, 0x00},
                                 64);
  start(0, second);
  EXPECT_TRUE(take_midi().empty());  // starting sends nothing
  const auto got = ticks(3);
  EXPECT_EQ(got[0], (Bytes{0x91, 0x3E, 0x50, 0xB1, 0x07, 0x65, 0xE1, 0x00, 0x41, 0xB1, 0x0A, 0x41}));
  EXPECT_EQ(got[1], (Bytes{0x07, 0x66, 0x0A, 0x42}));  // the bend slide ran its one tick
  EXPECT_EQ(got[2], (Bytes{0x91, 0x3E, 0x00, 0xB1, 0x07, 0x67, 0x0A, 0x43}));  // a full two-tick note
}

TEST_F(TracksTest, StartingPutsTheGuardBack) {
  const Position s = stream({0x3C, 0x02, 0x00, 0x00});
  for (std::uint8_t guard : {GUARD_HELD, GUARD_OPEN}) {
    track_set.guard = guard;
    start(0, s);
    EXPECT_EQ(track_set.guard, guard);
    restart_track(track(0));
    EXPECT_EQ(track_set.guard, guard);
  }
}

TEST_F(TracksTest, RestartGoesBackToTheStartAndKeepsThePanSlide) {
  const Position s = stream({0xF9, 0x50, 0xF3, 0x01, 0x01, 0xF8, 0x01, 0x01, 0x3C, 0x10, 0x00, 0x00});
  start(0, s);
  ticks(3);
  const std::uint8_t pan = track(0).pan;
  const Position other = stream({0x3C, 0x02, 0x00, 0x00}, 64);
  track(0).position = other;  // wherever the track is, the restart goes back
  // The restart stops the volume slide; the pan slide goes on.
  restart_track_0();
  EXPECT_EQ(track(0).volume_step, 0);
  EXPECT_EQ(track(0).pan_step, 1);
  // Back at the start the slides are set again and go on from where they
  // were: volume and pan are kept.
  EXPECT_EQ(ticks(1)[0], (Bytes{0x91, 0x3C, 0x50, 0xB1, 0x07, 104, 0x0A, static_cast<std::uint8_t>(pan + 1)}));
}

TEST_F(TracksTest, RestartPlaysTheFirstNoteAtFullLengthAfterAPieceThatSetAnArticulation) {
  // The piece ends with articulation 3 in force; after the restart its
  // first note is held for all of its 6 ticks again.
  const Position s = stream({0xF9, 0x50, 0x3C, 0x06, 0xFB, 0x03, 0x3E, 0x06, 0x00, 0x00});
  start(0, s);
  const auto first = ticks(14);
  EXPECT_EQ(first[6], (Bytes{0x3C, 0x00, 0x3E, 0x50}));
  EXPECT_EQ(first[9], (Bytes{0x3E, 0x00}));
  ASSERT_EQ(track(0).wait, 0);
  ASSERT_EQ(track(0).articulation, 3);
  restart_track(track(0));
  EXPECT_EQ(track(0).articulation, 0);
  const auto again = ticks(8);
  EXPECT_EQ(again[0], (Bytes{0x3C, 0x50}));
  for (int t = 1; t < 6; ++t) EXPECT_TRUE(again[static_cast<std::size_t>(t)].empty()) << "tick " << t;
  EXPECT_EQ(again[6], (Bytes{0x3C, 0x00, 0x3E, 0x50}));
}

TEST_F(TracksTest, RestartResetsThePlaceAndTheSlidesAndKeepsTheSounds) {
  const Position s = stream({0x3C, 0x02, 0x00, 0x00});
  const Position next = s + 2;
  start(0, s, next);
  TrackState& t = track(0);
  // Everything a piece can leave behind, each field a value of its own.
  t.wait = 9;
  t.bend_step = 2;
  t.volume_step = -3;
  t.pan_step = 4;
  t.note = 0x41;
  t.program = 12;
  t.velocity = 0x66;
  t.articulation = -5;
  t.gate = 7;
  t.volume_timer = 11;
  t.bend_timer = 13;
  t.pan_timer = 14;
  t.volume = 90;
  t.bend = 70;
  t.pan = 30;
  t.volume_period = 5;
  t.bend_period = 6;
  t.pan_period = 8;
  t.bend_count = 15;
  t.position = s + 40;
  t.inner_start = s + 20;
  t.outer_start = s + 30;
  t.inner_count = 3;
  t.outer_count = 2;
#if SAMPLER_HAS_FINE_BEND
  t.fine_bend = 0x2345;
  t.fine_bend_delay = 4;
  t.fine_mode = 1;
#endif
  restart_track(t);
  const std::tuple<const char*, long, long> fields[] = {
      // reset
      {"wait", t.wait, 1},
      {"bend_step", t.bend_step, 0},
      {"volume_step", t.volume_step, 0},
      {"articulation", t.articulation, 0},
      {"volume_period", t.volume_period, 255},
      {"inner_count", t.inner_count, 0},
      {"outer_count", t.outer_count, 0},
      // kept
      {"pan_step", t.pan_step, 4},
      {"note", t.note, 0x41},
      {"program", t.program, 12},
      {"velocity", t.velocity, 0x66},
      {"gate", t.gate, 7},
      {"volume_timer", t.volume_timer, 11},
      {"bend_timer", t.bend_timer, 13},
      {"pan_timer", t.pan_timer, 14},
      {"volume", t.volume, 90},
      {"bend", t.bend, 70},
      {"pan", t.pan, 30},
      {"bend_period", t.bend_period, 6},
      {"pan_period", t.pan_period, 8},
      {"bend_count", t.bend_count, 15},
#if SAMPLER_HAS_FINE_BEND
      {"fine_bend", t.fine_bend, 0x2345},
      {"fine_bend_delay", t.fine_bend_delay, 4},
      {"fine_mode", t.fine_mode, 1},
#endif
  };
  for (const auto& [name, value, expected] : fields) EXPECT_EQ(value, expected) << name;
  // Back to the Stream's start, not to the restart point, which stays.
  EXPECT_EQ(t.stream_start, s);
  EXPECT_EQ(t.position, s);
  EXPECT_EQ(t.inner_start, s);
  EXPECT_EQ(t.outer_start, s);
  EXPECT_EQ(t.next_start, next);
  EXPECT_TRUE(take_midi().empty()) << "restarting sends nothing";
}

TEST_F(TracksTest, TheRestartCommandPutsTheLoopStartsBack) {
  // A loop without a mark repeats from the start of the Stream, each time
  // round: 3C 3C 3E, again and again.
  const std::pair<const char*, Bytes> cases[] = {
      {"inner loop", {0xF9, 0x50, 0xFB, 0x01, 0x3C, 0x02, 0xFF, 0x01, 0x3E, 0x02, 0xFD}},
      {"outer loop", {0xF9, 0x50, 0xFB, 0x01, 0x3C, 0x02, 0xFE, 0x01, 0x3E, 0x02, 0xFD}},
  };
  for (const auto& [name, s] : cases) {
    SCOPED_TRACE(name);
    reset_driver_state();
    track_set.guard = GUARD_OPEN;
    std::copy(s.begin(), s.end(), block.begin());
    start(0, block.data());
    EXPECT_EQ(struck_notes(bytes_of(18)), (Bytes{0x3C, 0x3C, 0x3E, 0x3C, 0x3C, 0x3E, 0x3C, 0x3C, 0x3E}));
  }
}

TEST_F(TracksTest, RestartOfATrackNeverStartedLeavesItIdle) {
  restart_track_7();
  EXPECT_EQ(track(7).wait, 0) << "no Stream to go back to";
  EXPECT_TRUE(bytes_of(3).empty());
}

TEST_F(TracksTest, IdleStreamReturnsTheTrackToNeutral) {
#if SAMPLER_HAS_FINE_BEND
  const Bytes neutral = {0xB1, 0x07, 0x64, 0xE1, 0x00, 0x40};
#else
  const Bytes neutral = {0xB1, 0x07, 0x64, 0x0A, 0x40, 0x0A, 0x40, 0xE1, 0x00, 0x40};  // the pan too
#endif
  start(0, IDLE_STREAM);
  EXPECT_EQ(ticks(2)[0], neutral);
  EXPECT_EQ(track(0).wait, 0);
}

#if SAMPLER_HAS_FINE_BEND

TEST_F(TracksTest, FourteenBitModeOutlivesThePieceThatTurnedItOn) {
  const Position on = stream({0xF1, 0x01, 0x00, 0x00});
  start(0, on);
  ticks(1);
  const Position bends = stream({0xF7, 0x20, 0xF7, 0x30, 0x00, 0x00}, 64);
  start(0, bends);
  // Centre 32 × 256 is 0x2000: E1 00 40, the same bytes as a 7-bit centre.
  EXPECT_EQ(ticks(1)[0], (Bytes{0xE1, 0x00, 0x40, 0x00, 0x60}));
  EXPECT_EQ(track(0).fine_bend, 0x3000);
}

#endif

}  // namespace
