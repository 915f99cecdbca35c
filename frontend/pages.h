#pragma once
// Title pages, the main menu and the program flow, over a description of
// the program's pages that each program passes in.

#include <cstddef>
#include <cstdint>
#include <span>

#include "catalog/play_table.h"
#include "frontend/text_record.h"
#include "mididrv/tracks.h"

struct TitlePage;

// A page's selection line for key `key` ("F1" to "F8") at `row` (14 to 21):
// the key and the rule in the 13 columns from 15, the label from column 28.
template <std::size_t M>
constexpr TextRecordBytes<13 + M> selection_record(std::uint8_t row, const char (&key)[3], const char (&label)[M]) {
  constexpr char RULE[] = "    |    ";
  TextRecordBytes<13 + M> r{};
  r.bytes[0] = 15;
  r.bytes[1] = row;
  std::size_t at = 2;
  for (const char c : {' ', ' ', key[0], key[1]}) r.bytes[at++] = static_cast<std::uint8_t>(c);
  for (std::size_t i = 0; i + 1 < sizeof RULE; ++i) r.bytes[at++] = static_cast<std::uint8_t>(RULE[i]);
  for (std::size_t i = 0; i + 1 < M; ++i) r.bytes[at++] = static_cast<std::uint8_t>(label[i]);
  r.bytes[at] = 0;
  return r;
}

// What an F1 to F8 key does on a page: play a selection of the page's play
// table, or open a nested page (sampler_b's suspense and mood pages). A
// nested page runs its own key loop until Escape and redraws `parent`, the
// page that opened it, before it returns.
struct KeyAction {
  std::int16_t selection;
  void (*nested_page)(const TitlePage& parent);
};

struct TitlePage {
  TextRecord title;          // row 10
  TextRecord selections[8];  // rows 14 to 21, for F1 to F8
  std::uint16_t (*load_bank)();  // null for a nested page, which uploads nothing
  const PlayTable* play_table;
  const PlayTable* stop_table;  // selection 0 stops all sound
  KeyAction keys[8];
  const char* name = nullptr;   // the title, as the export names its folder; null for a nested page
};

// Everything the front end needs to run a program.
struct ProgramDescription {
  // The main menu body (rows 10 to 24), in printing order.
  std::span<const TextRecord> menu_records;
  // The page that F1, F2, ... open on the main menu, null where the key is
  // ignored; the last entry belongs to the program's last title key.
  std::span<const TitlePage* const> title_pages;
  // The table whose selection 0 is the final stop at exit.
  const PlayTable* exit_stop_table;
  // The program's block of Streams, which playing writes into.
  StreamBlock streams;
};

// Runs a page until Escape; all sound is stopped when it returns.
void run_title_page(const TitlePage& page);
// The program: brings the driver up, runs the main menu, and leaves with the
// farewell (0) or the failure message (1). Returns the exit status.
int program_main(const ProgramDescription& program);
// Puts the driver, the catalog, the front end and the program's Streams
// back as they are at load, so that a run in the same process starts from
// the state a fresh one starts from. Not while the program runs.
void reset_program_state(const ProgramDescription& program);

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
