#pragma once
// Title pages, the main menu and the program flow, over each program's own
// page data (declared here, defined by the program).

#include <cstdint>

#include "catalog/play_table.h"
#include "frontend/text_record.h"

// What an F1 to F8 key does on a page: play a selection of the page's play
// table, or (sampler_b) open a nested page.
struct KeyAction {
  std::int16_t selection;
  void (*nested_page)();
};

struct TitlePage {
  TextRecord title;          // row 10
  TextRecord selections[8];  // rows 14 to 21, for F1 to F8
  std::uint16_t (*load_bank)();
  const PlayTable* play_table;
  const PlayTable* stop_table;  // selection 0 stops all sound
  KeyAction keys[8];
};

// Runs a page until Escape; all sound is stopped when it returns.
void run_title_page(const TitlePage& page);
// The program: brings the driver up, runs the main menu, and leaves with the
// farewell (0) or the failure message (1). Returns the exit status.
int program_main();

// --- the texts both programs share (texts.cpp) -----------------------------

// The banner's four lines (rows 2, 4, 5, 6) and the credit line (row 7).
extern const TextRecord BANNER_RECORDS[4];
extern const TextRecord CREDIT_RECORD;
// The shared header (rows 12, 13) and footer (rows 22, 23, 24) of pages.
extern const TextRecord PAGE_HEADER_RECORDS[2];
extern const TextRecord PAGE_FOOTER_RECORDS[3];
// "Loading MIDI..." at column 2 of rows 14 to 21, and their erasers.
extern const TextRecord LOADING_RECORDS[8];
extern const TextRecord LOADING_ERASER_RECORDS[8];

// --- each program's page data ----------------------------------------------

// The main menu body, in printing order.
extern const TextRecord MAIN_MENU_RECORDS[];
extern const int MAIN_MENU_RECORD_COUNT;
// The page for each of F1 to F10 on the main menu, null where ignored.
extern const TitlePage* const MAIN_MENU_PAGES[10];
// The scan code of the program's last title key.
extern const std::uint8_t LAST_TITLE_KEY;
// The table whose selection 0 is the final stop at exit.
extern const PlayTable& EXIT_STOP_TABLE;
