// sampler_b's catalog against its content: every entry of its three tables
// starts the tracks it should and ends or keeps looping as it should, with
// whole MIDI messages and no note left sounding; the program's own
// StartRoutines, the mood routines of the cue-able pieces, the cue requests
// and the suspense levels do what their Streams were built for.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "catalog.h"
#include "catalog/mood.h"
#include "catalog/start_routines.h"
#include "catalog/tones.h"
#include "content/streams.h"
#include "mididrv/driver.h"
#include "mididrv/sequencer.h"
#include "mididrv/tick_timer.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "program_catalog.h"

namespace {

using namespace streams;

const PlayTable* const N = &NIMBERGAST_PLAY_TABLE;
const PlayTable* const W = &WELKARINE_PLAY_TABLE;
const PlayTable* const Z = &ZORATHEL_PLAY_TABLE;
constexpr std::int16_t MOOD_ENTRY = 29;
constexpr std::int16_t SUSPENSE_ENTRY = 44;

const StreamBlock BLOCK = {block, BUILT_BLOCK};
constexpr std::uint16_t MOODS_0_AND_2[] = {0, 2};

std::string table_name(const PlayTable* t) {
  if (t == N) return "NIMBERGAST";
  if (t == W) return "WELKARINE";
  return "ZORATHEL";
}

// One channel message as the receiver reads it, with the tick it came in.
struct Heard {
  std::uint64_t tick;
  std::uint8_t status;
  std::uint8_t data1;
  std::uint8_t data2;
};

class SamplerBCatalogTest : public ProgramCatalogTest {
 protected:
  void reset_state() override {
    reset_driver_state();
    reset_catalog_state();
    restore_stream_block(BLOCK);
  }

  // Stops everything and puts the catalog and the Streams back as they are
  // at load, as if the program had just started; with `table` ZORATHEL's,
  // its cue clock runs as its page leaves it. Returns where the MIDI written
  // from now on begins, with the running status forgotten.
  std::size_t fresh_start(const PlayTable* table = N) {
    all_sound_off();
    reset_catalog_state();
    restore_stream_block(BLOCK);
    cue_tick_routine = zorathel_cue_tick;
    cue_clock_enabled = table == Z ? 1 : 0;
    return machine->produced_midi().size();
  }

  void run(std::uint32_t ticks) { wait_for_ticks(ticks); }
  std::uint64_t now() const { return machine->irq0_delivered(); }

  // Runs until the pending cue routine has run.
  void run_pending_cue() {
    for (int i = 0; cue_countdown != 0 && i < 1000; ++i) run(1);
    ASSERT_EQ(cue_countdown, 0) << "the cue falls due";
  }

  // The data-port bytes written since `from`.
  std::vector<std::uint8_t> bytes_since(std::size_t from) const {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = from; i < machine->produced_midi().size(); ++i) {
      if (!machine->produced_midi()[i].command) bytes.push_back(machine->produced_midi()[i].byte);
    }
    return bytes;
  }

  // The channel messages written since `from` (a point at which the
  // running status was forgotten), as the receiver reads them.
  std::vector<Heard> heard_since(std::size_t from) const {
    std::vector<Heard> heard;
    std::uint8_t status = 0;
    std::vector<std::uint8_t> data;
    for (std::size_t i = from; i < machine->produced_midi().size(); ++i) {
      const pc::MpuWrite& w = machine->produced_midi()[i];
      if (w.command) continue;
      if (w.byte >= 0x80) {
        status = w.byte >= 0xF0 ? 0 : w.byte;
        data.clear();
        continue;
      }
      if (status == 0) continue;
      data.push_back(w.byte);
      const std::size_t needed = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
      if (data.size() < needed) continue;
      heard.push_back({w.tick, status, data[0], needed == 2 ? data[1] : std::uint8_t{0}});
      data.clear();
    }
    return heard;
  }

  // The notes struck (velocity above 0) on `channel` since `from`, from tick
  // `first_tick` on.
  std::vector<Heard> strikes(std::size_t from, int channel, std::uint64_t first_tick = 0) const {
    std::vector<Heard> found;
    for (const Heard& h : heard_since(from)) {
      if (h.status == 0x90 + channel && h.data2 != 0 && h.tick >= first_tick) found.push_back(h);
    }
    return found;
  }
};

// ---- every entry ------------------------------------------------------------

// An entry, the tracks it starts and the ones still playing after
// LOOP_TICKS; the others end by themselves.
struct Entry {
  const PlayTable* table;
  int selection;
  std::set<int> tracks;
  std::set<int> looping;
};
// A piece that ends does so within two minutes (main themes last at least
// 40 s); one that loops is still playing well after that.
constexpr std::uint32_t LONGEST_ENDING_TICKS = 120 * 61;
constexpr std::uint32_t LOOP_TICKS = LONGEST_ENDING_TICKS + 10 * 61;

const std::set<int> T0_3 = {0, 1, 2, 3};

