// The final screen: the screen file's layout and the rows for standard
// output.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "host/screen_file.h"
#include "pc/bios.h"

namespace {

// The text is read back in file order: 25 text lines, the "--" line, 25 attribute lines, then the
// cursor line. Each getline leaves its result in the one `line`, so the reads and checks can't be
// reordered.
TEST(ScreenFileTest, TextLinesSeparatorAttributesAndCursor) {
  pc::TextScreen screen;
  screen.put(0, 0, 0xC9, 0x10);
  screen.put(0, 1, 0x0E, 0x87);
  screen.put(0, 2, 0x00, 0x07);
  // The screen has rows 0 to 24, so row 26 lies below it. The cursor line reports the position as
  // stored, without clamping it.
  screen.cursor_row = 26;
  screen.cursor_column = 79;
  std::istringstream in(host::screen_file_text(screen));
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line.substr(0, 7), "\u2554\u266B ") << "box corner, music glyph, 0x00 as a blank";
  // Row 0 has already been read, so 24 more reads leave the last row, row 24, in `line`. Nothing
  // was put there, and its 80 blanks are kept.
  for (int r = 1; r < 25; ++r) std::getline(in, line);
  EXPECT_EQ(line, std::string(80, ' '));
  std::getline(in, line);
  EXPECT_EQ(line, "--");
  std::getline(in, line);
  // Each cell gives two hex digits, so the attributes 0x10, 0x87 and 0x07 make "108707" and a row
  // of 80 cells is 160 characters long.
  EXPECT_EQ(line.substr(0, 6), "108707");
  EXPECT_EQ(line.size(), 160u);
  for (int r = 1; r < 25; ++r) std::getline(in, line);
  std::getline(in, line);
  EXPECT_EQ(line, "cursor 26 79");
  EXPECT_FALSE(std::getline(in, line));
}

// Puts values in the first and last columns and in the last row, where a slip in the row or column
// arithmetic would show.
TEST(ScreenFileTest, EveryCellsAttributeInLowercaseHexInItsPlace) {
  pc::TextScreen screen;
  screen.put(4, 0, 'A', 0xAB);
  screen.put(4, 79, 'z', 0xCF);
  screen.put(24, 40, 0xCD, 0x1E);
  std::vector<std::string> lines;
  std::istringstream in(host::screen_file_text(screen));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 25u + 1u + 25u + 1u);
  std::string grey;
  // 0x07 is the attribute of a cell nothing was put into, so an untouched row reads "07" 80 times.
  for (int c = 0; c < pc::SCREEN_COLUMNS; ++c) grey += "07";
  for (int r = 0; r < pc::SCREEN_ROWS; ++r) {
    std::string expected = grey;
    // Column c starts at character 2 * c. In row 4 the 78 cells between the two changed ones take
    // 156 digits. In row 24, column 40 starts at 80 and the rest resumes at 82.
    if (r == 4) expected = "ab" + grey.substr(2, 156) + "cf";
    if (r == 24) expected = grey.substr(0, 80) + "1e" + grey.substr(82);
    EXPECT_EQ(lines[26 + static_cast<std::size_t>(r)], expected) << "row " << r;
  }
  EXPECT_EQ(lines[4], "A" + std::string(78, ' ') + "z");
  // The double line is one character on the screen but several bytes in UTF-8, so the row is
  // compared as a whole string, not by its length.
  EXPECT_EQ(lines[24], std::string(40, ' ') + "\u2550" + std::string(39, ' '));
  EXPECT_EQ(lines[25], "--");
  EXPECT_EQ(lines[51], "cursor 0 0");
}

// Rows without text give no line at all, not an empty one: row 0 is followed directly by row 12.
// Blanks before the X are kept, since only the end of a row is trimmed.
TEST(ScreenFileTest, StandardOutputGetsTheRowsWithTextTrimmed) {
  pc::TextScreen screen;
  const std::string farewell = "We will now be returning you to your regularly scheduled program.";
  for (std::size_t i = 0; i < farewell.size(); ++i) screen.put(0, static_cast<int>(i), static_cast<std::uint8_t>(farewell[i]), 7);
  screen.put(12, 25, 'X', 7);
  EXPECT_EQ(host::screen_rows_with_text(screen), farewell + "\n" + std::string(25, ' ') + "X\n");
}

// Inside a row a 0x00 cell must still take up its column, or the text after it would shift left.
TEST(ScreenFileTest, StandardOutputPrintsZeroCellsAsBlanksAndTrimsThemAtTheRowsEnd) {
  // The length comes from the string, not from a terminator, so a 0x00 inside `text` is put on the
  // screen like any other character. Callers therefore pass the length explicitly.
  const auto put_text = [](pc::TextScreen& screen, int row, int column, const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      screen.put(row, column + static_cast<int>(i), static_cast<std::uint8_t>(text[i]), 7);
    }
  };
  const auto fill_row = [](pc::TextScreen& screen, int row, int from, std::uint8_t ch) {
    for (int c = from; c < pc::SCREEN_COLUMNS; ++c) screen.put(row, c, ch, 7);
  };
  pc::TextScreen screen;
  // A 0x00 between words, and 0x00 to the end of the row.
  put_text(screen, 1, 0, std::string("Press\0F1", 8));
  fill_row(screen, 1, 8, 0x00);
  // 0x00 and blanks mixed at the end.
  put_text(screen, 3, 2, std::string("ab\0\0cd \0 \0", 10));
  // A row of nothing but 0x00 holds no text.
  fill_row(screen, 5, 0, 0x00);
  // 0x00 in the first and the last column, text between.
  screen.put(7, 0, 0x00, 7);
  // The 0x00 in column 0 comes out as the blank before this x, while the one put in column 79 is
  // trimmed away.
  put_text(screen, 7, 1, "x");
  screen.put(7, pc::SCREEN_COLUMNS - 1, 0x00, 7);
  // Text in the last column after 0x00 cells: nothing is trimmed.
  fill_row(screen, 9, 0, 0x00);
  screen.put(9, pc::SCREEN_COLUMNS - 1, 'z', 7);
  // Row 5 holds only 0x00 and is missing here. Row 9 keeps 79 blanks because its last column holds
  // text.
  EXPECT_EQ(host::screen_rows_with_text(screen),
            "Press F1\n  ab  cd\n x\n" + std::string(pc::SCREEN_COLUMNS - 1, ' ') + "z\n");
}

}  // namespace
