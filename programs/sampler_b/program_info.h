#pragma once
// sampler_b as the host runs it: its entry, its reset, its selections for
// the export and the partial-use report, its keys for --help, its sequencer.

#include "host/command_line.h"

host::ProgramInfo program_info();
