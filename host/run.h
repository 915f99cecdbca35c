#pragma once
// The host around a program: reads the command line, builds the virtual
// PC with its MIDI destination, clock and keyboard, runs the program on
// it, and hands out the results (exit status, screen file, final screen on
// standard output), however the run ends.

#include "host/command_line.h"

namespace host {

// main() of a sampler.
int run_program(int argc, char** argv, const ProgramInfo& program);

}  // namespace host
