#pragma once
// How the cells of the virtual PC's text screen look in a terminal, and
// which of them changed since they were last drawn. Pure logic, so that it
// can be tested without a terminal.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/bios.h"

namespace host {

// Blinking text is shown for this long, then hidden for as long: 16 frames
// each at 60 Hz, about 1.9 blinks a second.
inline constexpr std::int64_t BLINK_HALF_PERIOD_NS = 266'666'667;

// Whether blinking text is shown (true) or hidden at `now_ns`.
bool blink_shown(std::int64_t now_ns);
// The first moment after `now_ns` at which blinking text changes phase.
std::int64_t next_blink_change_ns(std::int64_t now_ns);

// The look of a cell: its character and its PC colours (foreground 0 to
// 15, background 0 to 7), after blinking has been applied.
struct CellLook {
  std::uint8_t character = 0x20;
  std::uint8_t foreground = 7;
  std::uint8_t background = 0;
  bool operator==(const CellLook&) const = default;
};

// The look of a cell holding `character` in `attribute` (low nibble
// foreground, bits 4 to 6 background, bit 7 blink). A blinking cell in its
// hidden phase is a blank in its background colour, as on the PC.
// Character 0x00 shows as a blank, like 0x20.
CellLook cell_look(std::uint8_t character, std::uint8_t attribute, bool blink_phase_shown);

// The terminal colour number (the ANSI order: black, red, green, yellow,
// blue, magenta, cyan, white, then their bright forms) of PC colour 0 to
// 15, whose order is black, blue, green, cyan, red, magenta, brown, light
// grey, then the bright forms.
int ansi_colour(int pc_colour);

// What is shown instead of the screen while the terminal is smaller than
// 80 × 25; `columns` and `rows` are the terminal's size.
std::string size_notice(int columns, int rows);
// The same, broken at blanks into lines of at most `columns` characters (a
// word longer than that is cut), and at most `rows` lines.
std::vector<std::string> size_notice_lines(int columns, int rows);

// What the terminal shows of the text screen, to redraw only what changed.
class ShownScreen {
 public:
  struct Change {
    int row = 0;
    int column = 0;
    CellLook look;
  };

  // Forgets what is shown: the next update() gives every cell.
  void invalidate() { valid_ = false; }
  // The cells whose look, with blinking text in phase `blink_phase_shown`,
  // differs from what was drawn, in row order; they count as drawn now.
  std::vector<Change> update(const pc::TextScreen& screen, bool blink_phase_shown);
  // Whether a cell drawn by the last update() blinks, so that the next
  // change of phase needs a redraw.
  bool blinking() const { return blinking_; }

 private:
  std::array<CellLook, pc::SCREEN_ROWS * pc::SCREEN_COLUMNS> shown_{};
  bool valid_ = false;
  bool blinking_ = false;
};

}  // namespace host
