/*
 * Draws text screens by turning positioned records, frame glyphs and blank windows into BIOS, DOS
 * and console calls. Record text goes through print_text_record, which colours it from the shared
 * text_attribute; blinking routines switch that attribute and put it back before returning.
 * draw_main_menu paints the whole screen, while menu bodies and title pages repaint just rows 10
 * to 24 and rely on the banner above already being there.
 */
#include "frontend/screen.h"

#include <initializer_list>

#include "frontend/pages.h"
#include "hardware/glyphs.h"
#include "pc/pc.h"

constinit FrontendState frontend_state;
// A reference, not a copy, so the assignment in reset_frontend_state shows through this name too.
std::uint8_t& text_attribute = frontend_state.text_attribute;

namespace {
constexpr std::uint8_t HIDDEN_ROW = 26;
constexpr std::uint8_t HIDDEN_COLUMN = 79;

// Clears a window with blanks in `attribute`.
void clear_window(std::uint8_t top, std::uint8_t left, std::uint8_t bottom, std::uint8_t right,
                  std::uint8_t attribute) {
  // A line count of 0 makes the BIOS scroll service blank the whole window; both corners are
  // inclusive.
  pc::bios_scroll_up(0, attribute, top, left, bottom, right);
}

void put_at(std::uint8_t row, std::uint8_t column, std::uint8_t character) {
  set_cursor(row, column);
  pc::dos_write_char(character);
}

void print_records(std::span<const TextRecord> records) {
  for (TextRecord record : records) print_text_record(record);
}
}  // namespace

std::uint16_t read_key() {
  // The BIOS read waits on an empty buffer, so the peek has to come first.
  if (pc::bios_key_peek() == 0) return 0;
  return pc::bios_key_read();
}

void set_cursor(std::uint8_t row, std::uint8_t column) { pc::bios_set_cursor(row, column); }

void hide_cursor() { set_cursor(HIDDEN_ROW, HIDDEN_COLUMN); }

void print_text_record(TextRecord record) {
  // The record stores column before row, the reverse of set_cursor's arguments.
  set_cursor(record[1], record[0]);
  for (const std::uint8_t* p = record + 2; *p != 0; ++p) {
    // The blank paints the attribute; teletype then puts the character
    // into the cell and moves the cursor on.
    pc::bios_write_char_attr(' ', text_attribute, 1);
    pc::bios_teletype(*p);
  }
}

void draw_frame() {
  clear_window(0, 0, 24, 79, ATTR_NORMAL);
  // Must follow the full-screen clear, which would otherwise wipe the banner's colour.
  clear_window(0, 11, 8, 66, ATTR_BANNER);
  put_at(8, 11, GLYPH_DOUBLE_BOTTOM_LEFT);
  put_at(8, 66, GLYPH_DOUBLE_BOTTOM_RIGHT);
  put_at(0, 66, GLYPH_DOUBLE_TOP_RIGHT);
  put_at(0, 11, GLYPH_DOUBLE_TOP_LEFT);
  for (std::uint8_t row : {std::uint8_t{0}, std::uint8_t{8}}) {
    set_cursor(row, 12);
    // Starting at column 12, 54 glyphs end at column 65, just short of the right corner at 66.
    for (int i = 0; i < 54; ++i) pc::dos_write_char(GLYPH_DOUBLE_HORIZONTAL);
  }
  for (std::uint8_t column : {std::uint8_t{11}, std::uint8_t{66}}) {
    for (std::uint8_t row = 1; row <= 7; ++row) put_at(row, column, GLYPH_DOUBLE_VERTICAL);
  }
}

void draw_main_menu(std::span<const TextRecord> menu_records) {
  draw_frame();
  print_records(BANNER_RECORDS);
  draw_menu_body(menu_records);
  hide_cursor();
}

void draw_menu_body(std::span<const TextRecord> menu_records) {
  clear_window(10, 0, 24, 79, ATTR_NORMAL);
  print_records(menu_records);
}

void draw_title_page(const TitlePage& page) {
  clear_window(10, 0, 24, 79, ATTR_NORMAL);
  print_text_record(page.title);
  print_records(PAGE_HEADER_RECORDS);
  print_records(page.selections);
  print_records(PAGE_FOOTER_RECORDS);
  hide_cursor();
}

void show_marker(int n) {
  // F1 gives 15 and F8 gives 22, the same eight positions clear_markers blanks.
  pc::con_set_text_position(static_cast<std::uint8_t>(n + 14), 26);
  pc::con_write_line(">>");
  hide_cursor();
}

void clear_markers() {
  for (int i = 0; i < 8; ++i) {
    pc::con_set_text_position(static_cast<std::uint8_t>(i + 15), 26);
    pc::con_write_line("  ");
  }
  hide_cursor();
}

void show_credit_line() {
  print_text_record(CREDIT_RECORD);
  hide_cursor();
}

void show_loading() {
  text_attribute = ATTR_BLINK;
  print_records(LOADING_RECORDS);
  text_attribute = ATTR_NORMAL;
  hide_cursor();
}

void clear_loading() {
  // Runs with text_attribute back at ATTR_NORMAL, so the blanks also remove the blinking from the
  // cells.
  print_records(LOADING_ERASER_RECORDS);
  hide_cursor();
}

#if SAMPLER_HAS_STATUS_DISPLAYS
namespace {
constexpr auto LEVEL_RECORD = text_record(60, 14, "Level = ");
constexpr auto MOOD_MINUS_RECORD = text_record(60, 14, "Mood = -");
constexpr auto MOOD_PLUS_RECORD = text_record(60, 14, "Mood = +");
constexpr auto STATUS_ERASER_RECORD = text_record(60, 14, "              ");
}  // namespace

void print_hex_byte(std::uint8_t value) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  pc::dos_write_char(' ');
  // High digit first: 0x5A gives 5 and 10, printed as " 5a".
  pc::dos_write_char(static_cast<std::uint8_t>(DIGITS[value >> 4]));
  pc::dos_write_char(static_cast<std::uint8_t>(DIGITS[value & 0x0F]));
}

void show_level(std::uint16_t level) {
  text_attribute = ATTR_BLINK;
  print_text_record(LEVEL_RECORD);
  // The cast keeps the low byte only, so 0x0123 prints as " 23".
  print_hex_byte(static_cast<std::uint8_t>(level));
  text_attribute = ATTR_NORMAL;
  hide_cursor();
}

void clear_level() {
  print_text_record(STATUS_ERASER_RECORD);
  hide_cursor();
}

void show_mood(std::uint16_t mood) {
  text_attribute = ATTR_BLINK;
  // Exactly 1 selects minus; every other value, 0 included, shows plus.
  print_text_record(mood == 1 ? TextRecord{MOOD_MINUS_RECORD} : TextRecord{MOOD_PLUS_RECORD});
  text_attribute = ATTR_NORMAL;
  hide_cursor();
}

void clear_mood() {
  print_text_record(STATUS_ERASER_RECORD);
  hide_cursor();
}
#endif
