#pragma once
// Screen drawing from TextRecords, the hidden cursor, the selection marker,
// the credit line and the blinking loading lines, on the BIOS text screen
// of page 0. Every operation that the key loops call ends with hide_cursor.

#include <cstdint>
#include <span>

#include "frontend/text_record.h"
#include "mididrv/variant.h"

inline constexpr std::uint8_t ATTR_NORMAL = 0x07;  // light grey on black
inline constexpr std::uint8_t ATTR_BLINK = 0x87;   // the same, blinking
inline constexpr std::uint8_t ATTR_BANNER = 0x10;  // black on blue

inline constexpr std::uint8_t KEY_ESC = 0x1B;
inline constexpr std::uint8_t SCAN_F1 = 0x3B;
inline constexpr std::uint8_t SCAN_F10 = 0x44;

// What the front end keeps between calls, with its values at load.
struct FrontendState {
  // The attribute print_text_record paints in: ATTR_NORMAL between
  // operations, ATTR_BLINK only while blinking texts are printed.
  std::uint8_t text_attribute = ATTR_NORMAL;
};
extern FrontendState frontend_state;
// Puts the front end back as it is at load.
inline void reset_frontend_state() { frontend_state = FrontendState{}; }
// The drawing routines' name for frontend_state.text_attribute.
extern std::uint8_t& text_attribute;

// The waiting key word (character low, scan code high), taken from the
// buffer, or 0 when none is waiting. Never waits.
std::uint16_t read_key();
void set_cursor(std::uint8_t row, std::uint8_t column);
// Moves the cursor below the screen (row 26), where it cannot be seen.
void hide_cursor();
// Prints a record in text_attribute and leaves the cursor behind its text.
void print_text_record(TextRecord record);
// The blue banner panel with its double-line frame (rows 0 to 8).
void draw_frame();
// The whole main menu: the banner and, on rows 10 to 24, `menu_records`.
void draw_main_menu(std::span<const TextRecord> menu_records);
// Rows 10 to 24 with the program's main menu.
void draw_menu_body(std::span<const TextRecord> menu_records);
struct TitlePage;
// Rows 10 to 24 with a title page or a nested page.
void draw_title_page(const TitlePage& page);
// ">>" on the line of F1 (n = 1) to F8 (n = 8).
void show_marker(int n);
void clear_markers();
void show_credit_line();
void show_loading();
void clear_loading();
#if SAMPLER_HAS_STATUS_DISPLAYS
void show_level(std::uint16_t level);
void clear_level();
void show_mood(std::uint16_t mood);
void clear_mood();
void print_hex_byte(std::uint8_t value);
#endif
