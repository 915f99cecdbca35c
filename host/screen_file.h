#pragma once
// The final text screen as the host hands it out: the screen file of
// --screen, and the rows that hold text for standard output.

#include <string>

#include "pc/bios.h"

namespace host {

// 25 lines of 80 characters in UTF-8, a line "--", 25 lines of 160 hex
// digits (the attributes), and "cursor R C".
std::string screen_file_text(const pc::TextScreen& screen);
// Every row that holds text, trailing blanks removed, one per line.
std::string screen_rows_with_text(const pc::TextScreen& screen);

}  // namespace host