std::vector<Entry> all_entries() {
  std::vector<Entry> entries;
  // Entries that start no track of their own: stops, tones, pause and
  // resume, requests, and entries that do nothing.
  for (int n : {0, 1, 21, 26, 27, 35, 36, 37, 38, 44}) entries.push_back({N, n, {}, {}});
  for (int n : {0, 1, 22, 23}) entries.push_back({W, n, {}, {}});
  for (int n : {0, 1, 7, 14, 16, 17, 18, 20, 28, 29, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57}) {
    entries.push_back({Z, n, {}, {}});
  }
  // Effects on one or two tracks, which end.
  const std::vector<std::tuple<const PlayTable*, int, std::set<int>>> effects = {
      {N, 3, {3}},     {N, 4, {4}},     {N, 5, {3}},  {N, 6, {3}},  {N, 7, {5}},  {N, 8, {5}},  {N, 9, {3}},
      {N, 10, {3, 4}}, {N, 11, {3}},    {N, 12, {3}}, {N, 13, {4}}, {N, 14, {4}}, {N, 15, {4}}, {N, 16, {3}},
      {N, 17, {3}},    {N, 18, {5, 7}}, {N, 19, {2}}, {N, 20, {2}}, {N, 22, {7}}, {N, 23, {1, 7}},
      {N, 24, {7}},    {N, 25, {1, 7}}, {N, 28, {0, 4}}, {N, 29, {0}}, {N, 30, {0}}, {N, 31, {0}},
      {N, 32, {0}},    {N, 33, {3}},    {N, 34, {4}}, {N, 45, {0}}, {N, 46, {0}},
      {W, 3, {1}},     {W, 4, {0}},     {W, 5, {1}},  {W, 6, {1}},  {W, 7, {1}},  {W, 8, {1}},  {W, 9, {1, 2}},
      {W, 10, {1}},    {W, 11, {1}},    {W, 12, {1}}, {W, 20, {2}},
      {Z, 3, {1}},     {Z, 4, {2}},     {Z, 5, {1}},  {Z, 6, {1}},  {Z, 8, {3}},  {Z, 9, {3}},  {Z, 10, {5}},
      {Z, 11, {4}},    {Z, 12, {4}},    {Z, 13, {2}}, {Z, 15, {1}}, {Z, 19, {0}}, {Z, 21, {1}}, {Z, 23, {3}},
      {Z, 24, {4}},    {Z, 25, {0}},    {Z, 26, {5}}, {Z, 27, {5}}, {Z, 58, {4}}, {Z, 59, {4}}, {Z, 60, {4}},
      {Z, 61, {4}},
  };
  for (const auto& [table, n, tracks] : effects) entries.push_back({table, n, tracks, {}});
  // The pieces.
  const std::vector<Entry> pieces = {
      {N, 2, {0, 1, 2, 3, 4, 5, 6}, {}},  {N, 39, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}},
      {N, 40, {0, 1, 7}, {}},             {N, 41, {0, 1, 2, 3, 4, 5}, {}},
      {N, 42, {0, 1, 2, 3, 4, 7}, {}},    {N, 43, {0, 1, 2, 3, 7}, {}},
      {W, 2, T0_3, T0_3},                 {W, 13, T0_3, {}},
      {W, 14, {0, 1, 2}, {0, 1, 2}},      {W, 15, {0, 1, 2}, {0, 1, 2}},
      {W, 16, T0_3, T0_3},                {W, 17, T0_3, {}},
      {W, 18, T0_3, {0, 1, 2}},           {W, 19, T0_3, {0, 1, 2}},
      {W, 21, T0_3, {}},
      {Z, 2, {0, 1, 2, 3, 4, 5}, {}},     {Z, 22, T0_3, T0_3},
      {Z, 30, T0_3, T0_3},                {Z, 31, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}},
      {Z, 32, T0_3, T0_3},                {Z, 33, {0, 1, 2}, {0, 1, 2}},
      {Z, 34, {0, 1, 2}, {0, 1, 2}},      {Z, 35, T0_3, T0_3},
      {Z, 36, T0_3, T0_3},                {Z, 37, {0, 1}, {0, 1}},
      {Z, 38, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}}, {Z, 39, T0_3, T0_3},
      {Z, 40, T0_3, T0_3},                {Z, 41, {0, 1, 2}, {0, 1, 2}},
      {Z, 42, T0_3, T0_3},                {Z, 43, {0, 1, 2}, {0, 1, 2}},
      {Z, 44, T0_3, {0, 1, 2}},           {Z, 45, {0, 1}, {0, 1}},
      {Z, 46, T0_3, {0, 2, 3}},           {Z, 47, {0}, {0}},
  };
  entries.insert(entries.end(), pieces.begin(), pieces.end());
  return entries;
}

TEST_F(SamplerBCatalogTest, EveryEntryStartsItsTracksAndEndsOrLoopsOnTheirChannels) {
  // Every entry but the restarts (62 to 69), which act on whatever their
  // track played last, has a row.
  std::map<const PlayTable*, std::set<int>> listed;
  for (const Entry& e : all_entries()) listed[e.table].insert(e.selection);
  EXPECT_EQ(listed[N].size(), 47u);
  EXPECT_EQ(listed[W].size(), 24u);
  EXPECT_EQ(listed[Z].size(), 70u - 8u);

  for (const auto& [table, selection, tracks, looping] : all_entries()) {
    SCOPED_TRACE(table_name(table) + " " + std::to_string(selection));
    const std::size_t from = fresh_start(table);
    play_selection(*table, static_cast<std::int16_t>(selection));
    EXPECT_EQ(running_tracks(), tracks);
    if (looping.empty()) {
      EXPECT_TRUE(play_until_idle(LONGEST_ENDING_TICKS)) << "it ends";
    } else {
      run(LOOP_TICKS);
      EXPECT_EQ(running_tracks(), looping) << "these go on looping, the others end";
    }
    // The tone entries sound on the tone channel themselves.
    std::set<int> channels = {TONE_CHANNEL}, heard;
    for (int t : tracks) channels.insert(TRACK_CHANNELS[t]);
    for (const Heard& h : heard_since(from)) {
      if ((h.status & 0xF0) == 0x90) heard.insert(h.status & 0x0F);
    }
    for (int c : heard) EXPECT_TRUE(channels.count(c)) << "a note on channel " << c;
    if (!tracks.empty()) {
      EXPECT_FALSE(heard.empty()) << "it plays something";
    }
  }
}

