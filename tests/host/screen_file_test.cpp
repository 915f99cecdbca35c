// The final screen: the screen file's layout and the rows for standard
// output.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "host/screen_file.h"
#include "pc/bios.h"

namespace {

TEST(ScreenFileTest, TextLinesSeparatorAttributesAndCursor) {
  pc::TextScreen screen;
  screen.put(0, 0, 0xC9, 0x10);
  screen.put(0, 1, 0x0E, 0x87);
  screen.put(0, 2, 0x00, 0x07);
  screen.cursor_row = 26;
  screen.cursor_column = 79;
  std::istringstream in(host::screen_file_text(screen));
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line.substr(0, 7), "\u2554\u266B ") << "box corner, music glyph, 0x00 as a blank";
  for (int r = 1; r < 25; ++r) std::getline(in, line);
  EXPECT_EQ(line, std::string(80, ' '));
  std::getline(in, line);
  EXPECT_EQ(line, "--");
  std::getline(in, line);
  EXPECT_EQ(line.substr(0, 6), "108707");
  EXPECT_EQ(line.size(), 160u);
  for (int r = 1; r < 25; ++r) std::getline(in, line);
  std::getline(in, line);
  EXPECT_EQ(line, "cursor 26 79");
  EXPECT_FALSE(std::getline(in, line));
}

TEST(ScreenFileTest, StandardOutputGetsTheRowsWithTextTrimmed) {
  pc::TextScreen screen;
  const std::string farewell = "We will now be returning you to your regularly scheduled program.";
  for (std::size_t i = 0; i < farewell.size(); ++i) screen.put(0, static_cast<int>(i), static_cast<std::uint8_t>(farewell[i]), 7);
  screen.put(12, 25, 'X', 7);
  EXPECT_EQ(host::screen_rows_with_text(screen), farewell + "\n" + std::string(25, ' ') + "X\n");
}

}  // namespace
