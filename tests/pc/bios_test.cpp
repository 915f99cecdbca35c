// The BIOS screen and keyboard services and the console operations.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"

namespace {

// Drives the BIOS, DOS and console calls against a simulated PC and checks what they leave behind
// in its screen cells, cursor, key buffer and clock. The calls take no machine argument; they
// reach the one that the fixture attaches, and the tests read the outcome back through that
// machine and its screen. Each test runs on a fresh fixture, so it starts with a blank screen in
// attribute 0x07, an empty key buffer and a clock that has not reached its first timer edge. Tests
// that must tell moved cells from untouched ones paint the screen first. Cost and redraw checks
// compare the clock or the screen version before and after a call.
class BiosTest : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse, so the machine must stay first: the
  // attachment and the screen reference both depend on it.
  pc::Machine machine;
  pc::AttachScope attached{machine};
  pc::TextScreen& screen = machine.screen();

  // Both ends are included: row_text(24, 0, 1) gives two characters. Attributes are not looked at.
  std::string row_text(int row, int from, int to) {
    std::string s;
    for (int c = from; c <= to; ++c) s += static_cast<char>(screen.char_at(row, c));
    return s;
  }

  // Every cell tells where it was painted: its character the row ('a' for
  // row 0), its attribute the column.
  void paint_rows() {
    // The 25 rows become 'a' to 'y', so the 'Q' and 'z' that the scrolling test writes cannot be
    // taken for painted cells. The columns, 0 to 79, fit in the attribute byte.
    for (int r = 0; r < pc::SCREEN_ROWS; ++r) {
      for (int c = 0; c < pc::SCREEN_COLUMNS; ++c) {
        screen.put(r, c, static_cast<std::uint8_t>('a' + r), static_cast<std::uint8_t>(c));
      }
    }
  }
};

TEST_F(BiosTest, WriteWithAttributeThenTeletypePaintsACellAndMovesOn) {
  pc::bios_set_cursor(3, 10);
  pc::bios_write_char_attr(' ', 0x87, 1);
  // The cursor comes back packed, row in the high byte and column in the low one: row 3, column 10
  // is 0x030A.
  EXPECT_EQ(pc::bios_get_cursor(), 0x030A) << "09h does not move the cursor";
  pc::bios_teletype(0x0E);
  EXPECT_EQ(screen.char_at(3, 10), 0x0E) << "a picture character, not a control";
  EXPECT_EQ(screen.attr_at(3, 10), 0x87) << "teletype keeps the attribute";
  EXPECT_EQ(pc::bios_get_cursor(), 0x030B);
}

TEST_F(BiosTest, TeletypeControlsAndScrolling) {
  pc::bios_set_cursor(24, 0);
  // The backspace only moves the cursor from column 1 back to 0, so 'B' lands on top of 'A'. The
  // bell adds no character, which leaves column 1 blank and the row reading "B ".
  pc::bios_teletype('A');
  pc::bios_teletype(0x08);
  pc::bios_teletype('B');
  pc::bios_teletype(0x07);
  EXPECT_EQ(row_text(24, 0, 1), "B ");
  pc::bios_teletype('\r');
  pc::bios_teletype('\n');
  EXPECT_EQ(row_text(23, 0, 0), "B") << "a line feed on the last row scrolls";
  EXPECT_EQ(pc::bios_get_cursor(), 24 << 8);
}

TEST_F(BiosTest, TeletypeMovesTheCursorForEachControl) {
  struct Case {
    const char* what;
    std::uint8_t row, column, character;
    std::uint8_t to_row, to_column;
  };
  const Case cases[] = {
      {"bell", 5, 10, 0x07, 5, 10},
      {"backspace", 5, 10, 0x08, 5, 9},
      {"backspace at column 0", 5, 0, 0x08, 5, 0},
      {"carriage return", 5, 10, 0x0D, 5, 0},
      {"line feed", 5, 10, 0x0A, 6, 10},
      {"character", 5, 10, 'x', 5, 11},
      {"character in the last column", 5, 79, 'x', 6, 0},
  };
  for (const auto& [what, row, column, character, to_row, to_column] : cases) {
    SCOPED_TRACE(what);
    // Painted anew for each case, because the printable ones overwrite a cell that later cases
    // expect in its original state.
    paint_rows();
    pc::bios_set_cursor(row, column);
    pc::bios_teletype(character);
    EXPECT_EQ(pc::bios_get_cursor(), to_row << 8 | to_column);
    // This simple split holds for the characters in the table only. Teletype also draws some codes
    // below 0x20, such as the 0x0E of the first test.
    const bool printable = character >= 0x20;
    EXPECT_EQ(screen.char_at(row, column), printable ? character : 'a' + row) << "controls leave the cells alone";
    EXPECT_EQ(screen.attr_at(row, column), column) << "teletype keeps the attribute";
  }
  const std::uint64_t version = screen.version;
  pc::bios_teletype(0x07);
  EXPECT_EQ(screen.version, version) << "a bell changes nothing that a display would redraw";
}

