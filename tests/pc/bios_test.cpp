// The BIOS screen and keyboard services and the console operations.

#include <gtest/gtest.h>

#include <string>

#include "pc/machine.h"
#include "pc/pc.h"

namespace {

class BiosTest : public ::testing::Test {
 protected:
  pc::Machine machine;
  pc::AttachScope attached{machine};
  pc::TextScreen& screen = machine.screen();

  std::string row_text(int row, int from, int to) {
    std::string s;
    for (int c = from; c <= to; ++c) s += static_cast<char>(screen.char_at(row, c));
    return s;
  }
};

TEST_F(BiosTest, WriteWithAttributeThenTeletypePaintsACellAndMovesOn) {
  pc::bios_set_cursor(3, 10);
  pc::bios_write_char_attr(' ', 0x87, 1);
  EXPECT_EQ(pc::bios_get_cursor(), 0x030A) << "09h does not move the cursor";
  pc::bios_teletype(0x0E);
  EXPECT_EQ(screen.char_at(3, 10), 0x0E) << "a picture character, not a control";
  EXPECT_EQ(screen.attr_at(3, 10), 0x87) << "teletype keeps the attribute";
  EXPECT_EQ(pc::bios_get_cursor(), 0x030B);
}

TEST_F(BiosTest, TeletypeControlsAndScrolling) {
  pc::bios_set_cursor(24, 0);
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

TEST_F(BiosTest, ClearWindowFillsOnlyTheRectangle) {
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
  pc::con_set_text_position(13, 26);
  pc::con_write_line(">>");
  EXPECT_EQ(row_text(12, 25, 26), ">>");
  EXPECT_EQ(pc::bios_get_cursor(), 13 << 8) << "CR LF after the text";
  pc::con_clear_screen();
  pc::con_write_line("farewell\n");
  EXPECT_EQ(row_text(0, 0, 7), "farewell");
  EXPECT_EQ(pc::bios_get_cursor(), 2 << 8) << "the text's own line end, then one more";
}

TEST_F(BiosTest, KeyBufferHoldsFifteenKeysAndReportsZeroAsFfff) {
  for (std::uint16_t k = 1; k <= 15; ++k) EXPECT_TRUE(machine.keyboard().push(k));
  EXPECT_FALSE(machine.keyboard().push(16)) << "the sixteenth slot stays free";
  EXPECT_EQ(pc::bios_key_peek(), 1);
  EXPECT_EQ(pc::bios_key_peek(), 1) << "peeking leaves the key";
  for (std::uint16_t k = 1; k <= 15; ++k) EXPECT_EQ(pc::bios_key_read(), k);
  machine.keyboard().push(0);
  EXPECT_EQ(pc::bios_key_peek(), 0xFFFF);
  EXPECT_EQ(pc::bios_key_read(), 0xFFFF);
}

TEST_F(BiosTest, EmptyKeyPollLetsTimePassToTheNextInterrupt) {
  EXPECT_EQ(pc::bios_key_peek(), 0);
  EXPECT_EQ(machine.empty_key_polls(), 1u);
  EXPECT_GE(machine.now(), 65536u) << "nothing can change before the next timer edge";
  pc::bios_key_peek();
  EXPECT_EQ(machine.bios_tick_count(), 1u);
}

}  // namespace
