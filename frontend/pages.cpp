/*
 * Runs the front end as two nested key loops: program_main owns the main menu and hands a title
 * key to run_title_page, which loads that page's bank and starts selections until Escape. Both
 * loops poll read_key, which returns 0 at once when no key waits, and recognise function keys by a
 * zero character byte plus the scan code. The driver has to be up before either loop runs, since
 * pages upload and play through it.
 */
#include "frontend/pages.h"

#include "catalog/start_routines.h"
#include "frontend/screen.h"
#include "mididrv/driver.h"
#include "mididrv/tick_timer.h"
#include "pc/pc.h"

namespace {
std::uint8_t character_of(std::uint16_t key) { return static_cast<std::uint8_t>(key & 0xFF); }
std::uint8_t scan_of(std::uint16_t key) { return static_cast<std::uint8_t>(key >> 8); }

void stop_all(const PlayTable& stop_table) { play_selection(stop_table, 0); }

void leave_with_farewell(const PlayTable& stop_table) {
  // Sound is stopped while the driver is still up.
  stop_all(stop_table);
  driver_shutdown();
  pc::con_clear_screen();
  pc::con_write_line("We will now be returning you to your regularly scheduled program.\n");
}

void leave_without_interface() {
  pc::con_clear_screen();
  set_cursor(12, 25);
  pc::con_write_line("Couldn't find Roland card!");
  set_cursor(23, 0);
  driver_release();
}
}  // namespace

void run_title_page(const TitlePage& page) {
  draw_title_page(page);
  show_loading();
  page.load_bank();
  clear_loading();
  for (bool leave = false; !leave;) {
    const std::uint16_t key = read_key();
    if (key == 0) continue;
    if (character_of(key) == KEY_ESC) {
      leave = true;
      continue;
    }
    if (character_of(key) != 0) continue;
    const std::uint8_t scan = scan_of(key);
    if (scan < SCAN_F1 || scan > SCAN_F10) continue;
    // Every function key silences the page first, so a new selection replaces the running one
    // instead of joining it.
    stop_all(*page.stop_table);
    clear_markers();
    // Scan codes run without gaps from F1: 0x3D gives n = 3, which is keys[2].
    const int n = scan - SCAN_F1 + 1;
    if (n <= 8) {
      show_marker(n);
      const KeyAction& action = page.keys[n - 1];
      if (action.nested_page) {
        action.nested_page(page);
      } else {
        play_selection(*page.play_table, action.selection);
      }
    } else if (n == 9) {
      show_credit_line();
    } else {
      stop_all(*page.stop_table);
    }
  }
  stop_all(*page.stop_table);
}

int program_main(const ProgramDescription& program) {
  if (driver_init() != 0) {
    leave_without_interface();
    return 1;
  }
  draw_main_menu(program.menu_records);
  // Four title pages give 0x3E as the last key; none gives 0x3A, below F1, so the range test
  // rejects every key.
  const int last_title_key = SCAN_F1 + static_cast<int>(program.title_pages.size()) - 1;
  for (;;) {
    const std::uint16_t key = read_key();
    if (key == 0) continue;
    if (character_of(key) == KEY_ESC) break;
    if (character_of(key) != 0) continue;
    const std::uint8_t scan = scan_of(key);
    if (scan < SCAN_F1 || scan > last_title_key) continue;
    if (const TitlePage* page = program.title_pages[static_cast<std::size_t>(scan - SCAN_F1)]) run_title_page(*page);
    draw_main_menu(program.menu_records);
  }
  leave_with_farewell(*program.exit_stop_table);
  return 0;
}

void reset_program_state(const ProgramDescription& program) {
  reset_driver_state();
  reset_catalog_state();
  reset_frontend_state();
  restore_stream_block(program.streams);
}