TEST_F(SamplerBCatalogTest, EveryEntrySendsWholeMessagesFromItsTitlesPatchesAndReleasesWhatItStrikes) {
  // The titles' patch tables, and the tones that stay on until their off
  // entry by design.
  const std::map<const PlayTable*, int> patches = {{N, 38}, {W, 23}, {Z, 59}};
  const std::map<std::pair<const PlayTable*, int>, std::set<std::pair<int, int>>> held = {
      {{N, 35}, {{7, 48}}}, {{Z, 7}, {{7, 43}}},  {{Z, 14}, {{7, 43}}},
      {{Z, 16}, {{7, 43}}}, {{Z, 56}, {{7, 43}}}, {{Z, 57}, {{7, 43}}},
  };
  for (const PlayTable* table : {N, W, Z}) {
    for (int n = 0; n < table->count; ++n) {
      SCOPED_TRACE(table_name(table) + " " + std::to_string(n));
      const std::size_t from = fresh_start(table);
      play_selection(*table, static_cast<std::int16_t>(n));
      // A piece that loops is let go as entry 1 lets it go: each track
      // finishes its note and ends.
      if (!play_until_idle(LOOP_TICKS)) {
        play_selection(*table, 1);
        ASSERT_TRUE(play_until_idle(LONGEST_ENDING_TICKS));
      }
      const std::vector<std::uint8_t> played = bytes_since(from);
      EXPECT_EQ(first_broken_message(played), "");
      for (const Heard& h : heard_since(from)) {
        if ((h.status & 0xF0) == 0xC0) {
          EXPECT_LT(h.data1, patches.at(table)) << "program change";
        }
      }
      const auto tone = held.find({table, n});
      const std::set<std::pair<int, int>> expected =
          tone == held.end() ? std::set<std::pair<int, int>>{} : tone->second;
      EXPECT_EQ(describe_notes(notes_left_on(played)), describe_notes(expected)) << "notes left sounding";
    }
  }
}

// ---- WELKARINE's own routines -----------------------------------------------

TEST_F(SamplerBCatalogTest, WelkarineBurstIsStruckAtAHundredLessTwoAStep) {
  const std::tuple<std::uint16_t, std::uint8_t> cases[] = {{0, 100}, {1, 98}, {7, 86}, {25, 50}, {49, 2}, {50, 0}};
  for (const auto& [steps, velocity] : cases) {
    SCOPED_TRACE(steps);
    const std::size_t from = fresh_start(W);
    play_selection(*W, 11, steps);
    EXPECT_EQ(WEL_GUN_BURST[3], velocity);
    EXPECT_EQ(running_tracks(), std::set<int>{1});
    ASSERT_TRUE(play_until_idle(LONGEST_ENDING_TICKS));
    const std::vector<Heard> struck = strikes(from, TRACK_CHANNELS[1]);
    EXPECT_EQ(struck.empty(), velocity == 0);
    for (const Heard& h : struck) EXPECT_EQ(h.data2, velocity);
  }
  // Only the low 8 bits are written: 100 - 120 is 236.
  fresh_start(W);
  play_selection(*W, 11, 60);
  EXPECT_EQ(WEL_GUN_BURST[3], 236);
}

TEST_F(SamplerBCatalogTest, WelkarineMainThemeIntroBodyAndEnding) {
  const Position intros[] = {WEL_MAIN_INTRO_T0, WEL_MAIN_INTRO_T1, WEL_MAIN_INTRO_T2, WEL_MAIN_INTRO_T3};
  const Position bodies[] = {WEL_MAIN_BODY_T0, WEL_MAIN_BODY_T1, WEL_MAIN_BODY_T2, WEL_MAIN_BODY_T3};
  const Position endings[] = {WEL_MAIN_END_T0, WEL_MAIN_END_T1, WEL_MAIN_END_T2, WEL_MAIN_END_T3};
  const Position idle[] = {IDLE_STREAM, IDLE_STREAM, IDLE_STREAM, IDLE_STREAM};
  constexpr std::uint32_t INTRO = WEL_MAIN_INTRO_T0_LENGTH_TICKS, BODY = WEL_MAIN_BODY_T0_LENGTH_TICKS,
                          ENDING = WEL_MAIN_END_T0_LENGTH_TICKS;
  struct Case {
    int selection;
    const Position* starts;
    const Position* next_starts;
    std::uint32_t first_part_ticks;  // until the restart into the second part
    const Position* second_part;     // the Streams played after it
    std::uint32_t ends_after;        // 0: loops on
  };
  const Case cases[] = {
      {2, intros, bodies, INTRO, bodies, 0},                       // the intro once, then the body for ever
      {13, bodies, endings, BODY, endings, BODY + ENDING},          // the body once, then the ending
      {21, intros, idle, INTRO, idle, INTRO},                       // the intro once, then silence
  };
  for (const auto& [selection, starts, next_starts, first_part_ticks, second_part, ends_after] : cases) {
    SCOPED_TRACE(selection);
    const std::size_t from = fresh_start(W);
    play_selection(*W, static_cast<std::int16_t>(selection));
    const std::uint64_t start = now();
    for (int t = 0; t < 4; ++t) {
      EXPECT_EQ(track_set.tracks[t].stream_start, starts[t]);
      EXPECT_EQ(track_set.tracks[t].next_start, next_starts[t]);
    }
    run(first_part_ticks + 2);
    for (int t = 0; t < 4; ++t) EXPECT_EQ(track_set.tracks[t].stream_start, second_part[t]) << "track " << t;
    if (ends_after == 0) {
      run(LOOP_TICKS);
      EXPECT_EQ(running_tracks(), T0_3);
      for (int t = 0; t < 4; ++t) EXPECT_EQ(track_set.tracks[t].stream_start, bodies[t]);
      continue;
    }
    ASSERT_TRUE(play_until_idle(LONGEST_ENDING_TICKS));
    EXPECT_NEAR(static_cast<double>(now() - start), ends_after, 3.0) << "ticks until the end";
    // Nothing is struck once the last part is over.
    for (int t = 0; t < 4; ++t) EXPECT_TRUE(strikes(from, TRACK_CHANNELS[t], start + ends_after + 1).empty());
  }
}

