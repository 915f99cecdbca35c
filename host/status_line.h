#pragma once
// The rows the terminal shows under the PC's 80 × 25 screen when it has
// them: a status line with the destination and the module's display text,
// then, with two more rows, the activity of the module's nine parts; and a
// notice of the host's (a destination that went away). The PC's screen
// itself is never touched.

#include <array>
#include <bitset>
#include <string>
#include <vector>

namespace host {

struct StatusView {
  std::string line;             // "MT-32 display [...] · synth through JACK"
  std::array<float, 9> levels{};  // each part's activity, 0 to 1; parts 1 to 8, then rhythm
  std::bitset<9> muted;
  bool meters = false;          // whether the parts' activity is worth showing
};

struct BelowRow {
  std::string text;  // UTF-8, at most `columns` columns wide
  bool notice;       // drawn to stand out
  bool operator==(const BelowRow&) const = default;
};

// The rows to draw in `free_rows` rows of `columns` columns: the status
// line; the two meter rows when there are three rows or more; the notice
// after them when there is room, else in the status line's place.
std::vector<BelowRow> below_screen_rows(const StatusView& view, const std::string& notice, int columns,
                                        int free_rows);

// The status line's text: the display's 20 characters between brackets,
// then what the MIDI goes to (which may be long, and is cut first).
std::string status_text(const std::string& destination, const std::string& display);

}  // namespace host
