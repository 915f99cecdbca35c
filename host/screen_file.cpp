/*
 * Renders the PC's text screen as UTF-8 text in two forms. The full dump keeps each cell,
 * attribute and the cursor, while the short form drops blank rows.
 */
#include "host/screen_file.h"

#include <cstdio>

#include "host/cp437.h"

namespace host {

namespace {
// Code 0x00 counts as blank too, so cells never written are trimmed like spaces.
bool is_blank(std::uint8_t c) { return c == 0x00 || c == 0x20; }

// The row's characters in UTF-8, up to `columns` cells.
std::string row_text(const pc::TextScreen& screen, int row, int columns) {
  std::string out;
  for (int c = 0; c < columns; ++c) out += cp437_to_utf8(screen.char_at(row, c));
  return out;
}
}  // namespace

std::string screen_file_text(const pc::TextScreen& screen) {
  std::string out;
  for (int r = 0; r < pc::SCREEN_ROWS; ++r) out += row_text(screen, r, pc::SCREEN_COLUMNS) + "\n";
  out += "--\n";
  for (int r = 0; r < pc::SCREEN_ROWS; ++r) {
    // Two hex digits and the terminating zero that snprintf writes.
    char hex[3];
    for (int c = 0; c < pc::SCREEN_COLUMNS; ++c) {
      std::snprintf(hex, sizeof hex, "%02x", screen.attr_at(r, c));
      out += hex;
    }
    out += "\n";
  }
  out += "cursor " + std::to_string(screen.cursor_row) + " " + std::to_string(screen.cursor_column) + "\n";
  return out;
}

std::string screen_rows_with_text(const pc::TextScreen& screen) {
  std::string out;
  for (int r = 0; r < pc::SCREEN_ROWS; ++r) {
    // Ends as the number of cells to keep; 0 means the row is blank and is left out.
    int end = pc::SCREEN_COLUMNS;
    while (end > 0 && is_blank(screen.char_at(r, end - 1))) --end;
    if (end > 0) out += row_text(screen, r, end) + "\n";
  }
  return out;
}

}  // namespace host