TEST_F(SamplerBCatalogTest, WelkarineSadMusicBassStartsPastItsOpeningAndTakesItOnItsRepeats) {
  const std::size_t from = fresh_start(W);
  play_selection(*W, 14);
  const std::uint64_t start = now();
  const TrackState& bass = track_set.tracks[2];
  EXPECT_EQ(bass.stream_start, WEL_SAD_T2 + 10);
  EXPECT_EQ(bass.position, WEL_SAD_T2 + 10);
  EXPECT_EQ(bass.inner_start, WEL_SAD_T2);
  EXPECT_EQ(bass.next_start, WEL_SAD_T2);
  run(WEL_SAD_T2_LENGTH_TICKS + 2);
  EXPECT_EQ(bass.stream_start, WEL_SAD_T2) << "every later pass starts with the opening";
  // The opening sets the channel's volume: not before the inner loop's
  // first repeat, two bars (180 ticks) in, and then once a pass.
  std::vector<std::uint64_t> volumes;
  for (const Heard& h : heard_since(from)) {
    if (h.status == 0xB0 + TRACK_CHANNELS[2] && h.data1 == 7) volumes.push_back(h.tick - start);
  }
  ASSERT_GE(volumes.size(), 2u);
  EXPECT_NEAR(static_cast<double>(volumes[0]), 180.0, 2.0);
  EXPECT_NEAR(static_cast<double>(volumes[1]), WEL_SAD_T2_LENGTH_TICKS, 2.0);
}

// ---- ZORATHEL's cue-able pieces and cues ----------------------------------------

TEST_F(SamplerBCatalogTest, CueablePiecesSetUpTheirVelocitiesAndTheirMoodsChangeThem) {
  using V = std::map<int, int>;
  // The set-up velocities, one tick after the start.
  const std::tuple<int, V> set_up[] = {
      {30, {{0, 100}, {1, 0}, {2, 65}, {3, 0}}}, {31, {{0, 70}, {1, 70}, {2, 70}, {3, 0}, {4, 0}}},
      {33, {{0, 44}}}, {35, {{0, 100}, {1, 72}, {2, 0}, {3, 0}}}, {38, {{4, 0}}},
  };
  for (const auto& [piece, velocities] : set_up) {
    SCOPED_TRACE(piece);
    fresh_start(Z);
    play_selection(*Z, static_cast<std::int16_t>(piece));
    run(2);
    for (const auto& [track, velocity] : velocities) EXPECT_EQ(track_set.tracks[track].velocity, velocity) << track;
  }
  // Each mood's velocities, and the notes struck after the routine has run,
  // for a whole loop of the piece and more: the tracks skip their set-up
  // on every repeat.
  const std::tuple<int, std::uint16_t, V> moods[] = {
      {30, 0, {{0, 95}, {1, 0}, {2, 60}, {3, 0}}},            {30, 1, {{0, 95}, {1, 0}, {2, 60}, {3, 62}}},
      {30, 2, {{0, 0}, {1, 100}, {2, 70}, {3, 70}}},          {30, 3, {{0, 0}, {1, 100}, {2, 70}, {3, 70}}},
      {31, 0, {{0, 70}, {1, 70}, {2, 70}, {3, 0}, {4, 0}}},   {31, 1, {{0, 70}, {1, 70}, {2, 70}, {3, 0}, {4, 0}}},
      {31, 2, {{0, 65}, {1, 65}, {2, 65}, {3, 0}, {4, 85}}},  {31, 3, {{0, 65}, {1, 65}, {2, 65}, {3, 85}, {4, 0}}},
      {32, 0, {{2, 0}}},  {32, 2, {{2, 45}}},  {33, 0, {{0, 0}}},  {33, 2, {{0, 44}}},
      {34, 0, {{2, 0}}},  {34, 2, {{2, 60}}},
      {35, 0, {{0, 100}, {1, 72}, {2, 1}, {3, 1}}},           {35, 2, {{0, 100}, {1, 90}, {2, 78}, {3, 66}}},
      {38, 0, {{4, 0}}},  {38, 2, {{4, 50}}},
      {40, 0, {{0, 0}, {3, 0}}},  {40, 1, {{0, 0}, {3, 55}}},  {40, 2, {{0, 50}, {3, 65}}},
      {45, 0, {{0, 85}, {1, 90}}}, {45, 1, {{0, 0}, {1, 95}}}, {45, 2, {{0, 0}, {1, 105}}},
  };
  for (const auto& [piece, mood, velocities] : moods) {
    SCOPED_TRACE(std::to_string(piece) + " mood " + std::to_string(mood));
    const std::size_t from = fresh_start(Z);
    play_selection(*Z, static_cast<std::int16_t>(piece));
    play_selection(*Z, MOOD_ENTRY, mood);
    run_pending_cue();
    const std::uint64_t changed = now();
    for (const auto& [track, velocity] : velocities) EXPECT_EQ(track_set.tracks[track].velocity, velocity) << track;
    run(1000);
    for (const auto& [track, velocity] : velocities) {
      const std::vector<Heard> struck = strikes(from, TRACK_CHANNELS[track], changed + 1);
      EXPECT_EQ(struck.empty(), velocity == 0) << "track " << track;
      for (const Heard& h : struck) EXPECT_EQ(h.data2, velocity) << "track " << track;
    }
  }
}