TEST_F(BiosTest, TeletypeOffTheBottomScrollsAndTheNewLineTakesTheCursorCellsAttribute) {
  // The line feed on the last row and the wrap from its last cell both
  // scroll; the new bottom line is blank in the attribute of the cell the
  // cursor goes to.
  struct Case {
    const char* what;
    std::uint8_t column, character;
    std::uint8_t attribute;
    std::uint8_t to_column;
  };
  // The line feed stays in column 10, whose cell is given 0x3C below, so the new line is filled
  // with 0x3C. The 'z' wraps to column 0, where paint_rows left attribute 0, so that line is
  // filled with 0x00.
  const Case cases[] = {
      {"line feed", 10, 0x0A, 0x3C, 10},
      {"character in the last column", 79, 'z', 0x00, 0},
  };
  for (const auto& [what, column, character, attribute, to_column] : cases) {
    SCOPED_TRACE(what);
    paint_rows();
    screen.put(24, 10, 'Q', 0x3C);
    pc::bios_set_cursor(24, column);
    pc::bios_teletype(character);
    EXPECT_EQ(pc::bios_get_cursor(), 24 << 8 | to_column);
    EXPECT_EQ(screen.char_at(23, 10), 'Q') << "one line up";
    EXPECT_EQ(screen.attr_at(23, 10), 0x3C);
    // Row 22 now shows what was row 23, so the screen moved by exactly one line.
    EXPECT_EQ(screen.char_at(22, 0), 'a' + 23);
    EXPECT_EQ(row_text(24, 0, 79), std::string(80, ' '));
    for (int c = 0; c < pc::SCREEN_COLUMNS; ++c) ASSERT_EQ(screen.attr_at(24, c), attribute) << "column " << c;
    if (character == 'z') {
      EXPECT_EQ(screen.char_at(23, 79), 'z') << "written before the scroll";
    }
  }
}

TEST_F(BiosTest, WriteWithAttributeRunsOnOverTheRowEndButNotOffTheScreen) {
  pc::bios_set_cursor(3, 78);
  // Five characters from column 78 put two on row 3 and the other three in columns 0 to 2 of row
  // 4.
  pc::bios_write_char_attr('#', 0x1E, 5);
  EXPECT_EQ(row_text(3, 77, 79), " ##");
  EXPECT_EQ(row_text(4, 0, 3), "### ");
  EXPECT_EQ(screen.attr_at(4, 2), 0x1E);
  EXPECT_EQ(screen.attr_at(4, 3), 0x07);
  EXPECT_EQ(pc::bios_get_cursor(), 3 << 8 | 78) << "the cursor stays";
  pc::bios_set_cursor(24, 79);
  // Only the first of the three fits, as the cursor is on the last cell; the other two are
  // dropped.
  pc::bios_write_char_attr('%', 0x2A, 3);
  EXPECT_EQ(screen.char_at(24, 79), '%');
  EXPECT_EQ(screen.char_at(0, 0), ' ') << "nothing wraps round to the top or scrolls";
  EXPECT_EQ(screen.attr_at(0, 0), 0x07);
  EXPECT_EQ(screen.char_at(23, 79), ' ');
  EXPECT_EQ(pc::bios_get_cursor(), 24 << 8 | 79);
  // Counted on as a running cell number, row 5, column 80 would be 5 × 80 + 80 = 480, which is row
  // 6, column 0. That is why this cell is the one checked.
  pc::bios_set_cursor(5, 80);  // off the right edge
  pc::bios_write_char_attr('&', 0x2A, 1);
  EXPECT_EQ(screen.char_at(6, 0), ' ') << "a cursor off the screen writes nowhere";
}

