// What a listener hears of BROSKANDE's march and TALMERAN's Scottish Port and
// main theme, read from the notes the catalog sends: which instruments the
// march's loop keeps, the timpani's compass, a drone struck once, strings
// that hold through the theme's return.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "catalog.h"
#include "midi/parser.h"
#include "mididrv/driver.h"
#include "mididrv/sequencer.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "program.h"
#include "program_catalog.h"

namespace {

constexpr int TROMBONE = 14, TUBA = 15, HORN = 16, TIMPANI = 19, SNARE = 12;  // BROSKANDE's programs
constexpr int STRINGS = 2, BASS = 1;                                           // TALMERAN's

struct Struck {
  std::size_t at;  // index of the note-on's last byte among the bytes sent
  int channel;
  int program;     // the channel's program when it was struck
  int key;
};

class MarchAndPortMusicTest : public ProgramCatalogTest {
 protected:
  void reset_state() override { reset_program_state(SAMPLER_A); }

  std::size_t sent() const { return pc::data_bytes(machine->produced_midi()).size(); }

  // Every note struck so far, with the program of its channel.
  std::vector<Struck> struck() const {
    const auto bytes = pc::data_bytes(machine->produced_midi());
    midi::Parser parser;
    int program[16] = {};
    std::vector<Struck> notes;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto m = parser.feed(bytes[i]);
      if (m.empty()) continue;
      const int kind = m[0] & 0xF0, channel = m[0] & 0x0F;
      if (kind == 0xC0) program[channel] = m[1];
      if (kind == 0x90 && m[2] != 0) notes.push_back({i, channel, program[channel], m[1]});
    }
    return notes;
  }
};

bool plays_in_turn(const std::vector<int>& keys, const std::vector<int>& phrase) {
  return std::search(keys.begin(), keys.end(), phrase.begin(), phrase.end()) != keys.end();
}

TEST_F(MarchAndPortMusicTest, TheMarchLoopsWithItsWholeBandAlternatingItsStrainsWithTimpaniInTheirCompass) {
  play_selection(GENERAL_PLAY_TABLE, 9);  // returns as section 3 starts
  ASSERT_FALSE(play_until_idle(2 * 2050)) << "the loop goes on";
  // A whole round of the loop, after the horns' and timpani's own tracks have ended.
  const std::size_t from = sent();
  ASSERT_FALSE(play_until_idle(2050));
  ASSERT_TRUE(running_tracks() == (std::set<int>{0, 1, 2}));

  std::set<int> programs;
  std::vector<int> trombone;
  for (const Struck& s : struck()) {
    if (s.program == TIMPANI) {
      EXPECT_GE(s.key, 38) << "timpani from D2";
      EXPECT_LE(s.key, 60) << "timpani up to C4";
    }
    if (s.at < from) continue;
    programs.insert(s.program);
    if (s.program == TROMBONE) trombone.push_back(s.key);
  }
  EXPECT_EQ(programs, (std::set<int>{SNARE, TROMBONE, TUBA, HORN, TIMPANI}));
  EXPECT_TRUE(plays_in_turn(trombone, {69, 65, 62, 64, 65, 67, 69})) << "the broad strain: A4 F4 D4, E4 F4 G4 A4";
  EXPECT_TRUE(plays_in_turn(trombone, {62, 57, 62, 64, 65, 67, 69})) << "the first strain: D4 A3 D4 E4 F4 G4 A4";
}

TEST_F(MarchAndPortMusicTest, TheScottishPortDronesAreStruckOnceAndHeld) {
  play_selection(TALMERAN_PLAY_TABLE, 31);
  ASSERT_TRUE(play_until_idle(60 * 61));
  std::multiset<int> drones;
  for (const Struck& s : struck()) {
    if (s.channel == TRACK_CHANNELS[1]) drones.insert(s.key);
  }
  EXPECT_EQ(drones, (std::multiset<int>{45, 57})) << "A2 and A3, once each";
}

TEST_F(MarchAndPortMusicTest, TheThemesStringsStrikeEveryBarFromTheSeventhToTheLastOverABassOfManyFigures) {
  play_selection(TALMERAN_PLAY_TABLE, 0);
  ASSERT_FALSE(play_until_idle(2688 - 1));  // one round of 28 bars, to just before it starts over
  int strings = 0;
  for (const Struck& s : struck()) strings += s.channel == TRACK_CHANNELS[0] && s.program == STRINGS;
  EXPECT_EQ(strings, 22 * 3) << "a three-note chord on each of bars 7 to 28";

  // The bass follows each section with its own figures: its notes, eight at a
  // time, take many shapes (steps from the group's first note), not one cell.
  std::vector<int> bass;
  for (const Struck& s : struck()) {
    if (s.channel == TRACK_CHANNELS[2] && s.program == BASS) bass.push_back(s.key);
  }
  std::set<std::vector<int>> shapes;
  for (std::size_t i = 0; i + 8 <= bass.size(); i += 8) {
    std::vector<int> shape;
    for (std::size_t k = 0; k < 8; ++k) shape.push_back(bass[i + k] - bass[i]);
    shapes.insert(shape);
  }
  EXPECT_GE(shapes.size(), 10u);
}

}  // namespace
