/*
 * Turns the PC's text screen into what a terminal shows: colour numbers are mapped to ANSI order,
 * a character and its attribute become a look, and the clock decides whether blinking text is
 * visible. ShownScreen compares the looks with those of its previous update and returns only the
 * cells that differ, so the results here depend on the order of the updates. The size notice is
 * checked separately, for its wording and for how it wraps on small terminals.
 */
#include "host/terminal_cells.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace host {
namespace {

// Bits 0 and 2 trade places while bits 1 and 3 stay. PC cyan, 3 (blue and green), becomes 6, and 9
// becomes 12 with its intensity bit intact.
TEST(AnsiColour, SwapsRedAndBlueAndKeepsTheIntensity) {
  // PC order: black, blue, green, cyan, red, magenta, brown, light grey.
  const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int pc_colour = 0; pc_colour < 16; ++pc_colour) {
    EXPECT_EQ(ansi_colour(pc_colour), expected[pc_colour]) << "PC colour " << pc_colour;
  }
}

// The low four bits are the foreground, bits 4 to 6 the background and bit 7 the blink. 0xCE is
// thus a blinking 14 on 4. In the hidden phase the look is a blank whose foreground equals the
// background. Looks hold PC colour numbers, not ANSI ones.
TEST(CellLook, SplitsTheAttributeAndBlinks) {
  const struct {
    std::uint8_t character, attribute;
    bool phase_shown;
    CellLook look;
  } cases[] = {
      {'A', 0x07, true, {'A', 7, 0}},
      {'A', 0x07, false, {'A', 7, 0}},         // not blinking: the phase does not matter
      {'A', 0x1F, true, {'A', 15, 1}},         // white on blue
      {0xCD, 0x10, true, {0xCD, 0, 1}},        // the frame: black on blue
      {'L', 0x87, true, {'L', 7, 0}},          // blinking, shown phase
      {'L', 0x87, false, {0x20, 0, 0}},        // blinking, hidden phase: a blank
      {'L', 0xCE, false, {0x20, 4, 4}},        // hidden on a red background
      {'L', 0xF0, true, {'L', 0, 7}},          // bit 7 is blink, not a bright background
      {0x00, 0x07, true, {0x20, 7, 0}},        // 0x00 shows as a blank
  };
  for (const auto& [character, attribute, phase_shown, look] : cases) {
    EXPECT_EQ(cell_look(character, attribute, phase_shown), look)
        << "attribute " << int{attribute} << (phase_shown ? " shown" : " hidden");
  }
}

// Time is divided into half periods counted from 0, and text shows in the even ones. At an exact
// boundary the phase has already changed, so the next change is a full half period away and not
// the present moment.
TEST(Blink, ChangesPhaseAboutTwiceASecond) {
  const struct {
    std::int64_t now_ns;
    bool shown;
    std::int64_t next_change_ns;
  } cases[] = {
      {0, true, BLINK_HALF_PERIOD_NS},
      {BLINK_HALF_PERIOD_NS - 1, true, BLINK_HALF_PERIOD_NS},
      {BLINK_HALF_PERIOD_NS, false, 2 * BLINK_HALF_PERIOD_NS},
      {2 * BLINK_HALF_PERIOD_NS, true, 3 * BLINK_HALF_PERIOD_NS},
  };
  for (const auto& [now_ns, shown, next_change_ns] : cases) {
    EXPECT_EQ(blink_shown(now_ns), shown) << now_ns;
    EXPECT_EQ(next_blink_change_ns(now_ns), next_change_ns) << now_ns;
  }
  // One blink (shown and hidden) lasts between 0.5 and 0.55 s: 1.8 to 2 Hz.
  EXPECT_GE(2 * BLINK_HALF_PERIOD_NS, 500'000'000);
  EXPECT_LE(2 * BLINK_HALF_PERIOD_NS, 555'555'556);
}