TEST_F(BiosTest, EveryVisibleChangeCountsInTheScreenVersion) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas can capture nothing and have to work through the
    // free functions on the attached machine.
    void (*call)();
  };
  const Case cases[] = {
      {"write with attribute", [] { pc::bios_write_char_attr('x', 0x1F, 1); }},
      {"teletype character", [] { pc::bios_teletype('x'); }},
      {"teletype carriage return", [] { pc::bios_teletype('\r'); }},
      {"teletype line feed", [] { pc::bios_teletype('\n'); }},
      {"DOS character", [] { pc::dos_write_char('x'); }},
      {"cursor", [] { pc::bios_set_cursor(7, 7); }},
      {"scroll up", [] { pc::bios_scroll_up(1, 0x07, 0, 0, 24, 79); }},
      {"scroll down", [] { pc::bios_scroll_down(1, 0x07, 0, 0, 24, 79); }},
      {"clear", [] { pc::con_clear_screen(); }},
  };
  for (const auto& [what, call] : cases) {
    SCOPED_TRACE(what);
    // Set before the version is read, so that this move is not counted. Starting away from column
    // 0 and from (7, 7) makes the carriage return and the cursor case real changes.
    pc::bios_set_cursor(3, 3);
    const std::uint64_t version = screen.version;
    call();
    EXPECT_GT(screen.version, version);
  }
}

TEST_F(BiosTest, ServicesCostTheirModelledTime) {
  // The key must be there for the peek and the read: a peek at an empty buffer lets the clock run
  // on to the next interrupt, far beyond the cost of a call. The peek stands before the read in
  // the table because the read takes the only key.
  machine.keyboard().push(0x1C0D);
  // With interrupts off, no handler can run inside a measured call and add its own time.
  pc::disable_interrupts();
  const pc::Ticks bios = machine.costs().bios_call;
  const pc::Ticks dos = machine.costs().dos_call;
  struct Case {
    const char* what;
    void (*call)();
    pc::Ticks cost;
  };
  // The cost is per call, not per character: writing three cells costs one BIOS call. The console
  // line goes out through DOS one character at a time, so "ab" with its CR and LF costs four DOS
  // calls.
  const Case cases[] = {
      {"set cursor", [] { pc::bios_set_cursor(1, 1); }, bios},
      {"get cursor", [] { pc::bios_get_cursor(); }, bios},
      {"write with attribute", [] { pc::bios_write_char_attr('x', 0x1F, 3); }, bios},
      {"teletype", [] { pc::bios_teletype('x'); }, bios},
      {"scroll up", [] { pc::bios_scroll_up(1, 0x07, 0, 0, 24, 79); }, bios},
      {"scroll down", [] { pc::bios_scroll_down(1, 0x07, 0, 0, 24, 79); }, bios},
      {"key peek", [] { pc::bios_key_peek(); }, bios},
      {"key read", [] { pc::bios_key_read(); }, bios},
      {"DOS character", [] { pc::dos_write_char('x'); }, dos},
      {"clear screen", [] { pc::con_clear_screen(); }, bios},
      {"text position", [] { pc::con_set_text_position(2, 2); }, bios},
      {"line of two characters", [] { pc::con_write_line("ab"); }, 4 * dos},
  };
  for (const auto& [what, call, cost] : cases) {
    SCOPED_TRACE(what);
    const pc::Ticks before = machine.now();
    call();
    EXPECT_EQ(machine.now() - before, cost);
  }
}

