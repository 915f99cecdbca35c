// sampler_b's main menu, its three title pages and the two pages that open
// from them: the suspense control page (NIMBERGAST, F2) and the mood page
// (ZORATHEL, F2).

#include "program.h"

#include "catalog.h"
#include "catalog/suspense.h"
#include "content/banks.h"
#include "content/streams.h"
#include "frontend/export.h"
#include "frontend/screen.h"
#include "mididrv/tick_timer.h"
#include "mididrv/timbre_bank.h"

namespace {

// Two rows lower than a menu of seven titles would stand.
constexpr auto MENU_BLANK_10 = text_record(15, 10, "             ");
constexpr auto MENU_BLANK_11 = text_record(15, 11, "             ");
constexpr auto MENU_HEAD = text_record(15, 12, " PRESS  |  TO HEAR SELECTIONS FROM");
constexpr auto MENU_RULE = text_record(15, 13, "--------|--------------------------");
constexpr auto MENU_F1 = text_record(15, 14, "  F1    |    NIMBERGAST");
constexpr auto MENU_F2 = text_record(15, 15, "  F2    |    WELKARINE");
constexpr auto MENU_F3 = text_record(15, 16, "  F3    |    ZORATHEL");
// The gap rows hold only the rule, so the | column runs unbroken from F3's row 16 down to ESC's
// row 20.
constexpr auto MENU_GAP_17 = text_record(15, 17, "        |    ");
constexpr auto MENU_GAP_18 = text_record(15, 18, "        |    ");
constexpr auto MENU_GAP_19 = text_record(15, 19, "        |    ");
constexpr auto MENU_ESC = text_record(15, 20, "  ESC   |    ***** EXIT SAMPLER *****");


// On this page and the four below, the title stands in row 10 and key Fn in row 13 + n: F1 in row
// 14, F8 in row 21.
constexpr auto NIM_TITLE = text_record(15, 10, "MUSIC & SOUND EFFECTS from NIMBERGAST");
constexpr auto NIM_1 = selection_record(14, "F1", "Main Theme Music");
constexpr auto NIM_2 = selection_record(15, "F2", "Other Music");
constexpr auto NIM_3 = selection_record(16, "F3", "Open Door");
constexpr auto NIM_4 = selection_record(17, "F4", "Close Door");
constexpr auto NIM_5 = selection_record(18, "F5", "Camera Shutter");
constexpr auto NIM_6 = selection_record(19, "F6", "Bug Plant");
constexpr auto NIM_7 = selection_record(20, "F7", "Circuit Switch");
constexpr auto NIM_8 = selection_record(21, "F8", "Telephone Tap");

constexpr auto SUS_TITLE = text_record(15, 10, "SUSPENSE & OTHER MUSIC from NIMBERGAST");
constexpr auto SUS_1 = selection_record(14, "F1", "Toggle Suspense Music On/Off");
constexpr auto SUS_2 = selection_record(15, "F2", "Increase Suspense Music");
constexpr auto SUS_3 = selection_record(16, "F3", "Decrease Suspense Music");
constexpr auto SUS_4 = selection_record(17, "F4", "Arming Screen Music");
constexpr auto SUS_5 = selection_record(18, "F5", "Casino Music");
constexpr auto SUS_6 = selection_record(19, "F6", "Beach Music");
constexpr auto SUS_7 = selection_record(20, "F7", "Office Music");
constexpr auto SUS_8 = selection_record(21, "F8", "Laundry Music");

constexpr auto WEL_TITLE = text_record(15, 10, "MUSIC & SOUND EFFECTS from WELKARINE");
constexpr auto WEL_1 = selection_record(14, "F1", "Main Theme Music");
constexpr auto WEL_2 = selection_record(15, "F2", "Sad Music");
constexpr auto WEL_3 = selection_record(16, "F3", "Barroom Music");
constexpr auto WEL_4 = selection_record(17, "F4", "Hangar Music");
constexpr auto WEL_5 = selection_record(18, "F5", "Party Music");
constexpr auto WEL_6 = selection_record(19, "F6", "Cannon");
constexpr auto WEL_7 = selection_record(20, "F7", "Hit Target");
constexpr auto WEL_8 = selection_record(21, "F8", "Plane Crash");

constexpr auto ZOR_TITLE = text_record(15, 10, "MUSIC & SOUND EFFECTS from ZORATHEL");
constexpr auto ZOR_1 = selection_record(14, "F1", "Main Theme Music");
constexpr auto ZOR_2 = selection_record(15, "F2", "Aliens");
constexpr auto ZOR_3 = selection_record(16, "F3", "Our Laser Blaster");
constexpr auto ZOR_4 = selection_record(17, "F4", "Enemy Laser Blaster");
constexpr auto ZOR_5 = selection_record(18, "F5", "Launch Probe");
constexpr auto ZOR_6 = selection_record(19, "F6", "Our Ship Gets Hit");
constexpr auto ZOR_7 = selection_record(20, "F7", "Docking");
constexpr auto ZOR_8 = selection_record(21, "F8", "Engine Room");

// Each alien's name padded to 12 characters, then a piece of the box that
// frames the note to the right of the names.
constexpr auto MOOD_TITLE = text_record(15, 10, "MUSIC FOR ZORATHEL ALIENS WITH MOOD CHANGES");
constexpr auto MOOD_1 = selection_record(14, "F1", "Grivnak     <---------------");
constexpr auto MOOD_2 = selection_record(15, "F2", "Selluvar    < Press - or + |");
constexpr auto MOOD_3 = selection_record(16, "F3", "Yzzet       < during these |");
constexpr auto MOOD_4 = selection_record(17, "F4", "Tashkell    < alien themes |");
constexpr auto MOOD_5 = selection_record(18, "F5", "Gearwight   < to change the|");
constexpr auto MOOD_6 = selection_record(19, "F6", "Sulvane     < Mood Number. |");
constexpr auto MOOD_7 = selection_record(20, "F7", "Kessamine   <---------------");
constexpr auto MOOD_8 = selection_record(21, "F8", "Brundolt            ");

// The 13 is what selection_record puts before the label. Records start at column 15, so the
// 12-character name starts at 28 and the box at 15 + 13 + 12 = 40.
static_assert(text_length(MOOD_1) == 13 + 12 + 16, "the box begins at column 40 and is 16 wide");
static_assert(text_length(MOOD_6) == text_length(MOOD_1) && text_length(MOOD_7) == text_length(MOOD_1));
// 13 before the label and 20 of label: the 8 letters of the name and 12 blanks. The line has no
// piece of the box, as this theme takes no mood request when F8 starts it.
static_assert(text_length(MOOD_8) == 33, "Brundolt's line is padded to 33 characters");

// One bank entry point per title. Each tells the tick whether to run the
// cue clock of the mood themes, before its upload: only ZORATHEL's
// instruments play them.
std::uint16_t load_nimbergast_bank() {
  // Clearing the flag is enough to stop the cue clock; cue_tick_routine keeps whatever was
  // installed before.
  cue_clock_enabled = 0;
  return load_timbre_bank(banks::NIMBERGAST_BANK);
}
std::uint16_t load_welkarine_bank() {
  cue_clock_enabled = 0;
  return load_timbre_bank(banks::WELKARINE_BANK);
}
std::uint16_t load_zorathel_bank() {
  // The routine goes in before the flag is raised, so the flag is not set here while the pointer
  // still lacks its routine.
  cue_tick_routine = zorathel_cue_tick;
  cue_clock_enabled = 1;
  return load_timbre_bank(banks::ZORATHEL_BANK);
}

// Declared ahead because the need is circular: the title pages hold pointers to these functions,
// and the functions draw pages defined below.
void run_suspense_page(const TitlePage& parent);
void run_mood_page(const TitlePage& parent);

// The key list runs from F1 to F8, each entry a selection and the function of a nested page. F3,
// Open Door, plays selection 13; F2 has selection 0 and a function, so it opens the suspense page
// instead.
const TitlePage NIMBERGAST_PAGE = {
    NIM_TITLE, {NIM_1, NIM_2, NIM_3, NIM_4, NIM_5, NIM_6, NIM_7, NIM_8}, load_nimbergast_bank,
    &NIMBERGAST_PLAY_TABLE, &NIMBERGAST_PLAY_TABLE,
    {{2, nullptr}, {0, run_suspense_page}, {13, nullptr}, {14, nullptr}, {9, nullptr}, {10, nullptr}, {28, nullptr},
     {29, nullptr}},
    "NIMBERGAST"};
// No bank loader here: the page's requests go to NIMBERGAST's play table and rely on the bank of
// the page it opens from.
const TitlePage SUSPENSE_PAGE = {
    SUS_TITLE, {SUS_1, SUS_2, SUS_3, SUS_4, SUS_5, SUS_6, SUS_7, SUS_8}, nullptr,
    &NIMBERGAST_PLAY_TABLE, &NIMBERGAST_PLAY_TABLE,
    // A nested page's own key loop plays what its keys do.
    {}};
const TitlePage WELKARINE_PAGE = {
    WEL_TITLE, {WEL_1, WEL_2, WEL_3, WEL_4, WEL_5, WEL_6, WEL_7, WEL_8}, load_welkarine_bank,
    &WELKARINE_PLAY_TABLE, &WELKARINE_PLAY_TABLE,
    {{2, nullptr}, {14, nullptr}, {15, nullptr}, {17, nullptr}, {18, nullptr}, {4, nullptr}, {3, nullptr}, {9, nullptr}},
    "WELKARINE"};
const TitlePage ZORATHEL_PAGE = {
    ZOR_TITLE, {ZOR_1, ZOR_2, ZOR_3, ZOR_4, ZOR_5, ZOR_6, ZOR_7, ZOR_8}, load_zorathel_bank,
    &ZORATHEL_PLAY_TABLE, &ZORATHEL_PLAY_TABLE,
    {{2, nullptr}, {0, run_mood_page}, {3, nullptr}, {4, nullptr}, {5, nullptr}, {10, nullptr}, {23, nullptr},
     {22, nullptr}},
    "ZORATHEL"};
// With no loader, opening this page changes neither the bank nor the cue clock. Both must stand as
// load_zorathel_bank left them, or the moods have no clock to run on.
const TitlePage MOOD_PAGE = {
    MOOD_TITLE, {MOOD_1, MOOD_2, MOOD_3, MOOD_4, MOOD_5, MOOD_6, MOOD_7, MOOD_8}, nullptr,
    &ZORATHEL_PLAY_TABLE, &ZORATHEL_PLAY_TABLE,
    // A nested page's own key loop plays what its keys do.
    {}};

// A key word carries the character in its low byte and the scan code in its high byte. Function
// keys have character 0, so they can be told apart only by the scan code.
std::uint8_t character_of(std::uint16_t key) { return static_cast<std::uint8_t>(key & 0xFF); }
std::uint8_t scan_of(std::uint16_t key) { return static_cast<std::uint8_t>(key >> 8); }

// The function key of a key word with no character: 1 for F1 to 10 for
// F10; 0 for any other key.
int function_key(std::uint16_t key) {
  // Ordinary keys carry a scan code too, so a key with a character is turned away before the scan
  // code is looked at. With the PC's code 0x3B for F1, key word 0x3D00 gives 0x3D - 0x3B + 1 = 3.
  if (character_of(key) != 0) return 0;
  const std::uint8_t scan = scan_of(key);
  if (scan < SCAN_F1 || scan > SCAN_F10) return 0;
  return scan - SCAN_F1 + 1;
}

// Runs its own key loop until ESC, then redraws the page it was opened from. The state is the pair
// on and level; level counts only while on is true, and F1 sets it before F2 or F3 can read it.
void run_suspense_page(const TitlePage& parent) {
  const PlayTable& n = NIMBERGAST_PLAY_TABLE;
  bool on = false;
  std::uint16_t level = 0;
  draw_title_page(SUSPENSE_PAGE);
  for (;;) {
    const std::uint16_t key = read_key();
    if (key == 0) continue;
    if (character_of(key) == KEY_ESC) break;
    const int f = function_key(key);
    if (f == 0) continue;
    // F4 to F10 end the layers first: level 0 switches them off and selection 0 stops the rest.
    // Clearing on makes the next F1 start the layers instead of switching them off.
    if (f >= 4) {
      play_selection(n, SUSPENSE_ENTRY, 0, 0);
      play_selection(n, 0);
      clear_level();
      on = false;
    }
    clear_markers();
    // F9 and F10 have no row on the page, so they leave no line marked.
    if (f <= 8) show_marker(f);
    if (f == 1) {
      // Sent whichever way F1 toggles, so a piece started with F4 to F8 ends before the layers
      // begin.
      play_selection(n, 0);
      on = !on;
      if (on) {
        // Each switch-on begins at the start level again, whatever level was reached before.
        level = SUSPENSE_START_LEVEL;
        play_selection(n, SUSPENSE_ENTRY, level, SUSPENSE_GAP);
        show_level(level);
      } else {
        play_selection(n, SUSPENSE_ENTRY, 0, 0);
        clear_level();
      }
    } else if ((f == 2 && on && level != SUSPENSE_TOP_LEVEL) || (f == 3 && on && level != 1)) {
      // Reached only while the layers are on and not at the end of the range. The floor is 1
      // because level 0 is the request that switches them off: from level 2, F3 sends level 1, and
      // another F3 sends nothing.
      level = f == 2 ? level + 1 : level - 1;
      play_selection(n, SUSPENSE_ENTRY, level, SUSPENSE_GAP);
      show_level(level);
    } else if (f >= 4 && f <= 8) {
      // F4 to F8 map to indexes 0 to 4 of the list.
      play_selection(n, SUSPENSE_PAGE_SELECTIONS[f - 4]);
    } else if (f >= 9) {
      play_selection(n, 0);
    }
  }
  // ESC can come while either a piece or the layers are playing, so both are stopped before the
  // parent page returns.
  play_selection(n, 0);
  play_selection(n, SUSPENSE_ENTRY, 0, 0);
  draw_title_page(parent);
}

// Runs its own key loop until ESC. The mood is not kept in a variable here: a second + sends the
// same MOOD_UP request and shows the same mood again.
void run_mood_page(const TitlePage& parent) {
  const PlayTable& z = ZORATHEL_PLAY_TABLE;
  draw_title_page(MOOD_PAGE);
  for (;;) {
    const std::uint16_t key = read_key();
    if (key == 0) continue;
    const std::uint8_t character = character_of(key);
    if (character == KEY_ESC) break;
    // On a US keyboard = and + share a key, as do - and _, so the mood keys work with or without
    // Shift.
    if (character == '+' || character == '=') {
      play_selection(z, MOOD_ENTRY, MOOD_UP);
      show_mood(SHOWN_MOOD_UP);
      // Skips the function key part below, so the theme keeps playing and its marker stays.
      continue;
    }
    if (character == '-' || character == '_') {
      play_selection(z, MOOD_ENTRY, MOOD_DOWN);
      show_mood(SHOWN_MOOD_DOWN);
      continue;
    }
    const int f = function_key(key);
    if (f == 0) continue;
    play_selection(z, 0);
    clear_markers();
    if (f <= 8) show_marker(f);
    if (f <= 7) {
      play_selection(z, MOOD_PAGE_THEMES[f - 1]);
      // Each of the seven themes starts in the lower mood, whatever mood the last one was left in,
      // so the music and the mood shown agree. The request follows the theme's own selection.
      play_selection(z, MOOD_ENTRY, MOOD_DOWN);
      show_mood(SHOWN_MOOD_DOWN);
    } else if (f == 8) {
      // F8's theme gets no mood request, and the mood display is cleared instead of set.
      play_selection(z, MOOD_PAGE_THEMES[7]);
      clear_mood();
    } else {
      play_selection(z, 0);
      clear_mood();
    }
  }
  play_selection(z, 0);
  draw_title_page(parent);
}

// One record for each row from 10 to 20, in order.
constexpr TextRecord MENU_RECORDS[] = {MENU_BLANK_10, MENU_BLANK_11, MENU_HEAD,   MENU_RULE,   MENU_F1, MENU_F2,
                                       MENU_F3,       MENU_GAP_17,   MENU_GAP_18, MENU_GAP_19, MENU_ESC};

// F1 to F3; F3 is the last title key.
constexpr const TitlePage* TITLE_PAGES[] = {&NIMBERGAST_PAGE, &WELKARINE_PAGE, &ZORATHEL_PAGE};

}  // namespace

