// Program code that reaches for the machine's internals: built only by the
// test beside it, which passes when it fails to build.
#include "pc/machine.h"

void reset_the_timer() { pc::current_machine().pit().reset(); }
