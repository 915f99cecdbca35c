// The front end's drawing on sampler_a's pages, inside the program: the
// blinking loading lines, the marker and its eraser, the hidden cursor.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "frontend/pages.h"
#include "frontend/screen.h"
#include "hardware/glyphs.h"
#include "mididrv/driver.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "program.h"

namespace {

// Checks the cells and attributes the drawing code leaves on an emulated screen, in-process and
// without key scripts. SetUp resets the program state, attaches the fixture's machine and draws
// the main menu, so a test begins on that screen; two tests draw a title page next, the last reads
// the menu itself. TearDown detaches the machine before the fixture destroys it.
class FrontendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_program_state(SAMPLER_A);
    pc::attach(&machine);
    draw_main_menu(SAMPLER_A.menu_records);
  }
  void TearDown() override { pc::attach(nullptr); }

  // Both ends are inclusive: columns 2 to 18 give 17 characters.
  std::string text(int row, int from, int to) {
    std::string s;
    for (int c = from; c <= to; ++c) s += static_cast<char>(machine.screen().char_at(row, c));
    return s;
  }
  std::uint8_t attr(int row, int column) { return machine.screen().attr_at(row, column); }
  // Hidden means parked at row 26, below a 25-row text screen.
  bool cursor_hidden() { return machine.screen().cursor_row == 26 && machine.screen().cursor_column == 79; }

  pc::Machine machine;
};

TEST_F(FrontendTest, LoadingLinesBlinkOverTheSelectionLinesAndClearAway) {
  draw_title_page(*SAMPLER_A.title_pages[0]);
  show_loading();
  EXPECT_TRUE(cursor_hidden());
  EXPECT_EQ(text(14, 2, 18), "Loading MIDI...F1") << "their last two cells fall on the line's blanks";
  for (int row = 14; row <= 21; ++row) {
    // The 15-character loading text fills columns 2 to 16, so blinking must end at 16 and leave
    // the key name at 17 normal.
    EXPECT_EQ(attr(row, 2), ATTR_BLINK) << row;
    EXPECT_EQ(attr(row, 16), ATTR_BLINK) << row;
    EXPECT_EQ(attr(row, 17), ATTR_NORMAL) << row;
  }
  EXPECT_EQ(text_attribute, ATTR_NORMAL) << "the attribute is back at once";
  clear_loading();
  EXPECT_EQ(text(14, 0, 18), "                 F1");
  EXPECT_EQ(attr(14, 2), ATTR_NORMAL);
}

TEST_F(FrontendTest, MarkerStandsBetweenBarAndLabelAndItsEraserTouchesNothingElse) {
  draw_title_page(*SAMPLER_A.title_pages[5]);
  show_marker(8);
  EXPECT_TRUE(cursor_hidden());
  EXPECT_EQ(text(21, 23, 28), "| >> E") << "column 23 bar, 25-26 marker, 28 label";
  clear_markers();
  // The eraser is given no line number, so all eight rows must come out blank.
  for (int row = 14; row <= 21; ++row) {
    EXPECT_EQ(text(row, 23, 27), "|    ") << row;
    EXPECT_NE(machine.screen().char_at(row, 28), ' ') << "the label stays";
  }
  EXPECT_EQ(text(22, 15, 23), "        |") << "the row below is untouched";
  EXPECT_TRUE(cursor_hidden());
}

TEST_F(FrontendTest, TextRecordsPaintTheirOwnCellsOnly) {
  // The banner's picture characters at row 5, three at each end.
  EXPECT_EQ(machine.screen().char_at(5, 24), GLYPH_TRIANGLE_LEFT);
  EXPECT_EQ(machine.screen().char_at(5, 26), GLYPH_EIGHTH_NOTES);
  EXPECT_EQ(machine.screen().char_at(5, 51), GLYPH_TRIANGLE_RIGHT);
  EXPECT_EQ(attr(5, 24), ATTR_NORMAL);
  // The strip spans columns 24 to 51; 23 and 52 are its outside neighbours and would show a record
  // painting too far.
  EXPECT_EQ(attr(5, 23), ATTR_BANNER) << "the blue panel around the strip";
  EXPECT_EQ(attr(5, 52), ATTR_BANNER);
  EXPECT_EQ(machine.screen().char_at(0, 11), GLYPH_DOUBLE_TOP_LEFT);
  EXPECT_EQ(attr(0, 11), ATTR_BANNER) << "frame characters keep the panel's attribute";
}

}  // namespace