const ProgramDescription SAMPLER_B = {MENU_RECORDS, TITLE_PAGES, &NIMBERGAST_PLAY_TABLE,
                                      {streams::block, streams::BUILT_BLOCK}};
// The pages are local to this file through the unnamed namespace. These references give other
// files a name for the same objects, without a copy.
const TitlePage& NIMBERGAST_TITLE_PAGE = NIMBERGAST_PAGE;
const TitlePage& ZORATHEL_TITLE_PAGE = ZORATHEL_PAGE;
const TitlePage& SUSPENSE_TITLE_PAGE = SUSPENSE_PAGE;
const TitlePage& MOOD_TITLE_PAGE = MOOD_PAGE;

// Replays the key presses that lead to a level instead of asking for it directly. The level is not
// checked here, so callers must keep it from 1 to SUSPENSE_TOP_LEVEL; 0 would walk down to the
// request that switches the layers off.
bool play_suspense_level_for_export(std::uint16_t level, const TickWatch* watch) {
  return play_for_export(
      NIMBERGAST_PAGE,
      [](const TitlePage& page, int wanted) {
        // F1 switches on at the start level; F2 or F3 go from there, one
        // level a press, each request replacing the one before.
        play_selection(*page.play_table, SUSPENSE_ENTRY, SUSPENSE_START_LEVEL, SUSPENSE_GAP);
        // For a level two above the start the requests are start, start + 1, start + 2; for the
        // start level itself the loop sends nothing more.
        for (int l = SUSPENSE_START_LEVEL; l != wanted;) {
          l += wanted > l ? 1 : -1;
          play_selection(*page.play_table, SUSPENSE_ENTRY, static_cast<std::uint16_t>(l), SUSPENSE_GAP);
        }
      },
      level, watch);
}

