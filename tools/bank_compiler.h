// The timbre-bank compiler: turns the bank notation (see tools/README.md)
// into each title's list of system-exclusive bodies for the sound module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/source_text.h"
#include "tools/stream_compiler.h"

namespace tools {

// A timbre as the bank gives it: where its name stands in the source, and
// its whole record, the bytes its body does not write at their neutral
// values (what the workbench sounds).
struct BankTimbre {
  SourcePos pos;
  std::vector<std::uint8_t> record;  // 246 bytes
};

struct CompiledBank {
  std::string title;
  SourcePos pos;
  std::vector<std::uint8_t> bytes;  // bodies, each ended by 0xFF, then 0xFF
  std::string display;              // the 20 display characters
  std::vector<std::uint8_t> system;  // the 23 system-area bytes
  std::vector<std::vector<std::uint8_t>> patches;  // 8 bytes each
  std::vector<std::string> timbre_names;           // 10 characters each
  std::vector<BankTimbre> timbres;                  // in the same order
  std::size_t bodies = 0;
};

// Compiles every bank of the files. Throws SourceError at the first fault:
// a bad token, a parameter outside its range, a body length the module's
// uploads do not use, an unknown or ambiguous timbre name.
std::vector<CompiledBank> compile_banks(const std::vector<SourceText>& sources);

// Checks each bank against the published figures of its title for the
// program. Throws SourceError at the bank's title, listing every figure it
// misses and by how much; a title the program does not have is an error.
void check_bank_figures(const std::vector<CompiledBank>& banks, Dialect program);

// A timbre name as the notation writes it: bytes below 0x20 as \xNN, the
// padding blanks left off.
std::string printable_name(const std::string& name);

// The data set that puts the maker's text on the module's display,
// laid out like a one-body bank.
std::vector<std::uint8_t> display_data_set();

}  // namespace tools
