/*
 * Turns signals into an orderly end of the run where that is possible. A stop signal's handler
 * only stores its number, which stop_if_signalled() later turns into an exception in ordinary
 * code.
 */
#include "host/signals.h"

#include <string>

#include "pc/machine.h"

namespace host {

namespace {
volatile std::sig_atomic_t g_stop_signal = 0;
void (*g_emergency)() = nullptr;

void on_stop_signal(int signal) { g_stop_signal = signal; }

void on_crash_signal(int signal) {
  if (g_emergency) g_emergency();
  // The default action must be back before the raise, or this handler would run again.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}
}  // namespace

void install_signal_handlers(void (*emergency)()) {
  g_emergency = emergency;
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(s, on_stop_signal);
  std::signal(SIGPIPE, SIG_IGN);
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) std::signal(s, on_crash_signal);
}

int stop_signal() { return g_stop_signal; }

void stop_if_signalled() {
  if (const int s = g_stop_signal) {
    // SIGINT, number 2, gives status 130.
    throw pc::MachineStop(pc::MachineStop::Reason::host_stop, 128 + s, "stopped by signal " + std::to_string(s));
  }
}

}  // namespace host
