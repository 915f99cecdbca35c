/*
 * Works out how each text cell of the PC looks in a terminal and which cells have to be drawn
 * again. ShownScreen::update() passes every cell through cell_look() and compares the result with
 * the look it kept from the last call, so changes in text, colour and blink phase are all found by
 * one comparison. The phase comes from the caller, and blink_shown() derives it from the time
 * alone.
 */
#include "host/terminal_cells.h"

namespace host {

namespace {
constexpr std::uint8_t BLINK_BIT = 0x80;
}  // namespace

bool blink_shown(std::int64_t now_ns) {
  if (now_ns < 0) now_ns = 0;
  return now_ns / BLINK_HALF_PERIOD_NS % 2 == 0;
}

std::int64_t next_blink_change_ns(std::int64_t now_ns) {
  if (now_ns < 0) return 0;
  // Strictly later than `now_ns`, even on a boundary: 300,000,000 gives (1 + 1) * 266,666,667 =
  // 533,333,334.
  return (now_ns / BLINK_HALF_PERIOD_NS + 1) * BLINK_HALF_PERIOD_NS;
}

CellLook cell_look(std::uint8_t character, std::uint8_t attribute, bool blink_phase_shown) {
  CellLook look;
  look.background = static_cast<std::uint8_t>(attribute >> 4 & 0x07);
  look.foreground = static_cast<std::uint8_t>(attribute & 0x0F);
  look.character = character == 0x00 ? std::uint8_t{0x20} : character;
  if ((attribute & BLINK_BIT) != 0 && !blink_phase_shown) {
    look.character = 0x20;
    // With equal colours, all hidden cells on one background compare equal, so text changing
    // beneath them causes no redraw.
    look.foreground = look.background;
  }
  return look;
}

int ansi_colour(int pc_colour) {
  // Swap the red and blue bits; the intensity bit stays where it is.
  const int c = pc_colour & 0x0F;
  // Brown, 6, becomes 2 | 1 = 3.
  return (c & 0x0A) | (c & 0x01) << 2 | (c & 0x04) >> 2;
}

std::string size_notice(int columns, int rows) {
  return "The terminal is " + std::to_string(columns) + " x " + std::to_string(rows) + "; make it at least " +
         std::to_string(pc::SCREEN_COLUMNS) + " x " + std::to_string(pc::SCREEN_ROWS) + ".";
}

std::vector<std::string> size_notice_lines(int columns, int rows) {
  std::vector<std::string> lines;
  if (columns <= 0 || rows <= 0) return lines;
  const auto width = static_cast<std::size_t>(columns);
  std::string line;
  const std::string text = size_notice(columns, rows);
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = text.find(' ', i);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(i, end - i);
    i = end + 1;
    while (!word.empty()) {
      if (!line.empty() && line.size() + 1 + word.size() > width) {
        lines.push_back(line);
        line.clear();
      }
      // The subtraction cannot wrap: a line still holding text here has room for the blank and the
      // whole word. Only a word starting a line is cut.
      const std::string piece = word.substr(0, width - (line.empty() ? 0 : line.size() + 1));
      line += (line.empty() ? "" : " ") + piece;
      word.erase(0, piece.size());
    }
  }
  if (!line.empty()) lines.push_back(line);
  if (lines.size() > static_cast<std::size_t>(rows)) lines.resize(static_cast<std::size_t>(rows));
  return lines;
}

std::vector<ShownScreen::Change> ShownScreen::update(const pc::TextScreen& screen, bool blink_phase_shown) {
  std::vector<Change> changes;
  blinking_ = false;
  for (int row = 0; row < pc::SCREEN_ROWS; ++row) {
    for (int column = 0; column < pc::SCREEN_COLUMNS; ++column) {
      const std::uint8_t attribute = screen.attr_at(row, column);
      // Taken from the attribute, since a hidden cell's look no longer tells that it blinks.
      if ((attribute & BLINK_BIT) != 0) blinking_ = true;
      const CellLook look = cell_look(screen.char_at(row, column), attribute, blink_phase_shown);
      CellLook& shown = shown_[static_cast<std::size_t>(row * pc::SCREEN_COLUMNS + column)];
      if (!valid_ || shown != look) {
        shown = look;
        changes.push_back({row, column, look});
      }
    }
  }
  valid_ = true;
  return changes;
}

}  // namespace host