TEST_F(SamplerBCatalogTest, CueablePiecesMoodsStartStopAndSwitchTheirLayers) {
  // After the moods are requested one after the other, each run at its
  // boundary and the music left to settle for a bar or two: the tracks that
  // play and the Stream each of them plays.
  using S = std::map<int, Position>;
  struct Case {
    int piece;
    std::vector<std::uint16_t> moods;
    std::set<int> running;
    S streams;
  };
  const Case cases[] = {
      {36, {2}, {0, 1}, {}},
      {36, {2, 0}, T0_3, {{2, PIECE_36_T2}, {3, PIECE_36_T3}}},
      {37, {2}, {1}, {}},
      {37, {2, 0}, {0, 1}, {{0, PIECE_37_T0_AT_BODY}}},
      {39, {2}, T0_3, {{0, BRUNDOLT_T0}, {1, BRUNDOLT_T1}, {2, BRUNDOLT_T2}, {3, BRUNDOLT_T3}}},
      {41, {2}, {0, 1, 2}, {{0, PIECE_41_B_T0}, {1, PIECE_41_B_T1}, {2, PIECE_41_B_T2}}},
      {41, {2, 0}, {0, 1, 2}, {{0, PIECE_41_A_T0}, {1, PIECE_41_A_T1}, {2, PIECE_41_A_T2}}},
      {41, {2, 1}, {0, 1, 2}, {{0, PIECE_41_A_T0}}},
      {41, {2, 3}, {0, 1, 2}, {{0, PIECE_41_A_T0}}},
      {44, {2}, {0, 1, 2}, {{0, PIECE_44_T0_AT_BODY}, {1, PIECE_44_T1_AT_BODY}, {2, PIECE_44_T2_AT_BODY}}},
      {47, {0}, {0, 1}, {{0, PIECE_47_S34_T0}, {1, PIECE_47_S34_T1}}},
      {47, {2}, {0, 1}, {{0, PIECE_47_OPENING}, {1, PIECE_47_S35_T1}}},
  };
  for (const auto& [piece, moods, running, streams] : cases) {
    SCOPED_TRACE(std::to_string(piece) + " moods " + std::to_string(moods.size()));
    fresh_start(Z);
    play_selection(*Z, static_cast<std::int16_t>(piece));
    run(10);
    for (std::uint16_t mood : moods) {
      play_selection(*Z, MOOD_ENTRY, mood);
      run_pending_cue();
      run(300);
    }
    EXPECT_EQ(running_tracks(), running);
    for (const auto& [track, stream] : streams) EXPECT_EQ(track_set.tracks[track].stream_start, stream) << track;
  }
}

TEST_F(SamplerBCatalogTest, Piece41SwitchesArrangementAtTheSamePlace) {
  // The same piece, switched to B at tick 50 or left on A: every track is
  // at the same place of its Stream afterwards, and B's notes are its own.
  std::vector<std::ptrdiff_t> on_a, on_b;
  for (const std::uint16_t mood : MOODS_0_AND_2) {
    fresh_start(Z);
    play_selection(*Z, 41);
    run(50);
    play_selection(*Z, MOOD_ENTRY, mood);
    run(37);
    for (int t = 0; t < 3; ++t) {
      const TrackState& track = track_set.tracks[t];
      (mood == 0 ? on_a : on_b).push_back(track.position - track.stream_start);
    }
    EXPECT_EQ(track_set.tracks[0].stream_start, mood == 0 ? PIECE_41_A_T0 : PIECE_41_B_T0);
  }
  EXPECT_EQ(on_a, on_b);
  // Byte for byte the same layout: the arrangements differ in notes alone.
  const std::tuple<Position, Position, std::size_t> pairs[] = {{PIECE_41_A_T0, PIECE_41_B_T0, PIECE_41_A_T0_SIZE},
                                                               {PIECE_41_A_T1, PIECE_41_B_T1, PIECE_41_A_T1_SIZE},
                                                               {PIECE_41_A_T2, PIECE_41_B_T2, PIECE_41_A_T2_SIZE}};
  for (const auto& [a, b, size] : pairs) {
    int differing = 0;
    for (std::size_t i = 0; i < size; ++i) {
      if (a[i] == b[i]) continue;
      ++differing;
      EXPECT_TRUE(a[i] >= 1 && a[i] <= 127 && b[i] >= 1 && b[i] <= 127) << "a note byte at " << i;
    }
    EXPECT_GT(differing, 0);
  }
}

