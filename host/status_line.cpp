/*
 * Lays out the rows under the PC screen as plain data, without drawing anything. Each row is cut
 * to the terminal's width, and the number of free rows decides whether the meters fit and where
 * the notice goes.
 */
#include "host/status_line.h"

#include <cmath>

namespace host {

namespace {

// Columns of each part in the meter rows, and of its bar.
constexpr int METER_COLUMNS = 8;
// Six cells and the two blanks after them fill METER_COLUMNS, which keeps each bar under its name.
constexpr int BAR_CELLS = 6;
constexpr const char* FULL_CELL = "\u2588";
constexpr const char* EMPTY_CELL = "\u00b7";

// `text` cut to `columns` characters, counting each UTF-8 sequence as one.
std::string cut(const std::string& text, int columns) {
  std::string out;
  int shown = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 1;
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead >= 0xF0) length = 4;
    else if (lead >= 0xE0) length = 3;
    else if (lead >= 0xC0) length = 2;
    // Tested before appending, so a width of 0 gives an empty string and no sequence is split.
    if (shown == columns) break;
    out.append(text, i, length);
    ++shown;
    i += length;
  }
  return out;
}

std::vector<std::string> meter_rows(const StatusView& view) {
  std::string names, bars;
  for (std::size_t part = 0; part < view.levels.size(); ++part) {
    std::string name = part == 8 ? "R" : std::to_string(part + 1);
    if (view.muted.test(part)) name += " muted";
    // Pads to the column width: "1 muted" has seven characters, which leaves one blank before the
    // next name.
    name.resize(METER_COLUMNS, ' ');
    names += name;
    // Clamped first, so a level outside 0 to 1 cannot overrun the bar; 0.5 gives 3 full cells.
    const int cells = static_cast<int>(std::lround(std::fmin(1.0f, std::fmax(0.0f, view.levels[part])) * BAR_CELLS));
    for (int c = 0; c < BAR_CELLS; ++c) bars += view.muted.test(part) ? " " : c < cells ? FULL_CELL : EMPTY_CELL;
    bars += "  ";
  }
  return {names, bars};
}

}  // namespace

std::string status_text(const std::string& destination, const std::string& display) {
  return "MT-32 display [" + display + "] \u00b7 " + destination;
}

std::vector<BelowRow> below_screen_rows(const StatusView& view, const std::string& notice, int columns,
                                        int free_rows) {
  std::vector<BelowRow> rows;
  if (free_rows <= 0) return rows;
  rows.push_back({cut(view.line, columns), false});
  if (view.meters && free_rows >= 3) {
    for (const std::string& row : meter_rows(view)) rows.push_back({cut(row, columns), false});
  }
  if (!notice.empty()) {
    if (static_cast<int>(rows.size()) < free_rows) {
      rows.push_back({cut(notice, columns), true});
    } else {
      // With three free rows and the meters on, all are taken and the notice replaces the status
      // line.
      rows.front() = {cut(notice, columns), true};
    }
  }
  return rows;
}

}  // namespace host