TEST(ShownScreen, FirstGivesEveryCellThenOnlyWhatChanged) {
  pc::TextScreen screen;
  ShownScreen shown;
  // Nothing has been remembered yet, so all 25 * 80 = 2000 cells count as changed, blank ones too.
  EXPECT_EQ(shown.update(screen, true).size(), std::size_t{pc::SCREEN_ROWS * pc::SCREEN_COLUMNS});
  EXPECT_TRUE(shown.update(screen, true).empty());

  screen.put(3, 79, 'x', 0x1E);
  screen.put(24, 0, 'y', 0x07);
  screen.put(0, 0, 0x20, 0x07);  // written, but looks as before
  // Changes are found by comparing looks, not by noting writes, so three puts give two changes.
  const auto changes = shown.update(screen, true);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].row, 3);
  EXPECT_EQ(changes[0].column, 79);
  EXPECT_EQ(changes[0].look, (CellLook{'x', 14, 1}));
  EXPECT_EQ(changes[1].row, 24);
  EXPECT_EQ(changes[1].column, 0);
  EXPECT_TRUE(shown.update(screen, true).empty());

  // Forgets what the terminal shows, so the next update gives every cell again although the screen
  // itself is unchanged.
  shown.invalidate();
  EXPECT_EQ(shown.update(screen, true).size(), std::size_t{pc::SCREEN_ROWS * pc::SCREEN_COLUMNS});
}

TEST(ShownScreen, RedrawsOnlyBlinkingCellsWhenThePhaseChanges) {
  pc::TextScreen screen;
  ShownScreen shown;
  shown.update(screen, true);
  EXPECT_FALSE(shown.blinking());
  // The phase alone changes nothing while no cell has the blink bit.
  EXPECT_TRUE(shown.update(screen, false).empty());

  const char text[] = "Loading";
  for (int i = 0; text[i] != '\0'; ++i) screen.put(14, 2 + i, static_cast<std::uint8_t>(text[i]), 0x87);
  // A cell that was blank grey on black now has a hidden look with foreground 0. The looks differ
  // although both are blanks, so all seven cells are returned.
  EXPECT_EQ(shown.update(screen, false).size(), 7u);  // appear hidden
  EXPECT_TRUE(shown.blinking());
  const auto changes = shown.update(screen, true);
  ASSERT_EQ(changes.size(), 7u);
  EXPECT_EQ(changes[0].look, (CellLook{'L', 7, 0}));
  EXPECT_EQ(changes[6].column, 8);
  EXPECT_TRUE(shown.update(screen, true).empty());

  for (int i = 0; text[i] != '\0'; ++i) screen.put(14, 2 + i, 0x20, 0x07);
  // Whether anything blinks is checked only after this update has taken in the steady blanks
  // written over the text.
  shown.update(screen, false);
  EXPECT_FALSE(shown.blinking());
}

TEST(SizeNotice, NamesBothSizes) {
  const std::string notice = size_notice(72, 20);
  EXPECT_NE(notice.find("72 x 20"), std::string::npos) << notice;
  EXPECT_NE(notice.find("80 x 25"), std::string::npos) << notice;
}

TEST(SizeNotice, FitsTheTerminalItIsShownOn) {
  // From roomy to hopeless: at 8 x 3 and 1 x 1 the whole notice can't fit, yet some line must
  // still come out and stay within the terminal.
  for (const auto& [columns, rows] : std::vector<std::pair<int, int>>{{79, 25}, {40, 10}, {12, 24}, {8, 3}, {1, 1}}) {
    const std::vector<std::string> lines = size_notice_lines(columns, rows);
    ASSERT_FALSE(lines.empty()) << columns << " x " << rows;
    EXPECT_LE(lines.size(), static_cast<std::size_t>(rows)) << columns << " x " << rows;
    std::string joined;
    for (const std::string& line : lines) {
      EXPECT_LE(line.size(), static_cast<std::size_t>(columns)) << line;
      // Puts back the one blank that each line break replaced.
      joined += (joined.empty() ? "" : " ") + line;
    }
    // Broken at blanks only, where every word fits and the lines do.
    if (columns >= 9 && rows >= 8) {
      EXPECT_EQ(joined, size_notice(columns, rows));
    }
  }
  // The first line is 35 characters long; adding " least" would make it 41, one more than the 40
  // columns.
  EXPECT_EQ(size_notice_lines(40, 10), (std::vector<std::string>{"The terminal is 40 x 10; make it at", "least 80 x 25."}));
}

}  // namespace
}  // namespace host