// The bytes of the block that differ from the block as built, as (Stream,
// offset) pairs over the given Streams.
using Changed = std::set<std::pair<Position, std::size_t>>;
Changed changed_bytes(const std::vector<std::pair<Position, std::size_t>>& streams) {
  Changed changed;
  for (const auto& [stream, size] : streams) {
    for (std::size_t i = 0; i < size; ++i) {
      if (stream[i] != BUILT_BLOCK[stream - block + static_cast<std::ptrdiff_t>(i)]) changed.insert({stream, i});
    }
  }
  return changed;
}

TEST_F(SamplerBCatalogTest, SulvaneLowersItsMarkedNotesAndRestoresThem) {
  Changed marked;
  const std::vector<std::pair<Position, std::vector<std::size_t>>> marks = {
      {SULVANE_T0, {18, 20, 28, 36, 38, 40, 58, 60, 62, 76, 78, 80, 86, 88, 90}},
      {SULVANE_T1, {14, 22, 24, 26, 28, 30, 70, 72, 74, 76, 78, 80}},
      {SULVANE_T2, {42, 44, 46, 54, 58}}};
  for (const auto& [stream, offsets] : marks) {
    for (std::size_t offset : offsets) marked.insert({stream, offset});
  }
  ASSERT_EQ(marked.size(), 32u);
  const std::vector<std::pair<Position, std::size_t>> streams = {
      {SULVANE_T0, SULVANE_T0_SIZE}, {SULVANE_T1, SULVANE_T1_SIZE},
      {SULVANE_T2, SULVANE_T2_SIZE}, {SULVANE_T3, SULVANE_T3_SIZE}};

  const std::size_t from = fresh_start(Z);
  play_selection(*Z, 42);
  play_selection(*Z, MOOD_ENTRY, 0);
  run_pending_cue();
  EXPECT_EQ(changed_bytes(streams), marked);
  for (const auto& [stream, offset] : marked) {
    EXPECT_EQ(stream[offset], BUILT_BLOCK[stream - block + static_cast<std::ptrdiff_t>(offset)] - 1) << offset;
  }
  // Heard a semitone lower: the tune's marked notes are its E, A and B.
  const std::uint64_t lowered = now();
  run(SULVANE_T0_LENGTH_TICKS);
  std::set<int> tune;
  for (const Heard& h : strikes(from, TRACK_CHANNELS[0], lowered + 1)) tune.insert(h.data1 % 12);
  EXPECT_EQ(tune, (std::set<int>{0, 2, 3, 5, 7, 8, 10})) << "C minor: C D Eb F G Ab Bb";

  play_selection(*Z, MOOD_ENTRY, 2);
  run_pending_cue();
  EXPECT_TRUE(changed_bytes(streams).empty()) << "the raised version, as loaded";
}

TEST_F(SamplerBCatalogTest, KessamineChordsStayFlatInMoodZeroAndGlideUpOtherwise) {
  const std::vector<std::pair<Position, std::size_t>> streams = {{KESSAMINE_T0, KESSAMINE_T0_SIZE}};
  const Changed steps = {{KESSAMINE_T0, 12}, {KESSAMINE_T0, 25}};
  constexpr std::uint32_t GLIDE_TICKS = 12;  // each slide's count
  for (const std::uint16_t mood : MOODS_0_AND_2) {
    SCOPED_TRACE(mood);
    const std::size_t from = fresh_start(Z);
    play_selection(*Z, 46);
    play_selection(*Z, MOOD_ENTRY, mood);
    run_pending_cue();
    EXPECT_EQ(changed_bytes(streams), mood == 0 ? steps : Changed{});
    EXPECT_EQ(KESSAMINE_T0[12], mood == 0 ? 0 : 6);
    EXPECT_EQ(KESSAMINE_T0[25], mood == 0 ? 0 : 6);
    // The bends of a whole loop once the glide under way when the routine
    // ran is over: the flat start, and in the gliding mood the steps up to
    // the centre.
    const std::uint64_t glided = now() + GLIDE_TICKS;
    run(GLIDE_TICKS + KESSAMINE_T0_LENGTH_TICKS);
    std::set<int> bends;
    for (const Heard& h : heard_since(from)) {
      if (h.status == 0xE0 + TRACK_CHANNELS[0] && h.tick > glided) bends.insert(h.data2);
    }
    const std::set<int> expected = mood == 0 ? std::set<int>{40} : std::set<int>{40, 46, 52, 58, 64};
    EXPECT_EQ(bends, expected);
  }
}

TEST_F(SamplerBCatalogTest, TashkellVoicesEnterSixteenTicksApartOnOneBody) {
  const std::size_t from = fresh_start(Z);
  play_selection(*Z, 35);
  play_selection(*Z, MOOD_ENTRY, 0);
  run(600);
  std::vector<std::vector<int>> tunes;
  std::vector<std::uint64_t> entries;
  for (int voice = 0; voice < 4; ++voice) {
    const std::vector<Heard> struck = strikes(from, TRACK_CHANNELS[voice]);
    ASSERT_GE(struck.size(), 12u) << "voice " << voice;
    entries.push_back(struck.front().tick);
    std::vector<int> tune;
    for (std::size_t i = 0; i < 12; ++i) tune.push_back(struck[i].data1);
    tunes.push_back(tune);
    EXPECT_EQ(track_set.tracks[voice].stream_start, TASHKELL_BODY);
  }
  for (std::size_t voice = 1; voice < 4; ++voice) {
    EXPECT_EQ(entries[voice] - entries[voice - 1], 16u) << "voice " << voice + 1;
    EXPECT_EQ(tunes[voice], tunes[0]) << "a canon at the unison";
  }
  // Each voice's program and place.
  const int pans[] = {96, 32, 127, 0};
  for (int voice = 0; voice < 4; ++voice) {
    std::vector<int> programs, voice_pans;
    for (const Heard& h : heard_since(from)) {
      if (h.status == 0xC0 + TRACK_CHANNELS[voice]) programs.push_back(h.data1);
      if (h.status == 0xB0 + TRACK_CHANNELS[voice] && h.data1 == 10) voice_pans.push_back(h.data2);
    }
    EXPECT_EQ(programs, std::vector<int>{50}) << "voice " << voice + 1;
    EXPECT_EQ(voice_pans, std::vector<int>{pans[voice]}) << "voice " << voice + 1;
  }
}

