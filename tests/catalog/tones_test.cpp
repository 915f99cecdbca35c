// sampler_b's entries that write MIDI bytes themselves: the held tones and
// the ship tone on channel 7, the stepped tone, pause_music and
// resume_music. Their exact bytes, the guard held while they write, and the
// running status that the tracks' own output finds afterwards.

#include <functional>
#include <string>
#include <vector>

#include "catalog/tones.h"
#include "catalog_fixture.h"

namespace {

// Records, for every data byte, the guard's value as the byte was written,
// while it watches the interface's MIDI output.
class GuardWatch {
 public:
  explicit GuardWatch(pc::Mpu401& mpu) : mpu_(mpu) {
    line_ = mpu_.replace_midi_out([this](std::uint8_t byte, bool command, bool uart) {
      if (!command) guards.push_back(track_set.guard);
      line_(byte, command, uart);
    });
  }
  ~GuardWatch() { mpu_.replace_midi_out(std::move(line_)); }
  GuardWatch(const GuardWatch&) = delete;
  GuardWatch& operator=(const GuardWatch&) = delete;
  std::vector<std::uint8_t> guards;

 private:
  pc::Mpu401& mpu_;
  pc::Mpu401::MidiOutLine line_;
};

class ToneTest : public CatalogTest {
 protected:
  void fresh() {
    reset_driver_state();
    track_set.guard = GUARD_OPEN;
    reset_catalog_state();
    hear();
    receiver_status = 0;
  }
};

struct Entry {
  std::string name;
  StartRoutine routine;
};

const Entry TONE_ENTRIES[] = {
    {"hold_tone_on", &hold_tone_on},       {"hold_tone_off", &hold_tone_off},
    {"ship_tone_on 18", &ship_tone_on<18>}, {"ship_tone_off", &ship_tone_off},
    {"stepped_tone 48", &stepped_tone<48>}, {"ship_tone_if_silent 53", &ship_tone_if_silent<53>},
};

// --- the tones ---------------------------------------------------------------

TEST_F(ToneTest, TonesBytes) {
  struct Case {
    std::string name;
    StartRoutine routine;
    Bytes bytes;
    std::uint8_t sounding;
  };
  const Case cases[] = {
      {"hold_tone_on", &hold_tone_on, {0xC7, 12, 0x97, 48, 100}, 0},
      {"hold_tone_off", &hold_tone_off, {0x97, 48, 0}, 0},
      {"ship_tone_on 18", &ship_tone_on<18>, {0xC7, 18, 0x97, 43, 105}, 1},
      {"ship_tone_on 45", &ship_tone_on<45>, {0xC7, 45, 0x97, 43, 105}, 1},
      {"ship_tone_on 56", &ship_tone_on<56>, {0xC7, 56, 0x97, 43, 105}, 1},
      {"ship_tone_off", &ship_tone_off, {0x97, 43, 0}, 0},
      {"ship_tone_if_silent 53", &ship_tone_if_silent<53>, {0xC7, 53, 0x97, 43, 105}, 1},
  };
  for (const Case& c : cases) {
    fresh();
    c.routine(0, 0);
    EXPECT_EQ(hear().bytes, c.bytes) << c.name;
    EXPECT_EQ(track_set.last_status, 0x97) << c.name;
    EXPECT_EQ(tone_sounding, c.sounding) << c.name;
    EXPECT_EQ(track_set.guard, GUARD_OPEN) << c.name;
  }
}

TEST_F(ToneTest, EveryMessageCarriesItsStatus) {
  // The status bytes are written each time, also when the cache holds them.
  hold_tone_on(0, 0);
  hold_tone_off(0, 0);
  ship_tone_on(53);
  ship_tone_off(0, 0);
  EXPECT_EQ(hear().bytes,
            (Bytes{0xC7, 12, 0x97, 48, 100, 0x97, 48, 0, 0xC7, 53, 0x97, 43, 105, 0x97, 43, 0}));
}

TEST_F(ToneTest, ShipToneOnlyWhileNoneSounds) {
  ship_tone_on<45>(0, 0);
  hear();
  ship_tone_if_silent<53>(0, 0);  // ZORATHEL entry 16 while a ship tone sounds
  EXPECT_TRUE(hear().bytes.empty());
  ship_tone_off(0, 0);  // entry 28
  EXPECT_EQ(tone_sounding, 0);
  hear();
  ship_tone_if_silent<53>(0, 0);
  EXPECT_EQ(hear().bytes, (Bytes{0xC7, 53, 0x97, 43, 105}));
  EXPECT_EQ(tone_sounding, 1);
}

TEST_F(ToneTest, SteppedTone) {
  struct Step {
    std::int16_t base;
    std::uint16_t k;
    Bytes bytes;
    std::int16_t note;  // tone_note afterwards
  };
  const std::vector<Step> entry_27 = {
      {48, 1, {0xC7, 0, 0x97, 50, 105}, 50},  // program 0, then note 50
      {48, 2, {0x97, 50, 0, 52, 105}, 52},    // released and sounded under one status
      {48, 2, {}, 52},                        // the same step: nothing
      {48, 0, {0x97, 52, 0}, NO_TONE_NOTE},   // released
      {48, 0, {}, NO_TONE_NOTE},              // nothing to release
      {48, 1, {0xC7, 0, 0x97, 50, 105}, 50},  // after step 0 the program again
  };
  const std::vector<Step> both_bases = {
      {43, 1, {0xC7, 0, 0x97, 45, 105}, 45},  // entry 26
      {48, 1, {0x97, 45, 0, 50, 105}, 50},    // entry 27, same step: another base
      {48, 1, {}, 50},
      {43, 3, {0x97, 50, 0, 49, 105}, 49},
      {43, 0, {0x97, 49, 0}, NO_TONE_NOTE},
      {43, 0, {}, NO_TONE_NOTE},
  };
  for (const auto& steps : {entry_27, both_bases}) {
    fresh();
    int n = 0;
    for (const Step& s : steps) {
      const StartRoutine entry = s.base == 48 ? &stepped_tone<48> : &stepped_tone<43>;
      entry(s.k, 0);
      EXPECT_EQ(hear().bytes, s.bytes) << "step " << n << ": base " << s.base << " k " << s.k;
      EXPECT_EQ(tone_note, s.note) << "step " << n;
      EXPECT_EQ(tone_step, static_cast<std::int16_t>(s.k));
      EXPECT_EQ(previous_step, static_cast<std::int16_t>(s.k));
      EXPECT_EQ(tone_base, s.k == 0 ? -1 : s.base);
      EXPECT_EQ(previous_base, tone_base);
      if (!s.bytes.empty()) {
        EXPECT_EQ(track_set.last_status, 0x97);
      }
      ++n;
    }
  }
}

// --- the guard -------------------------------------------------------------

TEST_F(ToneTest, GuardIsHeldWhileTheyWriteAndGivenBack) {
  for (const std::uint8_t before : {GUARD_OPEN, GUARD_HELD}) {
    for (const Entry& e : TONE_ENTRIES) {
      fresh();
      GuardWatch watch(*machine->mpu());
      track_set.guard = before;
      e.routine(1, 0);
      EXPECT_FALSE(watch.guards.empty()) << e.name;
      for (std::uint8_t g : watch.guards) EXPECT_EQ(g, GUARD_HELD) << e.name;
      EXPECT_EQ(track_set.guard, before) << e.name;
    }
  }
}

TEST_F(ToneTest, PauseLeavesTheGuardClearAndResumeOpensIt) {
  for (const std::uint8_t before : {GUARD_OPEN, GUARD_HELD}) {
    fresh();
    GuardWatch watch(*machine->mpu());
    track_set.guard = before;
    pause_music(0, 0);
    EXPECT_EQ(track_set.guard, GUARD_HELD);
    track_set.guard = before;  // resume also when nothing was paused
    resume_music(0, 0);
    EXPECT_EQ(track_set.guard, GUARD_OPEN);
    ASSERT_FALSE(watch.guards.empty());
    for (std::uint8_t g : watch.guards) EXPECT_EQ(g, GUARD_HELD);
  }
}

// --- pause and resume ------------------------------------------------------------

TEST_F(ToneTest, PauseMusicBytes) {
  pause_music(0, 0);
  Bytes expected;
  for (std::uint8_t channel = 1; channel <= 6; ++channel) {
    expected.insert(expected.end(), {static_cast<std::uint8_t>(0xB0 + channel), 7, 0, 123, 0});
  }
  expected.insert(expected.end(), {0xB7, 7, 0});  // channel 7 keeps its notes
  expected.insert(expected.end(), {0xB9, 7, 0, 123, 0});
  EXPECT_EQ(hear().bytes, expected);
  EXPECT_EQ(track_set.last_status, 0xB9);
  EXPECT_EQ(track_set.guard, GUARD_HELD);
}

TEST_F(ToneTest, ResumeMusicBytes) {
  for (int t = 0; t < TRACK_COUNT; ++t) track(t).volume = static_cast<std::uint8_t>(10 + t);
  pause_music(0, 0);
  hear();
  resume_music(0, 0);
  Bytes expected;
  for (std::uint8_t channel = 1; channel <= 6; ++channel) {
    expected.insert(expected.end(), {static_cast<std::uint8_t>(0xB0 + channel), 7, static_cast<std::uint8_t>(9 + channel)});
  }
  expected.insert(expected.end(), {0xB7, 7, 0});   // not track 6's volume (16)
  expected.insert(expected.end(), {0xB9, 7, 17});  // track 7's
  EXPECT_EQ(hear().bytes, expected);
  EXPECT_EQ(track_set.last_status, 0xB9);
  EXPECT_EQ(track_set.guard, GUARD_OPEN);
}

// Between pause and resume the tracks stand still; afterwards they go on
// where they stopped, and their first message carries its own status.
TEST_F(ToneTest, MusicStandsStillBetweenPauseAndResume) {
  start(0, stream({CMD_VELOCITY, 100, 0x3C, 5, 0x3E, 5, 0x40, 5, 0x00, 0x00}, 0));
  start(7, stream({CMD_VELOCITY, 90, 0x24, 3, 0x26, 3, 0x24, 3, 0x26, 3, 0x24, 3, 0x00, 0x00}, 32));
  EXPECT_EQ(struck(tick().messages), (Messages{{0x91, 0x3C, 100}, {0x99, 0x24, 90}}));
  run(1);  // tick 2
  pause_music(0, 0);
  hear();
  const TrackState t0 = track(0);
  const TrackState t7 = track(7);
  const std::uint16_t ticks_before = TickCounter;
  for (int n = 0; n < 10; ++n) EXPECT_TRUE(tick().bytes.empty()) << "paused, tick " << n;
  EXPECT_EQ(TickCounter, ticks_before + 10) << "the ticks go on being counted";
  EXPECT_EQ(track(0).wait, t0.wait);
  EXPECT_EQ(track(0).position, t0.position);
  EXPECT_EQ(track(7).wait, t7.wait);
  resume_music(0, 0);
  EXPECT_EQ(hear().messages.size(), 8u);

  // Track 7 had 2 ticks left, track 0 four: they go on as if the pause had
  // not been, each message with its own status after resume_music's 0xB9.
  EXPECT_TRUE(tick().bytes.empty());
  const auto second = tick();
  EXPECT_EQ(second.bytes, (Bytes{0x99, 0x24, 0, 0x26, 90}));
  EXPECT_TRUE(tick().bytes.empty());
  const auto fourth = tick();
  EXPECT_EQ(fourth.bytes, (Bytes{0x91, 0x3C, 0, 0x3E, 100}));
}

TEST_F(ToneTest, PauseFromTheTimer) {
  ASSERT_EQ(driver_init(), 0);
  start(0, stream({CMD_VELOCITY, 100, 0x3C, 20, 0x3E, 20, 0x00, 0x00}, 0));
  run_interrupts(5);
  pause_music(0, 0);
  hear();
  const std::uint8_t wait = track(0).wait;
  run_interrupts(100);
  EXPECT_TRUE(hear().bytes.empty());
  EXPECT_EQ(track(0).wait, wait);
  resume_music(0, 0);
  hear();
  run_interrupts(wait + 1u);
  EXPECT_EQ(struck(hear().messages), (Messages{{0x91, 0x3E, 100}}));
}

// --- running status with the tracks' own output ---------------------------------

TEST_F(ToneTest, TracksFindTheRunningStatusTrue) {
  // Track 0 on channel 1 plays a note every 2 ticks, track 6 on channel 7.
  start(0, stream({CMD_VELOCITY, 100, 0x3C, 2, 0x3E, 2, 0x40, 2, 0x41, 2, 0x00, 0x00}, 0));
  start(6, stream({CMD_VELOCITY, 70, 0x50, 4, 0x52, 4, 0x00, 0x00}, 32));
  tick();  // 0x91 3C, 0x97 50

  // A tone between ticks: track 0's next message needs its status again,
  // track 6's note-on shares the tone's.
  hold_tone_on(0, 0);
  EXPECT_EQ(hear().messages, (Messages{{0xC7, 12, 0}, {0x97, 48, 100}}));
  tick();
  const auto h = tick();
  EXPECT_EQ(h.messages, (Messages{{0x91, 0x3C, 0}, {0x91, 0x3E, 100}}));

  // The stepped tone after the tracks wrote: it writes its status afresh.
  stepped_tone<48>(1, 0);
  EXPECT_EQ(hear().bytes, (Bytes{0xC7, 0, 0x97, 50, 105}));
  tick();
  const auto h5 = tick();  // tick 5: track 0 and track 6
  EXPECT_EQ(h5.messages,
            (Messages{{0x91, 0x3E, 0}, {0x91, 0x40, 100}, {0x97, 0x50, 0}, {0x97, 0x52, 70}}));
  stepped_tone<48>(2, 0);
  EXPECT_EQ(hear().bytes, (Bytes{0x97, 50, 0, 52, 105}));
  // The tracks' next messages again carry their own status.
  tick();
  const auto h7 = tick();
  ASSERT_FALSE(h7.bytes.empty());
  EXPECT_EQ(h7.bytes[0], 0x91);
  EXPECT_EQ(h7.messages, (Messages{{0x91, 0x40, 0}, {0x91, 0x41, 100}}));

  // pause_music and resume_music in the middle: still true afterwards.
  pause_music(0, 0);
  resume_music(0, 0);
  hear();
  tick();
  const auto h9 = tick();
  EXPECT_EQ(h9.messages, (Messages{{0x91, 0x41, 0}, {0x97, 0x52, 0}}));
  EXPECT_EQ(h9.bytes[0], 0x91);
}

}  // namespace
