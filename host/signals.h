#pragma once
// How the host ends a run on a signal. SIGINT, SIGTERM, SIGHUP and SIGQUIT
// only raise a flag: the run stops at the host's next turn and ends through
// the normal path (silence, terminal restored, files written).
// A crash signal cannot wait: its handler does the emergency work at once
// and then lets the signal kill the process. SIGPIPE is ignored, so that a
// FIFO whose reader went away fails its write instead of killing the run.
// SIGTSTP (Ctrl+Z) too only raises a flag while the machine runs: at its
// next turn the host silences what is heard, gives the terminal back and
// stops itself, and takes up the run again on SIGCONT.

#include <csignal>
#include <optional>

#include "pc/host_link.h"

namespace host {

// Installs the handlers. `emergency` runs inside a crash signal's handler
// and may use only async-signal-safe calls.
void install_signal_handlers(void (*emergency)());
// The stop signal that arrived (SIGINT, SIGTERM, SIGHUP, SIGQUIT), or 0.
int stop_signal();
// The stop a stop signal asks for (status 128 + signal), once one has
// arrived.
std::optional<pc::StopRequest> signal_stop();
// Whether a SIGTSTP came since the last call; clears it. Called in the
// host's turns.
bool take_suspend_request();
// Stops the process as SIGTSTP's default action does; returns once SIGCONT
// has come, the handler in place again. In an orphaned process group,
// which nothing would continue, it returns at once.
void stop_until_continued();
// For the rest of the run, past the machine: a SIGTSTP that came since the
// last turn stops the process now, and any later one at once, as
// in any program. Called once what is heard is silenced and the terminal
// given back.
void end_suspend_requests();

}  // namespace host