TEST_F(SamplerBCatalogTest, Piece43StartsASectionUnlessItIsAlreadyPlaying) {
  enum class Before { nothing, a_playing, a_ended, b_playing, b_ended };
  enum class Action { start, mood_0, mood_2 };
  struct Case {
    Before before;
    Action action;
    Position section;  // track 0's Stream afterwards
    bool started;      // the section was started anew
  };
  const Case cases[] = {
      {Before::nothing, Action::start, PIECE_43_A_T0, true},
      {Before::a_playing, Action::start, PIECE_43_A_T0, false},
      {Before::a_ended, Action::start, PIECE_43_A_T0, true},
      {Before::b_playing, Action::start, PIECE_43_A_T0, true},
      {Before::b_ended, Action::start, PIECE_43_A_T0, true},
      {Before::a_playing, Action::mood_0, PIECE_43_A_T0, false},
      {Before::a_ended, Action::mood_0, PIECE_43_A_T0, false},
      {Before::b_playing, Action::mood_0, PIECE_43_A_T0, true},
      {Before::b_ended, Action::mood_0, PIECE_43_A_T0, true},
      {Before::a_playing, Action::mood_2, PIECE_43_B_T0, true},
      {Before::a_ended, Action::mood_2, PIECE_43_B_T0, true},
      {Before::b_playing, Action::mood_2, PIECE_43_B_T0, false},
      {Before::b_ended, Action::mood_2, PIECE_43_B_T0, true},
  };
  for (const auto& [before, action, section, started] : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(before)) + " " + std::to_string(static_cast<int>(action)));
    fresh_start(Z);
    if (before != Before::nothing) {
      play_selection(*Z, 43);
      if (before == Before::b_playing || before == Before::b_ended) {
        play_selection(*Z, MOOD_ENTRY, 2);
        run_pending_cue();
      }
      run(100);
      if (before == Before::a_ended || before == Before::b_ended) clear_tracks();
    }
    // start_track gives a track its own restart point back: a mark that
    // only a new start clears.
    TrackState& t0 = track_set.tracks[0];
    t0.next_start = t0.stream_start;
    const bool was_playing = t0.wait != 0;
    if (action == Action::start) {
      play_selection(*Z, 43);
    } else {
      play_selection(*Z, MOOD_ENTRY, action == Action::mood_0 ? 0 : 2);
      run_pending_cue();
    }
    EXPECT_EQ(t0.stream_start, section);
    EXPECT_EQ(t0.next_start == nullptr, started) << "started anew";
    EXPECT_EQ(t0.wait != 0, started || was_playing) << "playing";
  }
}

TEST_F(SamplerBCatalogTest, CueRequestsScheduleTheSectionsOfPiece47) {
  using S = std::map<int, std::pair<Position, Position>>;  // track: Stream, restart point
  const std::tuple<int, int, S> cases[] = {
      {48, 34, {{0, {PIECE_47_S34_T0, nullptr}}, {1, {PIECE_47_S34_T1, nullptr}}}},
      {49, 35, {{1, {PIECE_47_S35_T1, nullptr}}}},
      {50, 36, {{1, {PIECE_47_S36_T1, nullptr}}}},
      {51, 37, {{1, {PIECE_47_S37_T1, nullptr}}}},
      {52, 41, {{0, {IDLE_STREAM, nullptr}}, {1, {PIECE_47_S41_T1, nullptr}}, {2, {PIECE_47_S40_T2, nullptr}},
                {3, {PIECE_47_S40_T3, nullptr}}}},
      {53, 40, {{0, {PIECE_47_S40_T0, nullptr}}, {1, {PIECE_47_S40_T1, nullptr}}, {2, {PIECE_47_S40_T2, nullptr}},
                {3, {PIECE_47_S40_T3, nullptr}}}},
      {54, 39, {{0, {PIECE_47_S39_T0, nullptr}}, {1, {PIECE_47_S39_T1, nullptr}}, {2, {PIECE_47_S39_T2, nullptr}},
                {3, {PIECE_47_S39_T3, nullptr}}}},
      {55, 38, {{0, {PIECE_47_S34_T0, nullptr}}, {1, {PIECE_47_S38_T1, PIECE_47_S38_T1_AT_BODY}},
                {2, {PIECE_47_S38_T2, PIECE_47_S38_T2_AT_BODY}}, {3, {PIECE_47_S38_T3, PIECE_47_S38_T3_AT_BODY}}}},
  };
  for (const auto& [request, entry, streams] : cases) {
    SCOPED_TRACE(request);
    fresh_start(Z);
    play_selection(*Z, 47);
    run(100);
    play_selection(*Z, static_cast<std::int16_t>(request));
    EXPECT_EQ(cue_routine, entry);
    EXPECT_EQ(cue_countdown, cycle_clock.countdown) << "on the cycle's boundary";
    EXPECT_EQ(current_cue_piece, 47);
    const std::uint16_t due = cue_countdown;
    run(due - 1u);
    EXPECT_EQ(track_set.tracks[0].stream_start, PIECE_47_OPENING) << "not before the boundary";
    run(1);
    for (const auto& [track, binding] : streams) {
      EXPECT_EQ(track_set.tracks[track].stream_start, binding.first) << track;
      EXPECT_EQ(track_set.tracks[track].next_start, binding.second) << track;
    }
  }
  // Section 41 stops track 0 at once; the endings end.
  fresh_start(Z);
  play_selection(*Z, 47);
  play_selection(*Z, 52);
  run_pending_cue();
  run(1);
  EXPECT_EQ(track_set.tracks[0].wait, 0);
  EXPECT_TRUE(play_until_idle(PIECE_47_S40_T2_LENGTH_TICKS + 10));
}

