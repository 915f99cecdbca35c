#pragma once
// Uploading a title's TimbreBank to the sound module: its display text,
// system settings, patch table and timbres, one data set after another.

#include <cstdint>

// A TimbreBank: SysexBodies back to back, each ended by 0xFF, the list
// ended by a second 0xFF.
using TimbreBank = const std::uint8_t*;

// Silences everything (the display then shows the maker's text) and sends
// every body of `bank` in order, each with its pause. Returns 0. Foreground;
// the programs offer it as one entry point per title.
std::uint16_t load_timbre_bank(TimbreBank bank);