// The key must be 4 to 8, for F4 to F8. It is used as an index without a check, and 1 to 3 would
// fall before the list.
bool play_suspense_key_for_export(int key, const TickWatch* watch) {
  return play_for_export(
      NIMBERGAST_PAGE,
      [](const TitlePage& page, int selection) {
        play_selection(*page.play_table, static_cast<std::int16_t>(selection));
      },
      SUSPENSE_PAGE_SELECTIONS[key - 4], watch);
}

// The key must be 1 to 8, as it indexes the themes unchecked. With mood_up the requests are those
// of the page when the function key is followed by +.
bool play_mood_key_for_export(int key, bool mood_up, const TickWatch* watch) {
  // Static, so the second lambda can call it without a capture and still convert to a plain
  // function pointer. Giving both the same pointer type also lets the ?: below choose between
  // them.
  static constexpr void (*THEME_DOWN)(const TitlePage&, int) = [](const TitlePage& page, int theme) {
    play_selection(*page.play_table, static_cast<std::int16_t>(theme));
    // The lambda receives the theme's selection, not the key, so F8's theme is recognized by its
    // number and goes without the mood request, as on the page.
    if (theme != MOOD_PAGE_THEMES[7]) play_selection(*page.play_table, MOOD_ENTRY, MOOD_DOWN);
  };
  static constexpr void (*THEME_UP)(const TitlePage&, int) = [](const TitlePage& page, int theme) {
    // F1 to F7 thus send theme, MOOD_DOWN, MOOD_UP; F8 sends only the theme and MOOD_UP.
    THEME_DOWN(page, theme);
    play_selection(*page.play_table, MOOD_ENTRY, MOOD_UP);
  };
  return play_for_export(ZORATHEL_PAGE, mood_up ? THEME_UP : THEME_DOWN, MOOD_PAGE_THEMES[key - 1], watch);
}