TEST_F(SamplerBCatalogTest, ZorathelRestartEntriesRestartTheirTrackAndSeventyDoesNothing) {
  fresh_start(Z);
  play_selection(*Z, 22);  // tracks 0 to 3
  for (int t = 4; t < TRACK_COUNT; ++t) start_track(track_set.tracks[t], ZOR_ENGINE_T2, nullptr);
  run(50);
  for (int k = 0; k < TRACK_COUNT; ++k) {
    SCOPED_TRACE(k);
    Position before[TRACK_COUNT];
    for (int t = 0; t < TRACK_COUNT; ++t) before[t] = track_set.tracks[t].position;
    play_selection(*Z, static_cast<std::int16_t>(62 + k));
    for (int t = 0; t < TRACK_COUNT; ++t) {
      EXPECT_EQ(track_set.tracks[t].position, t == k ? track_set.tracks[t].stream_start : before[t]) << t;
    }
    run(7);
  }
  const std::size_t written = machine->produced_midi().size();
  Position before[TRACK_COUNT];
  for (int t = 0; t < TRACK_COUNT; ++t) before[t] = track_set.tracks[t].position;
  play_selection(*Z, 70);
  for (int t = 0; t < TRACK_COUNT; ++t) EXPECT_EQ(track_set.tracks[t].position, before[t]);
  EXPECT_EQ(machine->produced_midi().size(), written);
}

// ---- the suspense layers through NIMBERGAST 44 --------------------------------

TEST_F(SamplerBCatalogTest, SuspenseLevelsRiseThroughTheEntryWithPhrasesOfTheirLevel) {
  const SuspenseContent& content = NIMBERGAST_SUSPENSE;
  auto phrases_of = [&](std::size_t level) {
    const std::size_t first = level == 1 ? 0 : LEVEL_1_PHRASE_COUNT + (level - 2) * LEVEL_PHRASE_COUNT_EACH;
    const std::size_t count = level == 1 ? LEVEL_1_PHRASE_COUNT : LEVEL_PHRASE_COUNT_EACH;
    return std::set<Position>(content.level_phrases + first, content.level_phrases + first + count);
  };
  const std::set<Position> pulses(std::begin(content.pulse_phrases), std::end(content.pulse_phrases));
  EXPECT_EQ(phrases_of(1).size() + phrases_of(2).size() + phrases_of(3).size() + phrases_of(4).size() +
                phrases_of(5).size(),
            48u)
      << "48 different phrases";

  const std::size_t from = fresh_start(N);
  for (std::uint16_t level = 1; level <= 5; ++level) {
    SCOPED_TRACE(level);
    play_selection(*N, SUSPENSE_ENTRY, level, 3);
    // A phrase of the level before may still finish.
    run(400);
    const std::uint64_t settled = now();
    std::set<Position> phrases, pulse, ostinato;
    for (int tick = 0; tick < 2500; ++tick) {
      run(1);
      phrases.insert(track_set.tracks[2].stream_start);
      if (track_set.tracks[0].wait != 0) pulse.insert(track_set.tracks[0].stream_start);
      if (track_set.tracks[1].wait != 0) ostinato.insert(track_set.tracks[1].stream_start);
    }
    phrases.erase(content.gap_stream);
    const std::set<Position> expected = phrases_of(level);
    EXPECT_GE(phrases.size(), 3u) << "phrases at random";
    EXPECT_TRUE(std::includes(expected.begin(), expected.end(), phrases.begin(), phrases.end())) << "of the level";
    // The pulse from level 4, soft and then loud; the ostinato at level 5.
    EXPECT_EQ(pulse.empty(), level < 4);
    EXPECT_TRUE(std::includes(pulses.begin(), pulses.end(), pulse.begin(), pulse.end()));
    EXPECT_EQ(ostinato, level == 5 ? std::set<Position>{content.ostinato} : std::set<Position>{});
    for (const Heard& h : strikes(from, TRACK_CHANNELS[0], settled)) EXPECT_EQ(h.data2, level == 5 ? 95 : 69);
  }
  play_selection(*N, SUSPENSE_ENTRY, 0, 0);
  EXPECT_TRUE(play_until_idle(300)) << "the layers end after their notes";
  const std::vector<std::uint8_t> played = bytes_since(from);
  EXPECT_EQ(first_broken_message(played), "");
  EXPECT_EQ(describe_notes(notes_left_on(played)), "");
}

}  // namespace
