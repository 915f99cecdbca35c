#pragma once
// The program's selections as the export plays them: each one on its own,
// from power-on, with what its page does around it.

#include <cstdint>

#include "frontend/pages.h"
#include "mididrv/driver.h"

// A selection that keeps playing is cut after three minutes (in ticks of
// 1 / 60.88 s); one that ends is followed by one second more.
inline constexpr std::uint32_t EXPORT_LOOP_TICKS = 10'958;
inline constexpr std::uint32_t EXPORT_TAIL_TICKS = 61;

// Calls `each` for every selection that a key starts on the program's title
// pages (F1 to F8 with a selection, not a nested page), in the order of the
// main menu and of the keys. `key` counts from 1 (F1).
void for_each_export_selection(const ProgramDescription& program,
                               void (*each)(const TitlePage& page, int key, void* context), void* context);
// The label of key `key` (1 to 8) as the page shows it: its line's text
// after the bar and the blanks.
const char* selection_label(const TitlePage& page, int key);
// Plays key `key` of `page` as the page does, on a machine just powered on:
// the driver comes up, the title's bank is uploaded, the stop, the key;
// then the selection plays until it ends and one second more, or for
// EXPORT_LOOP_TICKS, or until `watch` (when given) stops it after a tick
// (then nothing more is sent until the stop, a tick later); then all sound
// is stopped. True when it ended by itself. Without an interface nothing
// plays (true).
bool play_for_export(const TitlePage& page, int key, const TickWatch* watch = nullptr);
// The same for what a nested page plays: after the bank and the stop,
// `keys`(page, argument) makes the page's play_selection calls.
bool play_for_export(const TitlePage& page, void (*keys)(const TitlePage& page, int argument), int argument,
                     const TickWatch* watch = nullptr);
