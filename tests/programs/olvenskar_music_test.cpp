// OLVENSKAR's pieces as the catalog plays them: the timpani stay on the
// drums' compass, and the funeral hymn's pad agrees with its bass.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "catalog.h"
#include "catalog/start_routines.h"
#include "mididrv/driver.h"
#include "mididrv/sequencer.h"
#include "pc/machine.h"
#include "program.h"
#include "program_catalog.h"

namespace {

// OLVENSKAR's selections in the general table.
constexpr int MAIN_THEME = 1, LIBERTY = 2, FUNERAL = 3;
// A pair to four kettle drums: D2 to C4.
constexpr int TIMPANI_LOWEST = 38, TIMPANI_HIGHEST = 60;

class OlvenskarMusicTest : public ProgramCatalogTest {
 protected:
  void reset_state() override { reset_program_state(SAMPLER_A); }

  void start(int selection) {
    all_sound_off();
    from_ = pc::data_bytes(machine->produced_midi()).size();
    play_selection(GENERAL_PLAY_TABLE, static_cast<std::int16_t>(selection));
  }

  // The bytes sent since the selection started.
  std::vector<std::uint8_t> played() const {
    const auto bytes = pc::data_bytes(machine->produced_midi());
    return {bytes.begin() + static_cast<std::ptrdiff_t>(from_), bytes.end()};
  }

 private:
  std::size_t from_ = 0;
};

TEST_F(OlvenskarMusicTest, TimpaniPlayWithinTheDrumsCompass) {
  // The timpani's track, which also strikes the main theme's closing crash on C4.
  const int timpani = TRACK_CHANNELS[5];
  for (const auto& [selection, ticks] : {std::pair{MAIN_THEME, 2688}, {LIBERTY, 1152}, {FUNERAL, 1536}}) {
    SCOPED_TRACE("selection " + std::to_string(selection));
    start(selection);
    std::set<int> struck;
    // Every stroke sounds for an eighth or more, so looking every other tick finds it.
    for (int tick = 0; tick < ticks; tick += 2) {
      for (const auto& [channel, note] : notes_left_on(played())) {
        if (channel == timpani) struck.insert(note);
      }
      wait_for_ticks(2);
    }
    ASSERT_FALSE(struck.empty()) << "the timpani play";
    EXPECT_GE(*struck.begin(), TIMPANI_LOWEST);
    EXPECT_LE(*struck.rbegin(), TIMPANI_HIGHEST);
  }
}

TEST_F(OlvenskarMusicTest, FuneralPadIsConsonantWithTheBassOnEveryBeat) {
  // A quarter of 48 ticks, 8 bars of 4/4; looked at in the middle of each beat.
  constexpr int QUARTER = 48, BEATS = 32;
  const int bass = TRACK_CHANNELS[4], pad = TRACK_CHANNELS[6];
  start(FUNERAL);
  wait_for_ticks(QUARTER / 2);
  for (int beat = 0; beat < BEATS; ++beat) {
    SCOPED_TRACE("bar " + std::to_string(beat / 4 + 1) + " beat " + std::to_string(beat % 4 + 1));
    int low = -1;
    std::vector<int> above;
    for (const auto& [channel, note] : notes_left_on(played())) {
      if (channel == bass) low = note;
      if (channel == pad) above.push_back(note);
    }
    ASSERT_GE(low, 0) << "the bass sounds";
    ASSERT_FALSE(above.empty()) << "the pad sounds";
    for (const int note : above) {
      // Unisons, thirds, fifths and sixths over the bass; no second, fourth, tritone or seventh.
      const int interval = ((note - low) % 12 + 12) % 12;
      EXPECT_TRUE(interval == 0 || interval == 3 || interval == 4 || interval == 7 || interval == 8 ||
                  interval == 9)
          << "pad note " << note << " over bass note " << low;
    }
    wait_for_ticks(QUARTER);
  }
}

}  // namespace
