// sampler_b as a user runs it, on the virtual clock: its three title pages,
// the suspense page and the mood page through key scripts, read back from
// the MIDI log, the screen file and the export.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "e2e_support.h"

namespace {

class SamplerB : public ::testing::Test {
 protected:
  RunResult run(const std::string& script) { return run_script(SAMPLER_B_PATH, dir_, script); }

  ScratchDir dir_;
};

// The screen a key script leaves matches the reviewed one in golden/.
void expect_screen(const RunResult& r, const std::string& golden) {
  const std::string path = std::string(GOLDEN_DIR) + "/" + golden;
  if (std::getenv("SAMPLER_UPDATE_GOLDEN")) std::ofstream(path) << r.screen;
  EXPECT_EQ(r.screen, read_file(path)) << "screen differs from " << path;
}

// Line `n` (from 0) of the screen file.
std::string screen_line(const RunResult& r, int n) {
  std::istringstream lines(r.screen);
  std::string line;
  for (int i = 0; i <= n && std::getline(lines, line); ++i) {
  }
  return line;
}

// Row `row` (0 to 24) of the screen's text, trailing blanks removed.
std::string screen_row(const RunResult& r, int row) {
  std::string line = screen_line(r, row);
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

// The attribute byte of cell (row, column), from the screen file's
// attribute rows (two hex digits a cell, after the 25 text rows and "--").
unsigned attribute_at(const RunResult& r, int row, int column) {
  const std::string line = screen_line(r, 26 + row);
  return static_cast<unsigned>(std::stoul(line.substr(static_cast<std::size_t>(column) * 2, 2), nullptr, 16));
}

// The number of system-exclusive messages in the log.
int sysex_messages(const RunResult& r) {
  int n = 0;
  for (const LogLine& l : r.log) n += !l.command && l.byte == 0xF0;
  return n;
}

// The note-ons that struck (velocity above 0) on the channel of track
// `track` (tracks 0 to 6 play on channels 1 to 7, track 7 on 9), as (tick,
// note, velocity), read with running status from the log.
std::vector<std::tuple<std::uint64_t, int, int>> strikes(const RunResult& r, int track) {
  const int channel = track == 7 ? 9 : track + 1;
  std::vector<std::tuple<std::uint64_t, int, int>> found;
  std::uint8_t status = 0;
  std::vector<std::uint8_t> message;
  bool in_sysex = false;
  for (const LogLine& l : r.log) {
    if (l.command) continue;
    if (l.byte == 0xF0) in_sysex = true;
    if (in_sysex) {
      in_sysex = l.byte != 0xF7;
      continue;
    }
    if (l.byte >= 0x80) {
      status = l.byte;
      message.clear();
      continue;
    }
    message.push_back(l.byte);
    const std::size_t length = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
    if (message.size() < length) continue;
    if (status == 0x90 + channel && message[1] != 0) found.emplace_back(l.tick, message[0], message[1]);
    message.clear();
  }
  return found;
}

// The velocities struck by track `track` from tick `from` on.
std::vector<int> velocities_from(const RunResult& r, int track, std::uint64_t from) {
  std::vector<int> v;
  for (const auto& [tick, note, velocity] : strikes(r, track)) {
    if (tick >= from) v.push_back(velocity);
  }
  return v;
}

// The tick of the last system-exclusive message's end: the last stop.
std::uint64_t last_stop_tick(const RunResult& r) {
  std::uint64_t tick = 0;
  for (const LogLine& l : r.log) {
    if (!l.command && l.byte == 0xF7) tick = l.tick;
  }
  return tick;
}

TEST_F(SamplerB, MainMenuStandsTwoRowsLowerAndOnlyThreeTitleKeysAct) {
  const RunResult r = run("sync F4 F5 F6 F7 F8 F9 F10 sync");
  expect_screen(r, "b_main_menu.screen");
  EXPECT_EQ(screen_row(r, 12).substr(15), " PRESS  |  TO HEAR SELECTIONS FROM");
  EXPECT_EQ(screen_row(r, 20).substr(15), "  ESC   |    ***** EXIT SAMPLER *****");
  // Start-up silences once; the ignored keys send nothing.
  EXPECT_EQ(sysex_messages(r), 1);
  const RunResult bye = run("sync Esc");
  EXPECT_EQ(bye.status, 0);
  EXPECT_NE(bye.out.find("We will now be returning you to your regularly scheduled program."), std::string::npos);
}

TEST_F(SamplerB, EveryTitlePageShowsItselfAndUploadsItsBank) {
  // Start-up's stop, the stop before the upload, the bank's bodies.
  const std::tuple<const char*, const char*, int> pages[] = {
      {"F1", "b_nimbergast.screen", 42}, {"F2", "b_welkarine.screen", 26}, {"F3", "b_zorathel.screen", 52}};
  for (const auto& [key, golden, bodies] : pages) {
    const RunResult r = run(std::string("sync ") + key + " sync");
    SCOPED_TRACE(golden);
    expect_screen(r, golden);
    EXPECT_EQ(sysex_messages(r), 1 + 1 + bodies);
    EXPECT_EQ(screen_row(r, 24).substr(15), "  ESC   |    * RETURN TO PREVIOUS MENU *");
  }
}

TEST_F(SamplerB, SuspensePageShowsItsLevelAndKeepsItBetweenOneAndFive) {
  // On at 3, up to 5 and once more (nothing), down by one.
  const RunResult r = run("sync F1 sync F2 sync F1 wait:1s F2 F2 F2 wait:1s F3 wait:1s sync");
  expect_screen(r, "b_suspense_level.screen");
  EXPECT_EQ(screen_row(r, 16).substr(15, 13), "  F3    | >> ");
  EXPECT_EQ(screen_row(r, 14).substr(60), "Level =  04");
  EXPECT_EQ(attribute_at(r, 14, 60), 0x87u) << "the words blink";
  EXPECT_EQ(attribute_at(r, 14, 69), 0x07u) << "the digits do not";

  // Off again clears the display; F1 once more starts at 3, not at the
  // last level.
  const RunResult again = run("sync F1 sync F2 sync F1 F2 F1 sync");
  EXPECT_EQ(screen_row(again, 14).substr(28), "Toggle Suspense Music On/Off");
  const RunResult restarted = run("sync F1 sync F2 sync F1 F2 F1 F1 sync");
  EXPECT_EQ(screen_row(restarted, 14).substr(60), "Level =  03");
  // F2 and F3 while off only move the marker.
  const RunResult off = run("sync F1 sync F2 sync F2 F3 sync");
  EXPECT_EQ(screen_row(off, 14).size(), 56u) << "no level shown";
  EXPECT_EQ(screen_row(off, 16).substr(15, 13), "  F3    | >> ");
  // Down to 1 and once more (nothing): the phrases play on at level 1.
  const RunResult lowest = run("sync F1 sync F2 sync F1 F3 F3 F3 wait:20s sync");
  EXPECT_EQ(screen_row(lowest, 14).substr(60), "Level =  01");
  EXPECT_FALSE(strikes(lowest, 2).empty());
}

// F4 to F8 stop the layers for their piece: the page counts them as off,
// so F1 switches them on again at 3 and F2 and F3 only move the marker.
TEST_F(SamplerB, SuspensePageCountsTheLayersOffOnceAnotherPiecePlays) {
  const struct {
    const char* keys;
    const char* level_row;
  } cases[] = {
      {"F4 F1", "Level =  03"},
      {"F8 F1", "Level =  03"},
      {"F5 F2", ""},
      {"F6 F3", ""},
  };
  for (const auto& [keys, level_row] : cases) {
    const RunResult r = run(std::string("sync F1 sync F2 sync F1 wait:1s ") + keys + " sync");
    const std::string row = screen_row(r, 14);
    EXPECT_EQ(row.size() > 60 ? row.substr(60) : "", level_row) << keys;
  }
}

TEST_F(SamplerB, SuspenseLevelsAddThePulseAndTheOstinato) {
  // Level 3: phrases only (track 2). Level 4 adds the pulse on track 0 at
  // velocity 69, level 5 the ostinato on track 1 and the pulse at 95.
  const RunResult three = run("sync F1 sync F2 sync F1 wait:20s sync");
  EXPECT_TRUE(strikes(three, 0).empty());
  EXPECT_TRUE(strikes(three, 1).empty());
  EXPECT_FALSE(strikes(three, 2).empty());

  const RunResult four = run("sync F1 sync F2 sync F1 F2 wait:20s sync");
  const std::vector<int> pulse = velocities_from(four, 0, 0);
  ASSERT_FALSE(pulse.empty());
  EXPECT_TRUE(std::all_of(pulse.begin(), pulse.end(), [](int v) { return v == 69; }));
  EXPECT_TRUE(strikes(four, 1).empty());

  const RunResult five = run("sync F1 sync F2 sync F1 F2 F2 wait:20s sync");
  const std::vector<int> loud = velocities_from(five, 0, 0);
  ASSERT_FALSE(loud.empty());
  EXPECT_TRUE(std::all_of(loud.begin(), loud.end(), [](int v) { return v == 95; }));
  ASSERT_FALSE(strikes(five, 1).empty());
  // The ostinato and the first level-5 phrase begin together, on a pulse
  // phrase's boundary: a whole number of 112-tick phrases after the
  // pulse's first note.
  const std::uint64_t pulse_start = std::get<0>(strikes(five, 0).front());
  const std::uint64_t ostinato_start = std::get<0>(strikes(five, 1).front());
  EXPECT_EQ((ostinato_start - pulse_start) % 112, 0u);
}

TEST_F(SamplerB, LeavingTheSuspenseMusicForAnotherPieceStopsItAtOnce) {
  // F4 (arming screen music) on tracks 0 to 4 right after level 5: the
  // new piece must not be cut by the suspense layers' off step.
  const RunResult r = run("sync F1 sync F2 sync F1 F2 F2 wait:5s F4 wait:10s sync");
  const std::uint64_t stop = last_stop_tick(r);
  // Track 0 plays the new piece from the stop on.
  EXPECT_FALSE(velocities_from(r, 0, stop).empty());
  EXPECT_EQ(screen_row(r, 14).size(), 56u) << "the level display is cleared";
}

TEST_F(SamplerB, EverySilencingGoesOutWholeWhileTheSuspenseLayersPlay) {
  // F1 off and Escape stop everything before the off request: the layers,
  // still on, must not put their notes among the silencing's bytes. At
  // every level, every silencing that begins is whole.
  for (const char* raise : {"", "F2", "F2 F2"}) {
    const RunResult r =
        run(std::string("sync F1 sync F2 sync F1 ") + raise + " wait:9s F1 wait:3s F1 wait:7s Esc wait:2s sync");
    const std::vector<std::uint8_t> data = r.data(), silencing = silencing_bytes();
    int whole = 0;
    for (std::size_t i = 0; i + 3 <= data.size(); ++i) {
      if (data[i] != silencing[0] || data[i + 1] != silencing[1] || data[i + 2] != silencing[2]) continue;
      ASSERT_LE(i + silencing.size(), data.size());
      EXPECT_TRUE(std::equal(silencing.begin(), silencing.end(), data.begin() + static_cast<long>(i)))
          << "a silencing broken into at byte " << i << " (" << raise << ")";
      ++whole;
    }
    // Start-up, the upload, F2, F1 on, F1 off, F1 on, Escape.
    EXPECT_EQ(whole, 7) << raise;
  }
}

TEST_F(SamplerB, LeavingANestedPageRedrawsItsTitlePageWithoutAnUpload) {
  const RunResult direct = run("sync F1 sync");
  const RunResult back = run("sync F1 sync F2 sync F1 wait:2s Esc sync");
  // The whole page again, markers and loading lines gone.
  EXPECT_EQ(back.screen, direct.screen);
  // The upload once, then the stops of F2, F1 and Escape only.
  EXPECT_EQ(sysex_messages(back), 1 + 1 + 42 + 1 + 1 + 1);
  const RunResult mood = run("sync F3 sync F2 sync F1 wait:2s Esc sync");
  EXPECT_EQ(sysex_messages(mood), 1 + 1 + 52 + 1 + 1 + 1);
  EXPECT_EQ(screen_row(mood, 10).substr(15), "MUSIC & SOUND EFFECTS from ZORATHEL");
}

TEST_F(SamplerB, MoodPageShowsTheMoodOfTheLastRequest) {
  // '+' before any theme still shows its mood.
  const RunResult plus = run("sync F3 sync F2 sync + sync");
  expect_screen(plus, "b_mood_plus.screen");
  EXPECT_EQ(screen_row(plus, 14).substr(60), "Mood = +");
  const std::tuple<const char*, std::string> cases[] = {
      {"F1", "Mood = -"}, {"F1 =", "Mood = +"}, {"F1 + _", "Mood = -"}, {"F8", ""}, {"F1 F9", ""}, {"F1 a 7", "Mood = -"}};
  for (const auto& [keys, shown] : cases) {
    const RunResult r = run(std::string("sync F3 sync F2 sync ") + keys + " sync");
    const std::string row = screen_row(r, 14);
    EXPECT_EQ(row.size() > 60 ? row.substr(60) : "", shown) << keys;
  }
  // Each name's box piece begins at column 40.
  for (int row = 14; row <= 20; ++row) EXPECT_EQ(screen_row(plus, row)[40], '<') << "row " << row;
}

TEST_F(SamplerB, GrivnakChangesItsLayersOnTheNextTickAfterAMoodKey) {
  // Grivnak (F1) changes mood at once (a period of one tick): '+' brings
  // in track 1 at velocity 100 and track 3 at 70, '-' takes them out
  // again.
  const RunResult down = run("sync F3 sync F2 sync F1 wait:10s sync");
  EXPECT_TRUE(velocities_from(down, 1, 0).empty()) << "track 1 is silent in mood -";
  const RunResult up = run("sync F3 sync F2 sync F1 wait:2s + wait:10s sync");
  const std::vector<int> layer = velocities_from(up, 1, 0);
  ASSERT_FALSE(layer.empty());
  EXPECT_TRUE(std::all_of(layer.begin(), layer.end(), [](int v) { return v == 100; }));
  const std::vector<int> third = velocities_from(up, 3, 0);
  ASSERT_FALSE(third.empty());
  EXPECT_TRUE(std::all_of(third.begin(), third.end(), [](int v) { return v == 70; }));
}

TEST_F(SamplerB, SelluvarChangesMoodOnlyAtItsBarOf80Ticks) {
  // '+' ten seconds in: track 4 comes in at velocity 85, but
  // only on the cycle's boundary, a whole number of 80-tick bars after
  // the start.
  const RunResult r = run("sync F3 sync F2 sync F2 wait:10s + wait:10s sync");
  const auto in = strikes(r, 4);
  ASSERT_FALSE(in.empty());
  for (const auto& [tick, note, velocity] : in) EXPECT_EQ(velocity, 85);
  const auto first_track_0 = strikes(r, 0);
  ASSERT_FALSE(first_track_0.empty());
  EXPECT_GE(std::get<0>(in.front()), std::get<0>(first_track_0.front()) + 600u);
}

TEST_F(SamplerB, SulvaneDropsItsMarkedNotesASemitoneInMoodMinus) {
  // The theme starts raised and its start request lowers it after one
  // tick; '+' raises it again from the next time each note is read.
  const RunResult down = run("sync F3 sync F2 sync F6 wait:20s sync");
  const RunResult up = run("sync F3 sync F2 sync F6 +  wait:20s sync");
  std::vector<int> low, high;
  for (const auto& [tick, note, velocity] : strikes(down, 0)) low.push_back(note);
  for (const auto& [tick, note, velocity] : strikes(up, 0)) high.push_back(note);
  ASSERT_EQ(low.size(), high.size());
  int lowered = 0;
  for (std::size_t i = 0; i < low.size(); ++i) {
    EXPECT_TRUE(low[i] == high[i] || low[i] == high[i] - 1) << "note " << i;
    lowered += low[i] == high[i] - 1;
  }
  EXPECT_GT(lowered, 0);
}

TEST_F(SamplerB, BrundoltHasNoMoodsSoAMoodKeyChangesNothing) {
  const RunResult plain = run("sync F3 sync F2 sync F8 wait:15s sync");
  const RunResult plus = run("sync F3 sync F2 sync F8 wait:2s + wait:13s sync");
  ASSERT_FALSE(strikes(plain, 0).empty());
  for (int track = 0; track < 4; ++track) EXPECT_EQ(strikes(plus, track), strikes(plain, track)) << "track " << track;
  EXPECT_EQ(screen_row(plus, 14).substr(60), "Mood = +");
}

TEST_F(SamplerB, PlaysThroughTheBuiltInSynthesizerByDefault) {
  // No --midi: the default destination, rendered into a file.
  write_file(dir_ / "keys.txt", "sync F3 sync F1 wait:5s F10 sync Esc sync Esc");
  const std::string wav = dir_ / "out.wav";
  ASSERT_EQ(shell_status(std::string(SAMPLER_B_PATH) + " --keys=" + (dir_ / "keys.txt") + " --audio=file:" + wav +
                         " > " + (dir_ / "x.txt") + " 2>&1"),
            0)
      << read_file(dir_ / "x.txt");
  const std::string audio = read_file(wav);
  ASSERT_GT(audio.size(), 44u + 5u * 44100u * 4u) << "at least the five seconds of the theme";
  EXPECT_NE(audio.find_first_not_of('\0', 44 + audio.size() / 2), std::string::npos) << "not silent";
}

TEST_F(SamplerB, LongRunOfRandomKeysOverEveryPageEndsWellWithEveryTrackIdle) {
  static const char* KEYS[] = {"F1", "F2", "F3", "F4", "F5", "F6",  "F7",    "F8",    "F9", "F10",
                               "F2", "F2", "F1", "+",  "=",  "-",   "_",     "Esc",   "a",  "Enter",
                               "7",  "+",  "-",  "F3", "F2", "Space", "Shift+F1", "Alt+F2"};
  // However the keys left it, Escapes leave the nested page, the title
  // page and then the program.
  expect_farewell_with_nothing_sounding(run(random_key_script(KEYS, 20261224, 400, "F5 sync Esc Esc Esc Esc Esc")));
}

TEST_F(SamplerB, ExportCoversEveryPageEverySuspenseLevelAndEveryMood) {
  const std::string out = dir_ / "export";
  ASSERT_EQ(shell_status(std::string(SAMPLER_B_PATH) + " --export=" + out + " > " + (dir_ / "x.txt") + " 2>&1"), 0)
      << read_file(dir_ / "x.txt");
  const std::string index = read_file(out + "/sampler_b/index.txt");
  // Every file as long as the index says, each loop marked where it says.
  EXPECT_EQ(smf_check(dir_, "export-index " + out + "/sampler_b"), "");
  const char* expected[] = {
      "nimbergast/f1-main-theme-music.mid",      "nimbergast/f8-telephone-tap.mid",
      "nimbergast/f2-suspense-music-level-1.mid", "nimbergast/f2-suspense-music-level-5.mid",
      "nimbergast/f2-f4-arming-screen-music.mid", "nimbergast/f2-f8-laundry-music.mid",
      "welkarine/f1-main-theme-music.mid",        "welkarine/f8-plane-crash.mid",
      "zorathel/f8-engine-room.mid",              "zorathel/f2-f1-grivnak-mood-down.mid",
      "zorathel/f2-f7-kessamine-mood-up.mid",     "zorathel/f2-f8-brundolt.mid"};
  for (const char* file : expected) {
    EXPECT_NE(index.find(file), std::string::npos) << file << " in\n" << index;
    EXPECT_TRUE(std::filesystem::exists(out + "/sampler_b/" + file)) << file;
  }
  // 3 pages × 8 keys less the two nested ones, 5 levels, 5 suspense-page
  // pieces, 7 themes in two moods and Brundolt.
  EXPECT_EQ(std::count(index.begin(), index.end(), '\n'), 22 + 5 + 5 + 15);
  const std::size_t level_3 = index.find("suspense-music-level-3.mid");
  ASSERT_NE(level_3, std::string::npos);
  EXPECT_EQ(index.substr(index.find('\n', level_3) - 11, 11), "cut no-loop")
      << "the layers choose at random and never come back to where they were: they play until cut";
  EXPECT_NE(index.find("welkarine/f2-sad-music.mid 97.797 cut loop 50.437 47.309\n"), std::string::npos) << index;
  EXPECT_NE(index.find("zorathel/f2-f6-sulvane-mood-up.mid 34.571 cut loop 6.134 28.385\n"), std::string::npos) << index;
}

TEST(SamplerBHelp, FitsEightyColumnsWithItsOwnPagesKeys) {
  const std::string help = expect_help_that_fits_and_tells(SAMPLER_B_PATH);
  for (const char* expected : {"\n  F1-F3 ", "\n  NIMBERGAST, F2 ", "\n    - and + ", "\n    sampler_b --"}) {
    EXPECT_NE(help.find(expected), std::string::npos) << expected;
  }
}

}  // namespace
