// Prints the partial-use report of the program it is built with: every
// selection as the export plays it, the held notes the module's pool of
// partials would cut (part, bar, beat, time, key and timbre) and each
// part's peak against its reserve. Takes no arguments; exits with 0.

#include <cstdio>

#include "host/partial_report.h"
#include "program_info.h"

int main() {
  const host::ProgramInfo program = program_info();
  std::fputs(host::format_report(program.name, host::partial_report(program)).c_str(), stdout);
  return 0;
}
