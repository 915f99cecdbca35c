/*
 * Models the text screen, the keyboard ring and the power-on interrupt handlers. Drawing goes
 * through put and put_char, which ignore cells off the screen and count each change in version.
 * The scrolls move cells with put; teletype writes with put_char at the cursor and scrolls when a
 * line runs off the bottom. The key ring shares no state with the screen.
 */
#include "pc/bios.h"

#include <algorithm>

#include "pc/machine.h"
#include "pc/pc.h"
#include "pc/pic.h"

namespace pc {

TextScreen::TextScreen() {
  chars.fill(0x20);
  attrs.fill(ATTR_LIGHT_GREY);
}

void TextScreen::put(int row, int column, std::uint8_t ch, std::uint8_t attr) {
  if (row < 0 || row >= SCREEN_ROWS || column < 0 || column >= SCREEN_COLUMNS) return;
  const auto i = static_cast<std::size_t>(row * SCREEN_COLUMNS + column);
  chars[i] = ch;
  attrs[i] = attr;
  ++version;
}

void TextScreen::put_char(int row, int column, std::uint8_t ch) {
  if (row < 0 || row >= SCREEN_ROWS || column < 0 || column >= SCREEN_COLUMNS) return;
  chars[static_cast<std::size_t>(row * SCREEN_COLUMNS + column)] = ch;
  ++version;
}

namespace {
struct Window {
  int top, left, bottom, right;
  bool valid() const { return top <= bottom && left <= right; }
};

Window clip(int top, int left, int bottom, int right) {
  // Only the far edges are clipped. A window wholly below the screen, such as rows 30 to 40, ends
  // up with bottom 24 and so fails valid().
  return {top, left, std::min(bottom, SCREEN_ROWS - 1), std::min(right, SCREEN_COLUMNS - 1)};
}
}  // namespace

void TextScreen::scroll_up(int lines, std::uint8_t attr, int top, int left, int bottom, int right) {
  const Window w = clip(top, left, bottom, right);
  if (!w.valid()) return;
  const int height = w.bottom - w.top + 1;
  // From here lines is between 1 and height; at height no row has a source left, so the whole
  // window is blanked.
  if (lines <= 0 || lines >= height) lines = height;
  // Top row first: scrolling by 2, row 0 copies row 2 before row 2 is itself overwritten.
  for (int r = w.top; r <= w.bottom; ++r) {
    for (int c = w.left; c <= w.right; ++c) {
      const int from = r + lines;
      if (from <= w.bottom) {
        put(r, c, char_at(from, c), attr_at(from, c));
      } else {
        put(r, c, 0x20, attr);
      }
    }
  }
}

void TextScreen::scroll_down(int lines, std::uint8_t attr, int top, int left, int bottom, int right) {
  const Window w = clip(top, left, bottom, right);
  if (!w.valid()) return;
  const int height = w.bottom - w.top + 1;
  if (lines <= 0 || lines >= height) lines = height;
  // Bottom row first, since here the source rows lie above their targets.
  for (int r = w.bottom; r >= w.top; --r) {
    for (int c = w.left; c <= w.right; ++c) {
      const int from = r - lines;
      if (from >= w.top) {
        put(r, c, char_at(from, c), attr_at(from, c));
      } else {
        put(r, c, 0x20, attr);
      }
    }
  }
}

void TextScreen::teletype(std::uint8_t ch) {
  int row = cursor_row;
  int column = cursor_column;
  switch (ch) {
    case 0x07:  // bell: nothing to see
      return;
    case 0x08:
      // Moves back without erasing, and stops at column 0.
      if (column > 0) --column;
      break;
    case 0x0A:
      ++row;
      break;
    case 0x0D:
      column = 0;
      break;
    default:
      put_char(row, column, ch);
      if (++column >= SCREEN_COLUMNS) {
        column = 0;
        ++row;
      }
      break;
  }
  if (row == SCREEN_ROWS && cursor_row < SCREEN_ROWS) {
    // Off the bottom (a line feed or a wrap on the last row): the screen
    // scrolls, the new line takes the attribute of the cell the cursor
    // stood on. A cursor already below the screen, where the programs hide
    // it, scrolls nothing.
    const int keep = std::clamp(column, 0, SCREEN_COLUMNS - 1);
    scroll_up(1, attr_at(SCREEN_ROWS - 1, keep), 0, 0, SCREEN_ROWS - 1, SCREEN_COLUMNS - 1);
    row = SCREEN_ROWS - 1;
  }
  cursor_row = static_cast<std::uint8_t>(row);
  cursor_column = static_cast<std::uint8_t>(column);
  ++version;
}

bool KeyBuffer::push(std::uint16_t key) {
  const std::size_t next = (tail_ + 1) % SLOTS;
  // One slot stays unused, because equal indexes already mean empty. With head_ 0 and tail_ 15,
  // next is 0 and the key is refused.
  if (next == head_) return false;
  keys_[tail_] = key;
  tail_ = next;
  return true;
}

std::uint16_t KeyBuffer::pop() {
  // Does not test for an empty ring: popping one would move head_ past tail_ and make size() 15,
  // so check empty() first.
  const std::uint16_t key = keys_[head_];
  head_ = (head_ + 1) % SLOTS;
  return key;
}

void bios_clock_isr() {
  current_machine().count_bios_tick();
  // Until this acknowledgement the interrupt controller holds back further timer interrupts.
  out_port(PIC_COMMAND_PORT, PIC_EOI);
}

void bios_default_irq_isr() { out_port(PIC_COMMAND_PORT, PIC_EOI); }

}  // namespace pc