TEST_F(BiosTest, ScrollWindowsMoveOnlyTheirRectangle) {
  // Each case scrolls a freshly painted screen and looks at cells inside,
  // at the edges of and next to the window: (row, column) showing the
  // character of `from_row` ('a' + row), or a blank (from_row -1) in the fill
  // attribute 0x5A. The attribute otherwise stays the column's.
  struct Cell {
    int row, column, from_row;
  };
  struct Case {
    const char* what;
    bool up;
    std::uint8_t lines, top, left, bottom, right;
    std::vector<Cell> cells;
  };
  // Window edges are inclusive: rows 5 to 9 are five lines high, so scrolling by 5 leaves nothing
  // of the old content, just as 0 does. The clipped cases ask for rows 20 to 40 and columns 70 to
  // 200 and get rows 20 to 24 and columns 70 to 79; up by 1, row 23 then shows row 24 and row 24
  // is blank.
  const std::vector<Case> cases = {
      {"up 2", true, 2, 5, 10, 9, 20,
       {{5, 10, 7}, {7, 20, 9}, {8, 10, -1}, {9, 20, -1}, {4, 10, 4}, {10, 10, 10}, {5, 9, 5}, {5, 21, 5}}},
      {"down 2", false, 2, 5, 10, 9, 20,
       {{7, 10, 5}, {9, 20, 7}, {5, 10, -1}, {6, 20, -1}, {4, 10, 4}, {10, 10, 10}, {9, 9, 9}, {9, 21, 9}}},
      {"up 0 clears", true, 0, 5, 10, 9, 20, {{5, 10, -1}, {9, 20, -1}, {10, 10, 10}, {5, 21, 5}}},
      {"down 0 clears", false, 0, 5, 10, 9, 20, {{5, 10, -1}, {9, 20, -1}, {4, 10, 4}, {9, 9, 9}}},
      {"up by the height clears", true, 5, 5, 10, 9, 20, {{5, 10, -1}, {9, 20, -1}}},
      {"down by the height clears", false, 5, 5, 10, 9, 20, {{5, 10, -1}, {9, 20, -1}}},
      {"up, clipped to the screen", true, 1, 20, 70, 40, 200, {{20, 70, 21}, {23, 79, 24}, {24, 79, -1}, {24, 69, 24}}},
      {"down, clipped to the screen", false, 1, 20, 70, 40, 200, {{24, 79, 23}, {21, 70, 20}, {20, 79, -1}, {24, 69, 24}}},
      {"up, one row", true, 1, 3, 0, 3, 79, {{3, 0, -1}, {3, 79, -1}, {2, 0, 2}, {4, 79, 4}}},
      {"down, one column", false, 1, 0, 40, 24, 40, {{0, 40, -1}, {24, 40, 23}, {24, 41, 24}, {24, 39, 24}}},
      {"up, window outside the screen", true, 1, 30, 0, 40, 79, {{24, 0, 24}, {0, 0, 0}}},
  };
  for (const auto& [what, up, lines, top, left, bottom, right, cells] : cases) {
    SCOPED_TRACE(what);
    paint_rows();
    if (up) {
      pc::bios_scroll_up(lines, 0x5A, top, left, bottom, right);
    } else {
      pc::bios_scroll_down(lines, 0x5A, top, left, bottom, right);
    }
    for (const auto& [row, column, from_row] : cells) {
      SCOPED_TRACE(testing::Message() << "row " << row << ", column " << column);
      EXPECT_EQ(screen.char_at(row, column), from_row < 0 ? ' ' : 'a' + from_row);
      // 0x5A is 90, above the last column number 79, so the fill cannot be confused with a painted
      // attribute.
      EXPECT_EQ(screen.attr_at(row, column), from_row < 0 ? 0x5A : column);
    }
  }
}

// A character or a carriage return written while the cursor is hidden on
// row 25 scrolls nothing: the screen scrolls only when a line feed or a
// wrap leaves row 24.
TEST_F(BiosTest, TeletypeWithTheCursorHiddenOnRow25DoesNotScroll) {
  const std::uint8_t characters[] = {'x', '\r'};
  for (std::uint8_t character : characters) {
    SCOPED_TRACE(testing::Message() << "character 0x" << std::hex << int{character});
    // With row 0 painted 'a' and row 1 'b', even a single scroll would show in the top left cell.
    paint_rows();
    pc::bios_set_cursor(25, 0);
    pc::bios_teletype(character);
    EXPECT_EQ(screen.char_at(0, 0), 'a') << "the top line is still there";
    // Only the row is compared, since the column may differ between the two characters.
    EXPECT_EQ(pc::bios_get_cursor() >> 8, 25);
  }
}

