// The track interpreter, stepped tick by tick: what each Stream sends, and
// in which tick.

#include <map>
#include <tuple>
#include <vector>

#include "fixture.h"

namespace {

// The bytes expected in each tick that writes any; every other tick writes
// nothing.
using TickBytes = std::map<int, Bytes>;

// Each test writes one track's stream as raw bytes and states what goes out in each tick. MIDI
// running status holds throughout, so a status byte appears only when it differs from the last one
// sent, and a release is the same note struck with velocity 0.
class TrackInterpreterTest : public SequencerTest {
 protected:
  // Plays `s` on track 0 (channel 1) for `n` ticks and compares every tick.
  void expect_ticks(const Bytes& s, int n, const TickBytes& expected) {
    // Unlike stream(), this copy is not bounds-checked, so `s` has to fit in the 4096 bytes of
    // `block`.
    std::copy(s.begin(), s.end(), block.begin());
    start(0, block.data());
    const auto got = ticks(n);
    for (int t = 0; t < n; ++t) {
      const auto it = expected.find(t);
      // A tick missing from the map must be silent, so a stray or late byte fails the test as
      // surely as a missing one.
      EXPECT_EQ(got[static_cast<std::size_t>(t)], it == expected.end() ? Bytes{} : it->second) << "tick " << t;
    }
  }
};

TEST_F(TrackInterpreterTest, RandomNextFromItsLoadValue) {
  const std::uint16_t expected[] = {0x52E3, 0x7CA5, 0xA1DD, 0xA684, 0x8719};
  for (std::uint16_t value : expected) EXPECT_EQ(random_next(), value);
  // The generator returns its own state: the last value drawn is also the seed left for the next
  // draw.
  EXPECT_EQ(random_seed, 0x8719);
}

// A note is followed by its duration, note 0 is a rest, and a rest of duration 0 ends the track.
// The release comes duration minus articulation ticks after the strike: 8 - 5 gives tick 3. In the
// tie case the durations B0 and 42 are 176 and 66 ticks, so the single release falls in tick 242.
// A loop count is the number of extra passes: FF 02 plays the note three times.
TEST_F(TrackInterpreterTest, NotesRestsAndReleases) {
  const std::tuple<const char*, Bytes, int, TickBytes> cases[] = {
      {"repeated note, articulation 0: release first, then the new strike",
       {0xF9, 0x50, 0x3C, 0x08, 0x3C, 0x08, 0x00, 0x00}, 20,
       {{0, {0x91, 0x3C, 0x50}}, {8, {0x3C, 0x00, 0x3C, 0x50}}, {16, {0x3C, 0x00}}}},
      {"articulation 5 releases three ticks in",
       {0xF9, 0x50, 0xFB, 0x05, 0x3C, 0x08, 0x3C, 0x08, 0x00, 0x00}, 20,
       {{0, {0x91, 0x3C, 0x50}}, {3, {0x3C, 0x00}}, {8, {0x3C, 0x50}}, {11, {0x3C, 0x00}}}},
      {"negative articulation ties equal notes; the rest releases",
       {0xF9, 0x50, 0xFB, 0xFF, 0x40, 0xB0, 0x40, 0x42, 0x00, 0x01, 0x00, 0x00}, 250,
       {{0, {0x91, 0x40, 0x50}}, {242, {0x40, 0x00}}}},
      {"articulation equal to the duration: the notes ring",
       {0xF9, 0x50, 0xFB, 0x08, 0x3C, 0x08, 0x3E, 0x08, 0x00, 0x00}, 20,
       {{0, {0x91, 0x3C, 0x50}}, {8, {0x3E, 0x50}}, {16, {0x3E, 0x00}}}},
      {"a rest releases at once while the gate still counts",
       {0xF9, 0x50, 0xFB, 0xFC, 0x3C, 0x04, 0x00, 0x04, 0x00, 0x00}, 12,
       {{0, {0x91, 0x3C, 0x50}}, {4, {0x3C, 0x00}}}},
      {"a held note is lost when a different note follows",
       {0xF9, 0x50, 0xFB, 0xFF, 0x3C, 0x04, 0x3E, 0x04, 0x00, 0x00}, 12,
       {{0, {0x91, 0x3C, 0x50}}, {4, {0x3E, 0x50}}, {8, {0x3E, 0x00}}}},
      {"an inner loop: the loop bytes take no ticks",
       {0xF9, 0x50, 0xFF, 0x00, 0x3C, 0x04, 0xFF, 0x02, 0x00, 0x00}, 16,
       {{0, {0x91, 0x3C, 0x50}}, {4, {0x3C, 0x00, 0x3C, 0x50}}, {8, {0x3C, 0x00, 0x3C, 0x50}}, {12, {0x3C, 0x00}}}},
      {"outer loop around an inner one: the outer mark restarts the inner count",
       {0xF9, 0x50, 0xFB, 0x01, 0xFE, 0x00, 0xFF, 0x00, 0x3C, 0x02, 0xFF, 0x01, 0x3E, 0x02, 0xFE, 0x01, 0x00, 0x00},
       14,
       {{0, {0x91, 0x3C, 0x50}}, {1, {0x3C, 0x00}}, {2, {0x3C, 0x50}}, {3, {0x3C, 0x00}},
        {4, {0x3E, 0x50}}, {5, {0x3E, 0x00}}, {6, {0x3C, 0x50}}, {7, {0x3C, 0x00}},
        {8, {0x3C, 0x50}}, {9, {0x3C, 0x00}}, {10, {0x3E, 0x50}}, {11, {0x3E, 0x00}}}},
      {"commands of one tick, in order, before its note",
       {0xFC, 0x07, 0xF6, 0x50, 0xF4, 0x20, 0xF7, 0x48, 0xF9, 0x7F, 0x3C, 0x02, 0x00, 0x00}, 4,
       {{0, {0xC1, 0x07, 0xB1, 0x07, 0x50, 0x0A, 0x20, 0xE1, 0x00, 0x48, 0x91, 0x3C, 0x7F}}, {2, {0x3C, 0x00}}}},
      {"a chord strikes its notes and is released as one",
       {0xF9, 0x50, 0xF5, 0x03, 0x3C, 0x40, 0x43, 0x06, 0x00, 0x00}, 10,
       {{0, {0x91, 0x3C, 0x50, 0x40, 0x50, 0x43, 0x50}}, {6, {0x3C, 0x00, 0x40, 0x00, 0x43, 0x00}}}},
      {"a smaller chord after a bigger one empties the slots above it",
       {0xF9, 0x50, 0xF5, 0x03, 0x3C, 0x40, 0x43, 0x02, 0xF5, 0x02, 0x30, 0x37, 0x02, 0x00, 0x00}, 6,
       {{0, {0x91, 0x3C, 0x50, 0x40, 0x50, 0x43, 0x50}},
        {2, {0x3C, 0x00, 0x40, 0x00, 0x43, 0x00, 0x30, 0x50, 0x37, 0x50}},
        {4, {0x30, 0x00, 0x37, 0x00}}}},
      {"pan slide: first step in the command's tick, step 0 centres the pan",
       {0xF3, 0x03, 0x08, 0x00, 0x07, 0xF3, 0x00, 0x00, 0x00, 0x00}, 9,
       {{0, {0xB1, 0x0A, 0x48}}, {3, {0x0A, 0x50}}, {6, {0x0A, 0x58}}, {7, {0x0A, 0x40}}}},
      {"a restart with no restart point goes back to the start",
       {0xF9, 0x50, 0x3C, 0x03, 0xFD}, 7,
       {{0, {0x91, 0x3C, 0x50}}, {3, {0x3C, 0x00, 0x3C, 0x50}}, {6, {0x3C, 0x00, 0x3C, 0x50}}}},
  };
  for (const auto& [name, s, n, expected] : cases) {
    SCOPED_TRACE(name);
    // The cases share one machine, so without the reset the articulation and the running status of
    // one case would carry into the next, whose first tick expects its status byte.
    reset_driver_state();
    // This has to follow the reset, as in SetUp; with the guard held no track steps.
    track_set.guard = GUARD_OPEN;
    expect_ticks(s, n, expected);
  }
}

TEST_F(TrackInterpreterTest, VolumeSlideEveryPeriodAlsoOnAnEndedTrack) {
  TickBytes expected;
  std::uint8_t volume = 100;
  // The rest lasts 0x20 = 32 ticks, so the step in tick 35 comes after the end event. The six
  // steps of -4 take the volume from 100 to 76.
  for (int t = 0; t <= 35; t += 7) {
    volume = static_cast<std::uint8_t>(volume - 4);
    expected[t] = t == 0 ? Bytes{0xB1, 0x07, volume} : Bytes{0x07, volume};
  }
  expect_ticks({0xF8, 0x07, 0xFC, 0x00, 0x20, 0x00, 0x00}, 40, expected);
  // A wait of 0 marks a track that has ended.
  EXPECT_EQ(track(0).wait, 0);
}

// The operands of FA are period 1, step FF (-1) and count 2C (44). From the centre, 64, the first
// step sends 63 in tick 0 and the last sends 20 in tick 43.
TEST_F(TrackInterpreterTest, BendSlideRunsForItsCountOfTicks) {
  TickBytes expected;
  for (int t = 0; t < 44; ++t) {
    const auto bend = static_cast<std::uint8_t>(63 - t);
    expected[t] = t == 0 ? Bytes{0xE1, 0x00, bend} : Bytes{0x00, bend};
  }
  expect_ticks({0xFA, 0x01, 0xFF, 0x2C, 0x00, 0x40, 0x00, 0x00}, 60, expected);
  EXPECT_EQ(track(0).bend, 20);
  EXPECT_EQ(track(0).bend_step, 0);
}

// If the count were of steps instead, a fourth step would show in tick 9.
TEST_F(TrackInterpreterTest, BendSlideWithAPeriodStillCountsTicks) {
  // Period 3, count 7: steps in ticks 0, 3 and 6, then it stops.
  expect_ticks({0xFA, 0x03, 0x02, 0x07, 0x00, 0x10, 0x00, 0x00}, 12,
               {{0, {0xE1, 0x00, 0x42}}, {3, {0x00, 0x44}}, {6, {0x00, 0x46}}});
}

TEST_F(TrackInterpreterTest, BendSlideCarriedAboveTheTopSendsTheTopAndKeepsCounting) {
  // Bend 32, then up by 6 every tick for 18 ticks: 38 … 122, then 128, 134
  // and 140, which a 7-bit data byte cannot carry.
  TickBytes expected{{0, {0xE1, 0x00, 0x20, 0x00, 38}}};
  // Tick 0 is written out above because F7 sends its own bend, 0x20, before the slide's first step
  // sends 38.
  for (int t = 1; t < 18; ++t) {
    const int bend = 32 + 6 * (t + 1);
    expected[t] = Bytes{0x00, static_cast<std::uint8_t>(bend < 0x80 ? bend : 0x7F)};
  }
  expect_ticks({0xF7, 0x20, 0xFA, 0x01, 0x06, 0x12, 0x00, 0x30, 0x00, 0x00}, 24, expected);
  // Only the byte sent is limited to 7F; the stored bend runs on to 32 + 6 * 18 = 140.
  EXPECT_EQ(track(0).bend, 140);
}

TEST_F(TrackInterpreterTest, TracksStepInOrderOnTheirChannels) {
  for (int t = 0; t < TRACK_COUNT; ++t) {
    // The streams are six bytes long and lie 16 apart, so they cannot overlap.
    stream({0xF9, 0x50, 0x3C + t, 0x04, 0x00, 0x00}, static_cast<std::size_t>(16 * t));
    start(t, block.data() + 16 * t);
  }
  const auto got = ticks(1);
  Bytes expected;
  for (int t = 0; t < TRACK_COUNT; ++t) {
    // Neighbouring tracks use different channels, so each strike needs its own status byte.
    expected.insert(expected.end(), {static_cast<std::uint8_t>(0x90 + TRACK_CHANNELS[t]),
                                     static_cast<std::uint8_t>(0x3C + t), 0x50});
  }
  EXPECT_EQ(got[0], expected);
  // `expected` is built from TRACK_CHANNELS itself, so this literal is what pins the table: at
  // three bytes a track, index 21 is the status byte of track 7.
  EXPECT_EQ(expected[3 * 7], 0x99);  // the rhythm part, channel 8 skipped
}

TEST_F(TrackInterpreterTest, HeldGuardStepsNothing) {
  expect_ticks({0xF9, 0x50, 0x3C, 0x08, 0x00, 0x00}, 3, {{0, {0x91, 0x3C, 0x50}}});
  EXPECT_EQ(track(0).wait, 6);  // 5 ticks left after the next step
  track_set.guard = GUARD_HELD;
  for (const auto& tick : ticks(10)) EXPECT_TRUE(tick.empty());
  EXPECT_EQ(track(0).wait, 6);
  track_set.guard = GUARD_OPEN;
  // Ticks spent under the held guard do not count: three ticks ran before it and the sixth one
  // here is tick 8 of the stream, where the note of duration 8 is released.
  const auto after = ticks(6);
  EXPECT_EQ(after[5], (Bytes{0x3C, 0x00}));
}

// None of these paths holds a note or a rest, so following one to its next event would never
// finish the tick.
TEST_F(TrackInterpreterTest, APathWithoutEventsEndsTheTrack) {
  const std::tuple<const char*, Bytes> cases[] = {
      {"a restart onto itself", {0xFD}},
      {"commands and a restart", {0xF9, 0x40, 0xFB, 0x01, 0xFD}},
      {"a loop mark and a restart", {0xFF, 0x00, 0xF9, 0x40, 0xFD}},
      {"an endless inner loop", {0xFF, 0x00, 0xF9, 0x40, 0xFF, 0x80}},
  };
  for (const auto& [name, path] : cases) {
    SCOPED_TRACE(name);
    reset_driver_state();
    track_set.guard = GUARD_OPEN;
    // A held note on track 0, then the bad path; track 1 plays alongside.
    Bytes s = {0xF9, 0x50, 0xFB, 0xFF, 0x3C, 0x04, 0xFD};
    std::copy(s.begin(), s.end(), block.begin());
    std::copy(path.begin(), path.end(), block.begin() + 64);
    stream({0xF9, 0x50, 0x30, 0x08, 0x00, 0x00}, 128);
    // The restart point is the bad path, so the FD after the held note leads into it, and an FD
    // inside the path leads back to its own start.
    start(0, block.data(), block.data() + 64);
    start(1, block.data() + 128);
    const auto got = ticks(10);
    EXPECT_EQ(got[0], (Bytes{0x91, 0x3C, 0x50, 0x92, 0x30, 0x50}));
    // The held note is released, as an end event would release it, and the
    // tick goes on to the next track.
    EXPECT_EQ(got[4], (Bytes{0x91, 0x3C, 0x00}));
    // The status byte is sent again because the release on track 0 in tick 4 changed the channel.
    EXPECT_EQ(got[8], (Bytes{0x92, 0x30, 0x00}));
    EXPECT_EQ(track(0).wait, 0);
  }
}

#if SAMPLER_HAS_FINE_BEND

TEST_F(TrackInterpreterTest, FourteenBitBendSlide) {
  TickBytes expected;
  for (int t = 0; t < 20; ++t) {
    // With F1 01 the bend has 14 bits and its centre is 0x2000. Twenty steps of 0x78 (120) add
    // 2400, which gives 0x2960. The low seven bits go out first: 0x2078 is sent as 78 40.
    const int bend = 0x2000 + 120 * (t + 1);
    const auto low = static_cast<std::uint8_t>(bend & 0x7F);
    const auto high = static_cast<std::uint8_t>(bend >> 7);
    expected[t] = t == 0 ? Bytes{0xE1, low, high} : Bytes{low, high};
  }
  expect_ticks({0xF1, 0x01, 0xFA, 0x00, 0x78, 0x14, 0x00, 0x20, 0xF1, 0x00, 0x00, 0x00}, 40, expected);
  EXPECT_EQ(track(0).fine_bend, 0x2960);
  EXPECT_EQ(track(0).fine_mode, 0);
}

// 0x3000 goes out as 00 60, and the first step down from the centre, 0x1FFF, as 7F 3F.
TEST_F(TrackInterpreterTest, FourteenBitSlideWaitsItsDelayFromTheCentre) {
  // F7 30 sets 0x3000, the slide starts again from the centre (unsent),
  // waits 2 ticks and then steps down by 1 for 3 steps.
  expect_ticks({0xF1, 0x01, 0xF7, 0x30, 0xFA, 0x02, 0xFF, 0x03, 0x00, 0x10, 0xF1, 0x00, 0x00, 0x00}, 8,
               {{0, {0xE1, 0x00, 0x60}}, {2, {0x7F, 0x3F}}, {3, {0x7E, 0x3F}}, {4, {0x7D, 0x3F}}});
}

// 0x85 has the top bit set and would read as a status byte on the wire; masked, it is sent as 05.
// Both commands fall in one tick and share one status byte.
TEST_F(TrackInterpreterTest, ModulationIsMaskedToSevenBits) {
  expect_ticks({0xF0, 0x85, 0xF0, 0x20, 0x00, 0x02, 0x00, 0x00}, 3, {{0, {0xB1, 0x01, 0x05, 0x01, 0x20}}});
}

#else

// In this build each of the two bytes takes a duration like any other note, so F1 is struck in
// tick 2, when the two ticks of F0 are over.
TEST_F(TrackInterpreterTest, F0AndF1AreNotesHere) {
  expect_ticks({0xF9, 0x50, 0xF0, 0x02, 0xF1, 0x02, 0x00, 0x00}, 6,
               {{0, {0x91, 0xF0, 0x50}}, {2, {0xF0, 0x00, 0xF1, 0x50}}, {4, {0xF1, 0x00}}});
}

#endif

}  // namespace
