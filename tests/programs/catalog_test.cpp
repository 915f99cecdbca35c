// sampler_a's catalog against its content: every entry starts the tracks it
// should, ends or keeps looping as it should, and the choosing and timed
// entries choose and time as they should.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "catalog.h"
#include "catalog/start_routines.h"
#include "content/streams.h"
#include "mididrv/driver.h"
#include "mididrv/sequencer.h"
#include "mididrv/tick_timer.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "program.h"
#include "program_catalog.h"

namespace {

// Plays entries of the four play tables on a simulated machine and judges them two ways: by the
// track state a selection leaves at once (running tracks, stream_start, next_start), and by the
// MIDI bytes the machine produces as its time then runs. The produced bytes pile up over a test,
// so a test notes their count as `from` and reads only what follows. Tests that need a silent
// start call all_sound_off before that count, which keeps its bytes out. Random choices are made
// repeatable by writing random_seed before the selection.
enum class Ending { ends, loops };

class CatalogTest : public ProgramCatalogTest {
 protected:
  void reset_state() override { reset_program_state(SAMPLER_A); }

  // Runs until every track is idle or `seconds` have passed; true when idle.
  bool runs_to_silence(int seconds) { return play_until_idle(static_cast<std::uint32_t>(seconds) * 61); }

  // The channels that note-ons went to since `from` (an index into the sink).
  std::set<int> note_channels(std::size_t from) const {
    std::set<int> channels;
    const auto bytes = pc::data_bytes(machine->produced_midi());
    for (std::size_t i = from; i < bytes.size(); ++i) {
      // Only status bytes have the top bit set, so a data byte cannot match. Notes sent under
      // running status have no status byte of their own, but they go to a channel already in the
      // set. 0x94 adds channel 4.
      if ((bytes[i] & 0xF0) == 0x90) channels.insert(bytes[i] & 0x0F);
    }
    return channels;
  }
};

// One expectation: `tracks` is the exact set that must be running right after the selection, not
// just a part of it.
struct Entry {
  const PlayTable* table;
  int selection;
  std::set<int> tracks;
  Ending ending;
};

// Every selection a page key passes, with the tracks it plays and how it
// ends. The longest piece must end within this many seconds.
constexpr int LONGEST_PIECE_S = 400;

std::vector<Entry> keyed_entries() {
  const PlayTable* G = &GENERAL_PLAY_TABLE;
  const PlayTable* Q = &QUESSARIL_PLAY_TABLE;
  const PlayTable* P = &PERIDANTH_PLAY_TABLE;
  const PlayTable* T = &TALMERAN_PLAY_TABLE;
  return {
      {T, 0, {0, 1, 2, 3}, Ending::loops},       {T, 1, {0, 1, 2, 3}, Ending::ends},
      {T, 31, {0, 1, 2}, Ending::ends},          {T, 18, {0, 1, 2, 4, 5}, Ending::ends},
      {T, 38, {4}, Ending::ends},                {T, 13, {5}, Ending::ends},
      {T, 23, {4}, Ending::ends},                {T, 4, {2}, Ending::ends},
      {Q, 18, {0, 1, 2, 3, 4, 5, 7}, Ending::ends}, {Q, 16, {2}, Ending::ends},
      {Q, 14, {0}, Ending::ends},                {Q, 0, {1}, Ending::ends},
      {Q, 11, {0}, Ending::ends},                {Q, 10, {4}, Ending::ends},
      {Q, 6, {2}, Ending::ends},                 {Q, 12, {0}, Ending::ends},
      {G, 10, {0}, Ending::ends},                {G, 11, {1}, Ending::ends},
      {G, 12, {0}, Ending::ends},                {G, 13, {0}, Ending::ends},
      {G, 14, {1}, Ending::ends},                {G, 15, {4}, Ending::ends},
      {G, 16, {1}, Ending::ends},                {G, 25, {0, 1, 2, 3, 4, 5}, Ending::ends},
      {G, 26, {0, 1, 2}, Ending::ends},          {G, 27, {0, 1}, Ending::ends},
      {G, 28, {0, 1, 2}, Ending::loops},         {G, 29, {5}, Ending::ends},
      {G, 30, {5}, Ending::ends},                {G, 31, {5}, Ending::ends},
      {G, 32, {2}, Ending::ends},                {G, 17, {1, 2, 3, 4}, Ending::loops},
      {G, 18, {0, 1, 2, 3, 4}, Ending::ends},    {G, 19, {0, 1, 2}, Ending::ends},
      {G, 20, {0, 1, 2, 3, 4}, Ending::ends},    {G, 21, {0}, Ending::ends},
      {G, 22, {5}, Ending::ends},                {G, 23, {0, 1}, Ending::ends},
      {G, 24, {0}, Ending::ends},                {G, 1, {0, 1, 2, 3, 4, 5}, Ending::ends},
      {G, 2, {0, 1, 2, 3, 4, 5, 6}, Ending::ends}, {G, 3, {0, 1, 2, 3, 4, 5, 6}, Ending::ends},
      {G, 4, {0, 1, 2, 3, 4, 5, 6}, Ending::ends}, {G, 5, {1}, Ending::ends},
      {G, 6, {1}, Ending::ends},                 {G, 7, {6}, Ending::ends},
      {G, 8, {4}, Ending::ends},                 {P, 18, {0, 1, 2, 3, 4, 5}, Ending::ends},
      {P, 2, {0}, Ending::ends},                 {P, 15, {0}, Ending::ends},
      {P, 7, {1}, Ending::ends},                 {P, 8, {2}, Ending::ends},
      {P, 3, {3}, Ending::ends},                 {P, 4, {3}, Ending::ends},
      {P, 5, {3}, Ending::ends},
  };
}

// Used only to label failures. A pointer to any table but the first three gives "TALMERAN", so a
// new table needs its own line here.
const char* table_name(const PlayTable* t) {
  if (t == &GENERAL_PLAY_TABLE) return "GENERAL";
  if (t == &QUESSARIL_PLAY_TABLE) return "QUESSARIL";
  if (t == &PERIDANTH_PLAY_TABLE) return "PERIDANTH";
  return "TALMERAN";
}

// Track numbers and channels differ: track 3, for one, sends on channel 4, as the 0xC4 and 0x94 in
// PulseRestartsAtItsNote show. The index is not checked.
int channel_of(int track) { return TRACK_CHANNELS[track]; }

TEST_F(CatalogTest, EveryKeyedSelectionPlaysItsTracksOnTheirChannelsAndEndsOrLoops) {
  for (const auto& [table, selection, tracks, ending] : keyed_entries()) {
    SCOPED_TRACE(std::string(table_name(table)) + " " + std::to_string(selection));
    all_sound_off();
    // Taken after all_sound_off, so the messages that silence the previous entry are not counted
    // as this one's notes.
    const std::size_t from = pc::data_bytes(machine->produced_midi()).size();
    play_selection(*table, static_cast<std::int16_t>(selection));
    EXPECT_EQ(running_tracks(), tracks);
    // An ending piece may take up to the longest time and stops the wait early. A looping one
    // always uses its full 120 seconds, so that figure is kept lower.
    const bool silent = runs_to_silence(ending == Ending::ends ? LONGEST_PIECE_S : 120);
    // Fails both ways: when a piece that should end is still running, and when a looping one falls
    // silent within its 120 seconds.
    EXPECT_EQ(silent, ending == Ending::ends);
    std::set<int> channels;
    for (int t : tracks) channels.insert(channel_of(t));
    // This is a subset check: each note must be on a channel of an expected track, but a track may
    // stay without notes. With no notes at all it would pass, hence the next check.
    for (int c : note_channels(from)) EXPECT_TRUE(channels.count(c)) << "a note on channel " << c;
    EXPECT_FALSE(note_channels(from).empty()) << "it plays something";
  }
}

TEST_F(CatalogTest, EveryEntryOfEveryTableSendsWellFormedMidi) {
  // The note tracker, on the forms the driver sends.
  const std::vector<std::pair<std::vector<std::uint8_t>, std::set<std::pair<int, int>>>> tracked = {
      {{0x94, 0x30, 0x60, 0x32, 0x60, 0x30, 0x00}, {{4, 0x32}}},               // running status, velocity 0
      {{0x94, 0x30, 0x60, 0x84, 0x30, 0x40}, {}},                              // note-off
      {{0x94, 0x30, 0x60, 0x95, 0x31, 0x60, 0xB4, 0x7B, 0x00}, {{5, 0x31}}},   // all notes off, one channel
      {{0x94, 0x30, 0x60, 0xF0, 0x41, 0x31, 0x60, 0xF7, 0x30}, {{4, 0x30}}},   // SysEx and after it
  };
  // Tries the helper on known input first, since the table checks below rest on it. In the first
  // case 0x30 and 0x32 go on and 0x30 goes off through velocity 0, which leaves {4, 0x32}.
  for (const auto& [bytes, on] : tracked) EXPECT_EQ(notes_left_on(bytes), on);

  for (const PlayTable* table : {&GENERAL_PLAY_TABLE, &QUESSARIL_PLAY_TABLE, &PERIDANTH_PLAY_TABLE, &TALMERAN_PLAY_TABLE}) {
    // Goes through each index below the count, including those that keyed_entries does not list.
    for (int n = 0; n < table->count; ++n) {
      all_sound_off();
      const std::size_t from = pc::data_bytes(machine->produced_midi()).size();
      play_selection(*table, static_cast<std::int16_t>(n));
      // A selection still running after 90 seconds is not a failure here; its bytes so far are
      // still checked for form.
      const bool ended = runs_to_silence(90);
      const auto bytes = pc::data_bytes(machine->produced_midi());
      // From the running status that all_sound_off leaves cleared.
      const std::vector<std::uint8_t> played(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end());
      EXPECT_EQ(first_broken_message(played), "") << table_name(table) << " " << n;
      // A selection that has ended leaves nothing sounding.
      if (ended) {
        EXPECT_EQ(describe_notes(notes_left_on(played)), "") << table_name(table) << " " << n << " leaves notes on";
      }
    }
  }
}

TEST_F(CatalogTest, SelectionsOutsideATableDoNothing) {
  // Counted before start_track, so the equal size further down also shows that starting a track
  // sends nothing by itself until machine time runs.
  const auto before = machine->produced_midi().size();
  // Track 7 serves as a witness: a rejected selection must neither start another track nor stop
  // this one.
  start_track(track_set.tracks[7], streams::TAL_PULSE, nullptr);
  for (const auto& [table, n] : std::vector<std::pair<const PlayTable*, int>>{
           {&GENERAL_PLAY_TABLE, 41}, {&GENERAL_PLAY_TABLE, -1}, {&QUESSARIL_PLAY_TABLE, 20},
           {&QUESSARIL_PLAY_TABLE, 40}, {&PERIDANTH_PLAY_TABLE, 21}, {&QUESSARIL_PLAY_TABLE, 13}}) {
    play_selection(*table, static_cast<std::int16_t>(n));
    EXPECT_EQ(running_tracks(), std::set<int>{7}) << n;
  }
  EXPECT_EQ(machine->produced_midi().size(), before);
  // 40 restarts track 7 at the start of its Stream.
  machine->run_for(pc::PIT_INPUT_HZ);
  play_selection(GENERAL_PLAY_TABLE, 40);
  EXPECT_EQ(track_set.tracks[7].position, streams::TAL_PULSE);
  // 0 stops everything in the general table, plays an explosion in QUESSARIL's.
  play_selection(GENERAL_PLAY_TABLE, 0);
  EXPECT_TRUE(running_tracks().empty());
  play_selection(QUESSARIL_PLAY_TABLE, 0);
  EXPECT_EQ(running_tracks(), std::set<int>{1});
}

// A table longer than any of the program's, whose entry n records n.
int entry_run = -1;
// The table holds plain function pointers, which cannot carry a value, so each index gets its own
// instantiation that writes its number to the global.
template <int N>
void record_entry() {
  entry_run = N;
}
// Expands 0, 1, 2 and so on into one pointer each, so that the entry at index n is the one that
// records n.
template <std::size_t... N>
constexpr std::array<StartRoutine, sizeof...(N)> recording_entries(std::index_sequence<N...>) {
  return {record_entry<static_cast<int>(N)>...};
}
constexpr auto RECORDING_ENTRIES = recording_entries(std::make_index_sequence<48>());

TEST_F(CatalogTest, SelectionsAboveTheLimitDoNothingEvenWhereTheTableGoesOn) {
  // The table has entries beyond SELECTION_LIMIT, so a refusal at the limit cannot be put down to
  // the table's count.
  const PlayTable table{RECORDING_ENTRIES.data(), static_cast<std::uint16_t>(RECORDING_ENTRIES.size())};
  // Each pair is a selection and the entry that must run, -1 for none. 47 is a real entry above
  // the limit and 48 is past the end. The negative values must be refused, not turned into large
  // unsigned indexes.
  const std::pair<int, int> cases[] = {
      {0, 0}, {1, 1}, {39, 39}, {SELECTION_LIMIT, SELECTION_LIMIT},
      {SELECTION_LIMIT + 1, -1}, {SELECTION_LIMIT + 2, -1}, {47, -1}, {48, -1}, {-1, -1}, {-32768, -1},
  };
  for (const auto& [n, run] : cases) {
    // Cleared before each call, or the number left by the previous case could pass for this one's.
    entry_run = -1;
    play_selection(table, static_cast<std::int16_t>(n));
    EXPECT_EQ(entry_run, run) << "selection " << n;
  }
  // And a shorter table ends where it ends.
  const PlayTable shorter{RECORDING_ENTRIES.data(), 5};
  for (const auto& [n, run] : std::vector<std::pair<int, int>>{{4, 4}, {5, -1}, {6, -1}}) {
    entry_run = -1;
    play_selection(shorter, static_cast<std::int16_t>(n));
    EXPECT_EQ(entry_run, run) << "selection " << n << " of 5";
  }
}

TEST_F(CatalogTest, RandomChoicesTakeTheirBitsOfTheSeed) {
  // One seed, three readings: 0x18 >> 3 & 3 is 3, which picks the fourth shell hit and the fourth
  // blast, while 0x18 >> 4 & 3 is 1, which picks the second explosion. This relies on a selection
  // leaving the seed as it was.
  random_seed = 0x0018;
  play_selection(GENERAL_PLAY_TABLE, 14);
  EXPECT_EQ(track_set.tracks[1].stream_start, streams::BRO_SHELL_HIT_4);
  // Track 1 may still be playing the shell hit; the explosion must take it over.
  play_selection(QUESSARIL_PLAY_TABLE, 0);
  EXPECT_EQ(track_set.tracks[1].stream_start, streams::QP_EXPLOSION_2);
  play_selection(PERIDANTH_PLAY_TABLE, 1);
  EXPECT_EQ(track_set.tracks[2].stream_start, streams::QP_BLAST_4);
}

TEST_F(CatalogTest, SteamWhistleTakesBitsOneToThreeOfTheSeed) {
  const Position V1 = streams::CAD_LONG_BLAST, V2 = streams::CAD_DEPARTURE_TOOTS, V3 = streams::CAD_SHRILL_WHISTLE,
                 V4 = streams::CAD_CROSSING_SIGNAL;
  // The index is seed >> 1 & 7, and 0 to 7 give V4, V1, V2, V4, V3, V4, V1, V2. For 0xA5AB the low
  // digit is 1011, bits 1 to 3 are 101 or 5, and so V4.
  const std::pair<std::uint16_t, Position> cases[] = {
      // The eight positions, every other bit clear.
      {0x0000, V4}, {0x0002, V1}, {0x0004, V2}, {0x0006, V4},
      {0x0008, V3}, {0x000A, V4}, {0x000C, V1}, {0x000E, V2},
      // Bit 0 and bits 4 to 15 change nothing.
      {0x0001, V4}, {0x0003, V1}, {0x0009, V3}, {0x000F, V2},
      {0x0010, V4}, {0xFFF0, V4}, {0xFFF3, V1}, {0x8005, V2},
      {0x1237, V4}, {0x7FF9, V3}, {0xA5AB, V4}, {0xFFFF, V2},
  };
  for (const auto& [seed, variant] : cases) {
    SCOPED_TRACE(seed);
    // Stops the whistle of the previous case, so that the running set and the stream start belong
    // to this seed alone.
    all_sound_off();
    random_seed = seed;
    play_selection(GENERAL_PLAY_TABLE, 21);
    EXPECT_EQ(track_set.tracks[0].stream_start, variant);
    EXPECT_EQ(track_set.tracks[0].next_start, nullptr);
    EXPECT_EQ(running_tracks(), std::set<int>{0});
    // The selector keeps the whole seed, not the three bits taken from it: 0xFFFF stays 0xFFFF,
    // not 7.
    EXPECT_EQ(variant_selector, seed);
    EXPECT_EQ(random_seed, seed) << "read, not advanced";
  }
}

TEST_F(CatalogTest, RandomChoicesTakeTwoBitsOfTheSeedFromTheirShift) {
  using streams::BRO_SHELL_HIT_1, streams::BRO_SHELL_HIT_2, streams::BRO_SHELL_HIT_3, streams::BRO_SHELL_HIT_4;
  using streams::QP_BLAST_1, streams::QP_BLAST_2, streams::QP_BLAST_3, streams::QP_BLAST_4;
  using streams::QP_EXPLOSION_1, streams::QP_EXPLOSION_2, streams::QP_EXPLOSION_3, streams::QP_EXPLOSION_4;
  const PlayTable* G = &GENERAL_PLAY_TABLE;
  const PlayTable* Q = &QUESSARIL_PLAY_TABLE;
  const PlayTable* P = &PERIDANTH_PLAY_TABLE;
  // Each case is table, selection, track, seed and stream; the stream's number is (seed >> shift &
  // 3) + 1. Seeds such as 0xFFE7 set every bit but the two in use, to catch a wrong shift or mask.
  // 0xFFEF gives shell hit 2 with shift 3 but explosion 3 with shift 4.
  const std::tuple<const PlayTable*, int, int, std::uint16_t, Position> cases[] = {
      // Shell hits on track 1: bits 3 and 4.
      {G, 14, 1, 0x0000, BRO_SHELL_HIT_1}, {G, 14, 1, 0x0008, BRO_SHELL_HIT_2},
      {G, 14, 1, 0x0010, BRO_SHELL_HIT_3}, {G, 14, 1, 0x0018, BRO_SHELL_HIT_4},
      {G, 14, 1, 0xFFE7, BRO_SHELL_HIT_1}, {G, 14, 1, 0xFFEF, BRO_SHELL_HIT_2},
      {G, 14, 1, 0x0017, BRO_SHELL_HIT_3}, {G, 14, 1, 0xFFFF, BRO_SHELL_HIT_4},
      // Explosions on track 1: bits 4 and 5.
      {Q, 0, 1, 0x0000, QP_EXPLOSION_1}, {Q, 0, 1, 0x0010, QP_EXPLOSION_2},
      {Q, 0, 1, 0x0020, QP_EXPLOSION_3}, {Q, 0, 1, 0x0030, QP_EXPLOSION_4},
      {Q, 0, 1, 0xFFCF, QP_EXPLOSION_1}, {Q, 0, 1, 0x001F, QP_EXPLOSION_2},
      {Q, 0, 1, 0xFFEF, QP_EXPLOSION_3}, {Q, 0, 1, 0xFFFF, QP_EXPLOSION_4},
      {P, 0, 1, 0x0018, QP_EXPLOSION_2},
      // Blasts on track 2: bits 3 and 4, in both tables that share them.
      {P, 1, 2, 0x0000, QP_BLAST_1}, {P, 1, 2, 0x0008, QP_BLAST_2},
      {P, 1, 2, 0x0010, QP_BLAST_3}, {P, 1, 2, 0x0018, QP_BLAST_4},
      {P, 1, 2, 0xFFE7, QP_BLAST_1}, {P, 1, 2, 0x0067, QP_BLAST_1},
      {Q, 1, 2, 0xFFF7, QP_BLAST_3}, {Q, 1, 2, 0x8008, QP_BLAST_2},
  };
  for (const auto& [table, selection, track, seed, stream] : cases) {
    SCOPED_TRACE(std::string(table_name(table)) + " " + std::to_string(selection) + " seed " + std::to_string(seed));
    // Needed for the check that only this case's track is running, since the cases use both track
    // 1 and track 2.
    all_sound_off();
    random_seed = seed;
    play_selection(*table, static_cast<std::int16_t>(selection));
    EXPECT_EQ(track_set.tracks[track].stream_start, stream);
    EXPECT_EQ(track_set.tracks[track].next_start, nullptr);
    EXPECT_EQ(running_tracks(), std::set<int>{track});
    EXPECT_EQ(random_seed, seed) << "read, not advanced";
  }
}

TEST_F(CatalogTest, YearEndTuneCyclesThroughItsFourPartsAcrossVisits) {
  // Six visits for four parts, so that the step from part 4 back to part 1 is covered too. The
  // first must be part 1, so the count of visits has to start afresh for this test.
  const Position firsts[] = {streams::CAD_YEAR_1_T0, streams::CAD_YEAR_2_T0, streams::CAD_YEAR_3_T0,
                             streams::CAD_YEAR_4_T0, streams::CAD_YEAR_1_T0, streams::CAD_YEAR_2_T0};
  for (Position first : firsts) {
    // Selection 0 stops all tracks between visits but must not set the cycle back to its first
    // part.
    play_selection(GENERAL_PLAY_TABLE, 0);
    play_selection(GENERAL_PLAY_TABLE, 19);
    EXPECT_EQ(track_set.tracks[0].stream_start, first);
    EXPECT_EQ(running_tracks(), (std::set<int>{0, 1, 2}));
  }
}

TEST_F(CatalogTest, SteamWhistlePlaysItsVariantsAtTheirWeights) {
  // V1, V2, V3, V4 weighted 2:2:1:3 over the eight positions.
  const Position variants[] = {streams::CAD_LONG_BLAST, streams::CAD_DEPARTURE_TOOTS, streams::CAD_SHRILL_WHISTLE,
                               streams::CAD_CROSSING_SIGNAL};
  std::map<Position, int> counts;
  for (int press = 0; press < 800; ++press) {
    // A selection only reads the seed, so machine time has to pass between presses for the choice
    // to vary.
    machine->run_for(pc::PIT_INPUT_HZ / 7);
    play_selection(GENERAL_PLAY_TABLE, 21);
    ++counts[track_set.tracks[0].stream_start];
  }
  // 800 presses over eight equally likely positions make 100 for each position, so V1 with two
  // positions expects 200. The tolerance of 45 keeps the ranges for 100, 200 and 300 apart: 55 to
  // 145, 155 to 245 and 255 to 345.
  const int expected[] = {200, 200, 100, 300};
  for (int v = 0; v < 4; ++v) EXPECT_NEAR(counts[variants[v]], expected[v], 45) << "V" << v + 1;
}

TEST_F(CatalogTest, StallHornStartsOnlyWhenItsTrackIsFree) {
  play_selection(QUESSARIL_PLAY_TABLE, 10);
  ASSERT_EQ(track_set.tracks[4].stream_start, streams::QP_STALL_HORN);
  // Lets the horn move on from its start, so that a restart would show as a changed position.
  machine->run_for(pc::PIT_INPUT_HZ / 20);
  const Position playing = track_set.tracks[4].position;
  play_selection(QUESSARIL_PLAY_TABLE, 10);
  EXPECT_EQ(track_set.tracks[4].position, playing) << "not interrupted";
}

TEST_F(CatalogTest, PulseRestartsAtItsNote) {
  play_selection(TALMERAN_PLAY_TABLE, 8);
  // The track starts at the program change, but its repeats begin at the note after it, so the
  // program is sent once.
  EXPECT_EQ(track_set.tracks[3].next_start, streams::TAL_PULSE_AT_NOTE);
  // Counted after the selection: the opening bytes are expected from the running time that
  // follows, not from the call itself.
  const std::size_t from = pc::data_bytes(machine->produced_midi()).size();
  machine->run_for(pc::PIT_INPUT_HZ);
  const auto bytes = pc::data_bytes(machine->produced_midi());
  const std::vector<std::uint8_t> played(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end());
  // Program 7 and the first note once; then only the note, every 8 ticks.
  ASSERT_GE(played.size(), 5u);
  EXPECT_EQ((std::vector<std::uint8_t>(played.begin(), played.begin() + 5)),
            (std::vector<std::uint8_t>{0xC4, 0x07, 0x94, 0x35, 0x7F}));
  int programs = 0;
  // Data bytes stay below 0x80, so each 0xC4 byte is a program change. At 61 ticks a second the
  // note comes about seven times in this second, and a repeat from the very start would add a
  // program change each time.
  for (std::uint8_t b : played) programs += b == 0xC4;
  EXPECT_EQ(programs, 1);
}

TEST_F(CatalogTest, TimedMainThemeRunsItsSectionsAndReturns) {
  const std::uint64_t start = machine->irq0_delivered();
  play_selection(GENERAL_PLAY_TABLE, 9);
  // The selection returns only after its timed sections, so the timer interrupts delivered during
  // the call measure them. 433 + 1025 makes 1458, and up to 1460 is accepted.
  const std::uint64_t took = machine->irq0_delivered() - start;
  EXPECT_GE(took, 433u + 1025u);
  EXPECT_LE(took, 433u + 1025u + 2u);
  EXPECT_EQ(track_set.tracks[1].stream_start, streams::BRO_S3A);
  EXPECT_EQ(track_set.tracks[2].stream_start, streams::BRO_S3B);
  // Track 0 still shows its stream from section 2 after section 3 has started on tracks 1 and 2.
  EXPECT_EQ(track_set.tracks[0].stream_start, streams::BRO_S2A);
  EXPECT_FALSE(runs_to_silence(60)) << "section 3 keeps looping";
}

TEST_F(CatalogTest, AKeyDuringSectionOneReturnsAtOnceAndStaysInTheBuffer) {
  // Pushed before the selection, so the key is already waiting when section 1 begins.
  machine->keyboard().push(0x3B00);
  play_selection(GENERAL_PLAY_TABLE, 9);
  EXPECT_EQ(track_set.tracks[4].stream_start, streams::BRO_S1D);
  EXPECT_EQ(track_set.tracks[0].wait, 0) << "section 2 never started";
  // The wait may look at the key but not take it, so that whoever reads the keyboard next still
  // gets it.
  EXPECT_EQ(pc::bios_key_peek(), 0x3B00);
}

// The channel voice messages of `bytes` as {status, data...}, running status expanded, SysEx and
// real-time bytes left out.
std::vector<std::vector<int>> channel_messages(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::vector<int>> messages;
  int status = 0;
  bool in_sysex = false;
  for (const std::uint8_t b : bytes) {
    // Real-time bytes may fall inside another message and leave its running status alone, so they
    // are skipped before any state changes.
    if (b >= 0xF8) continue;
    if (b >= 0x80) {
      // Any status byte other than 0xF0 ends a SysEx, whether or not it is the closing 0xF7.
      in_sysex = b == 0xF0;
      // System messages cancel running status; with 0 here, data bytes that follow are dropped
      // until the next channel status.
      status = b < 0xF0 ? b : 0;
      if (status != 0) messages.push_back({status});
      continue;
    }
    if (in_sysex || status == 0) continue;
    // The length counts the status byte: program change and channel pressure carry one data byte,
    // the other channel messages two.
    const std::size_t length = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 2 : 3;
    // A data byte after a full message starts a new one with the same status: 94 30 60 32 60
    // becomes {94, 30, 60} and {94, 32, 60}. back() is valid because a nonzero status has always
    // pushed a message.
    if (messages.back().size() == length) messages.push_back({status});
    messages.back().push_back(b);
  }
  return messages;
}

// The aircraft pages as a listener hears them: PERIDANTH's timpani stay on the drums (D2 to C4),
// QUESSARIL's growl synth strikes its power chords as fifths, and the Tire Screech squeal glides:
// while it sounds, its bend moves in small steps and never jumps.
TEST_F(CatalogTest, AircraftPartsKeepTheirCompassTheirFifthsAndTheirGlides) {
  const auto play = [this](const PlayTable& table, int selection) {
    all_sound_off();
    const std::size_t from = pc::data_bytes(machine->produced_midi()).size();
    play_selection(table, static_cast<std::int16_t>(selection));
    // The selection must finish, so that the messages returned cover the whole piece.
    EXPECT_TRUE(runs_to_silence(90));
    const auto bytes = pc::data_bytes(machine->produced_midi());
    return channel_messages({bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end()});
  };
  const auto note_ons = [](const std::vector<std::vector<int>>& messages, int channel) {
    std::vector<int> notes;
    for (const auto& m : messages) {
      // Velocity 0 is a note-off and is left out. The size is tested first because a message cut
      // short has fewer elements. The order of sending is kept, which the pairing of the growl's
      // notes needs.
      if (m.size() == 3 && m[0] == (0x90 | channel) && m[2] != 0) notes.push_back(m[1]);
    }
    return notes;
  };

  const std::vector<int> timpani = note_ons(play(PERIDANTH_PLAY_TABLE, 18), channel_of(5));
  ASSERT_FALSE(timpani.empty());
  for (const int note : timpani) EXPECT_TRUE(note >= 38 && note <= 60) << "timpani note " << note;

  const std::vector<int> growl = note_ons(play(QUESSARIL_PLAY_TABLE, 18), channel_of(5));
  // The loop reads notes in pairs, so an odd count has to stop the test before growl[i + 1] goes
  // past the end.
  ASSERT_EQ(growl.size() % 2, 0U);
  for (std::size_t i = 0; i < growl.size(); i += 2) {
    // A fifth is 7 semitones, and the lower note must be sent first: 40 then 47 passes, 47 then 40
    // gives -7 and fails.
    EXPECT_EQ(growl[i + 1] - growl[i], 7) << "growl chord " << growl[i] << " " << growl[i + 1] << ", strike " << i / 2;
  }

  std::set<int> sounding;
  // -1 means no bend has been seen yet, so the first one has nothing to be compared with.
  int bend = -1;
  int bends_while_sounding = 0;
  int strikes = 0;
  for (const auto& m : play(QUESSARIL_PLAY_TABLE, 6)) {
    if (m.size() != 3 || (m[0] & 0x0F) != channel_of(2)) continue;
    const int kind = m[0] & 0xF0;
    if (kind == 0x90 && m[2] != 0) {
      sounding.insert(m[1]);
      ++strikes;
    }
    // Both forms of note-off count; missing one would leave a note in the set and make bends
    // during silence look audible.
    if (kind == 0x80 || (kind == 0x90 && m[2] == 0)) sounding.erase(m[1]);
    if (kind == 0xB0 && m[1] == 0x7B) sounding.clear();
    if (kind != 0xE0) continue;
    // Joins two 7-bit halves, the low one sent first: data 0x00 0x40 gives 0x40 << 7 = 8192, the
    // centre of the range 0 to 16383.
    const int value = m[2] << 7 | m[1];
    // A jump in silence cannot be heard and is allowed. While a note sounds, a step may be at most
    // 64, such as 8192 to 8256.
    if (!sounding.empty() && bend >= 0) {
      ++bends_while_sounding;
      EXPECT_LE(std::abs(value - bend), 64) << "the squeal's bend jumps from " << bend << " to " << value;
    }
    // Recorded in silence as well, so the first bend under a new note is measured from the bend
    // then in force.
    bend = value;
  }
  // Without a minimum, a squeal that never bends at all would pass the step check.
  EXPECT_GT(bends_while_sounding, 50) << "the squeal glides";
  EXPECT_EQ(strikes, 4) << "the squeal and the chirp, each a two-note chord struck once";
}

}  // namespace
