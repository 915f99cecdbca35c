/*
 * Walks the title pages for keys that start a selection, cuts a key's label out of its menu line,
 * and plays one selection between two stops. Both play_for_export overloads share one sequence:
 * driver, bank, stop, keys, wait, stop.
 */
#include "frontend/export.h"

#include "catalog/play_table.h"
#include "mididrv/driver.h"
#include "mididrv/tick_timer.h"

void for_each_export_selection(const ProgramDescription& program,
                               void (*each)(const TitlePage& page, int key, void* context), void* context) {
  for (const TitlePage* page : program.title_pages) {
    if (!page) continue;
    for (int key = 1; key <= 8; ++key) {
      if (!page->keys[key - 1].nested_page) each(*page, key, context);
    }
  }
}

const char* selection_label(const TitlePage& page, int key) {
  // Skips the record's column and row bytes; "  F1    |    Storm" then yields "Storm", and a line
  // without a bar is returned whole.
  const char* text = reinterpret_cast<const char*>(page.selections[key - 1] + 2);
  const char* bar = text;
  while (*bar != '\0' && *bar != '|') ++bar;
  if (*bar == '\0') return text;
  ++bar;
  while (*bar == ' ') ++bar;
  return bar;
}

bool play_for_export(const TitlePage& page, void (*keys)(const TitlePage& page, int argument), int argument,
                     const TickWatch* watch) {
  if (driver_init() != 0) {
    driver_release();
    return true;
  }
  page.load_bank();
  play_selection(*page.stop_table, 0);
  keys(page, argument);
  // Without a watch the bool result maps to idle or limit, so stopped can only come from a watch.
  const PlayEnd end = watch ? play_until_idle(EXPORT_LOOP_TICKS, *watch)
                            : (play_until_idle(EXPORT_LOOP_TICKS) ? PlayEnd::idle : PlayEnd::limit);
  const bool ended = end == PlayEnd::idle;
  // Only a selection that ended by itself gets the tail; one cut at the limit goes straight to the
  // stop.
  if (ended) wait_for_ticks(EXPORT_TAIL_TICKS);
  // Stopped by the watch, the selection sends nothing more, and the stop
  // comes a tick later: a player that loops back at the watch's moment
  // never meets the stop on its way there.
  if (end == PlayEnd::stopped) {
    track_set.guard = GUARD_HELD;
    wait_for_ticks(1);
  }
  play_selection(*page.stop_table, 0);
  return ended;
}

bool play_for_export(const TitlePage& page, int key, const TickWatch* watch) {
  return play_for_export(
      page,
      [](const TitlePage& played, int selection) {
        play_selection(*played.play_table, static_cast<std::int16_t>(selection));
      },
      page.keys[key - 1].selection, watch);
}
