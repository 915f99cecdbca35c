#pragma once
// What main() of a sampler hands the host about its program: how to run
// it, how to put its state back, and what the export plays.

#include <string>
#include <vector>

#include "frontend/export.h"
#include "frontend/pages.h"
#include "host/command_line.h"

// Every selection a key starts on the program's title pages, each played
// as its page plays it.
inline std::vector<host::ExportItem> title_page_export_items(const ProgramDescription& program) {
  std::vector<host::ExportItem> items;
  for_each_export_selection(
      program,
      [](const TitlePage& page, int key, void* context) {
        static_cast<std::vector<host::ExportItem>*>(context)->push_back(
            {page.name, key, selection_label(page, key), [&page, key] { return play_for_export(page, key); }});
      },
      &items);
  return items;
}
