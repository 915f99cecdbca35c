#pragma once
// --export: every selection of the program played on its own on the
// virtual clock and written as a Standard MIDI File, with an index.

#include <cstdint>
#include <string>

#include "host/command_line.h"

namespace host {

// A selection's file name: its key and its label in lower case, every run
// of other characters a dash: "f1-main-theme-with-accurate-morse-code.mid".
std::string export_file_name(int key, const std::string& label);

// Plays every item of `program` on a fresh machine, writes
// DIR/<program>/<title>/<file> and DIR/<program>/index.txt, one line a file
// with its length in seconds and whether it was cut or ended by itself.
// Shows a progress bar on standard error when that is a terminal. Returns
// 0, or STATUS_OUTPUT after one line on standard error naming the file
// that could not be written whole.
int run_export(const ProgramInfo& program, const std::string& dir);

}  // namespace host
