#pragma once
// The parts of the PC BIOS that the programs use: the 80 × 25 colour text
// screen of display page 0 with its cursor, the keyboard buffer, the tick
// count of the system clock, and the handlers installed at power-on.

#include <array>
#include <cstdint>

#include "pc/types.h"

namespace pc {

inline constexpr int SCREEN_ROWS = 25;
inline constexpr int SCREEN_COLUMNS = 80;
inline constexpr std::uint8_t ATTR_LIGHT_GREY = 0x07;

// Display page 0 of the text mode: a character and an attribute per cell.
struct TextScreen {
  std::array<std::uint8_t, SCREEN_ROWS * SCREEN_COLUMNS> chars{};
  std::array<std::uint8_t, SCREEN_ROWS * SCREEN_COLUMNS> attrs{};
  std::uint8_t cursor_row = 0;
  std::uint8_t cursor_column = 0;
  // Counts every change, so that a display can tell when to redraw.
  std::uint64_t version = 0;

  TextScreen();
  std::uint8_t char_at(int row, int column) const { return chars[static_cast<std::size_t>(row * SCREEN_COLUMNS + column)]; }
  std::uint8_t attr_at(int row, int column) const { return attrs[static_cast<std::size_t>(row * SCREEN_COLUMNS + column)]; }
  void put(int row, int column, std::uint8_t ch, std::uint8_t attr);
  void put_char(int row, int column, std::uint8_t ch);
  void scroll_up(int lines, std::uint8_t attr, int top, int left, int bottom, int right);
  void scroll_down(int lines, std::uint8_t attr, int top, int left, int bottom, int right);
  // Teletype output at the cursor: the controls bell, backspace, line feed
  // and carriage return act; other characters keep the cell's attribute.
  void teletype(std::uint8_t ch);
};

// The BIOS keyboard buffer: 16 words in a ring, of which 15 can hold keys.
class KeyBuffer {
 public:
  static constexpr std::size_t SLOTS = 16;
  static constexpr std::size_t CAPACITY = SLOTS - 1;

  // Adds a key word; false (and nothing added) when the buffer is full.
  bool push(std::uint16_t key);
  bool empty() const { return head_ == tail_; }
  std::size_t size() const { return (tail_ + SLOTS - head_) % SLOTS; }
  std::uint16_t front() const { return keys_[head_]; }
  std::uint16_t pop();

 private:
  std::array<std::uint16_t, SLOTS> keys_{};
  std::size_t head_ = 0;
  std::size_t tail_ = 0;
};

// The system clock handler installed at vector 0x08 at power-on: counts the
// BIOS tick count and acknowledges the interrupt.
void bios_clock_isr();
// The handler at every other hardware vector at power-on: acknowledges.
void bios_default_irq_isr();

}  // namespace pc