TEST_F(BiosTest, ClearWindowFillsOnlyTheRectangle) {
  // A count of 0 clears the whole window. The cells are blank beforehand, so the attribute is what
  // shows where the fill reached.
  pc::bios_scroll_up(0, 0x10, 0, 11, 8, 66);
  EXPECT_EQ(screen.attr_at(0, 11), 0x10);
  EXPECT_EQ(screen.attr_at(8, 66), 0x10);
  EXPECT_EQ(screen.attr_at(0, 10), 0x07);
  EXPECT_EQ(screen.attr_at(9, 11), 0x07);
  pc::bios_set_cursor(2, 0);
  pc::con_write_line("ab");
  pc::bios_scroll_down(1, 0x07, 0, 0, 24, 79);
  EXPECT_EQ(row_text(3, 0, 1), "ab");
}

TEST_F(BiosTest, ConsoleLineOutputAndTextPositionCountFromOne) {
  pc::con_clear_screen();
  EXPECT_EQ(pc::bios_get_cursor(), 0);
  // Row 13, column 26 counted from one is row 12, column 25 for the BIOS calls and the screen.
  pc::con_set_text_position(13, 26);
  pc::con_write_line(">>");
  EXPECT_EQ(row_text(12, 25, 26), ">>");
  EXPECT_EQ(pc::bios_get_cursor(), 13 << 8) << "CR LF after the text";
  pc::con_clear_screen();
  pc::con_write_line("farewell\n");
  EXPECT_EQ(row_text(0, 0, 7), "farewell");
  EXPECT_EQ(pc::bios_get_cursor(), 2 << 8) << "the text's own line end, then one more";
}

TEST_F(BiosTest, ClearScreenBlanksEveryCellInLightGreyAndHomesTheCursor) {
  paint_rows();
  // Moved off the origin first, so that the 0 read back below proves the clear brought the cursor
  // home.
  pc::bios_set_cursor(5, 7);
  pc::con_clear_screen();
  EXPECT_EQ(pc::bios_get_cursor(), 0);
  for (int r = 0; r < pc::SCREEN_ROWS; ++r) {
    for (int c = 0; c < pc::SCREEN_COLUMNS; ++c) {
      ASSERT_EQ(screen.char_at(r, c), ' ') << "row " << r << ", column " << c;
      ASSERT_EQ(screen.attr_at(r, c), 0x07) << "row " << r << ", column " << c;
    }
  }
}

TEST_F(BiosTest, LineEndInsideALineStartsTheNextAtColumnZero) {
  // The text starts at row 3, column 10 counted from zero. A line end that only moved down would
  // put "cd" at column 12 of row 4 instead of column 0.
  pc::con_set_text_position(4, 11);
  pc::con_write_line("ab\ncd");
  EXPECT_EQ(row_text(3, 10, 11), "ab");
  EXPECT_EQ(row_text(4, 0, 1), "cd");
  EXPECT_EQ(pc::bios_get_cursor(), 5 << 8);
}

TEST_F(BiosTest, KeyBufferHoldsFifteenKeysAndReportsZeroAsFfff) {
  for (std::uint16_t k = 1; k <= 15; ++k) EXPECT_TRUE(machine.keyboard().push(k));
  EXPECT_FALSE(machine.keyboard().push(16)) << "the sixteenth slot stays free";
  EXPECT_EQ(pc::bios_key_peek(), 1);
  EXPECT_EQ(pc::bios_key_peek(), 1) << "peeking leaves the key";
  // Reading all fifteen back in order also shows that the refused sixteenth key overwrote nothing.
  for (std::uint16_t k = 1; k <= 15; ++k) EXPECT_EQ(pc::bios_key_read(), k);
  EXPECT_TRUE(machine.keyboard().push(0)) << "the ring wraps round";
  // A peek returns 0 when no key is waiting, so a key whose code is 0 has to be reported as
  // another value.
  EXPECT_EQ(pc::bios_key_peek(), 0xFFFF);
  EXPECT_EQ(pc::bios_key_read(), 0xFFFF);
}

TEST_F(BiosTest, EmptyKeyPollLetsTimePassToTheNextInterrupt) {
  EXPECT_EQ(pc::bios_key_peek(), 0);
  EXPECT_EQ(machine.empty_key_polls(), 1u);
  // The timer's divisor here is the full 65,536 clocks, so the first edge comes no earlier than
  // that, and a single poll has already taken the clock there.
  EXPECT_GE(machine.now(), 65536u) << "nothing can change before the next timer edge";
  pc::bios_key_peek();
  // Two polls have given exactly one timer tick: the BIOS handler has run once.
  EXPECT_EQ(machine.bios_tick_count(), 1u);
}

}  // namespace
