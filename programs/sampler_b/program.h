#pragma once
// sampler_b as the front end runs it: its main menu, its three title pages
// with their two nested pages, and its Streams.

#include <cstdint>

#include "frontend/pages.h"
#include "mididrv/driver.h"

extern const ProgramDescription SAMPLER_B;
// The title pages that open the suspense page and the mood page from F2.
extern const TitlePage& NIMBERGAST_TITLE_PAGE;
extern const TitlePage& ZORATHEL_TITLE_PAGE;
// The nested pages themselves.
extern const TitlePage& SUSPENSE_TITLE_PAGE;
extern const TitlePage& MOOD_TITLE_PAGE;

// What the suspense page plays from NIMBERGAST_PLAY_TABLE: the request
// entry with (level, gap), the level it switches on at, and F4 to F8.
inline constexpr std::int16_t SUSPENSE_ENTRY = 44;
inline constexpr std::uint16_t SUSPENSE_START_LEVEL = 3;
inline constexpr std::uint16_t SUSPENSE_GAP = 3;
inline constexpr std::int16_t SUSPENSE_PAGE_SELECTIONS[5] = {39, 43, 42, 41, 40};

// What the mood page plays from ZORATHEL_PLAY_TABLE: the mood request
// entry with the mood number ('-' asks for MOOD_DOWN, '+' for MOOD_UP),
// the numbers the mood display is shown with, and the themes of F1 to F8
// (F8's has no moods).
inline constexpr std::int16_t MOOD_ENTRY = 29;
inline constexpr std::uint16_t MOOD_DOWN = 0;
inline constexpr std::uint16_t MOOD_UP = 2;
inline constexpr std::uint16_t SHOWN_MOOD_DOWN = 1;
inline constexpr std::uint16_t SHOWN_MOOD_UP = 2;
inline constexpr std::int16_t MOOD_PAGE_THEMES[8] = {30, 31, 33, 35, 38, 42, 46, 39};

// What the export plays of the nested pages, each on a machine just powered
// on as play_for_export does (with its `watch`); true when it ended by
// itself.
// The suspense music at `level` (1 to 5), reached as the page's keys reach it.
bool play_suspense_level_for_export(std::uint16_t level, const TickWatch* watch = nullptr);
// Key `key` (4 to 8) of the suspense page.
bool play_suspense_key_for_export(int key, const TickWatch* watch = nullptr);
// Key `key` (1 to 8) of the mood page; with `mood_up`, '+' pressed at once.
bool play_mood_key_for_export(int key, bool mood_up, const TickWatch* watch = nullptr);
