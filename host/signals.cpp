#include "host/signals.h"

#include <string>


namespace host {

namespace {
volatile std::sig_atomic_t g_stop_signal = 0;
volatile std::sig_atomic_t g_suspend_requested = 0;
bool g_suspend_ignored = false;  // started with SIGTSTP ignored
void (*g_emergency)() = nullptr;

void on_stop_signal(int signal) { g_stop_signal = signal; }
void on_suspend_signal(int) { g_suspend_requested = 1; }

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
  // A write past a file size limit then fails with EFBIG, which the
  // outputs report and recover from, instead of killing the process.
  std::signal(SIGXFSZ, SIG_IGN);
  // Started with SIGTSTP ignored (by a parent that wants no stops), the
  // program keeps it so.
  g_suspend_ignored = std::signal(SIGTSTP, on_suspend_signal) == SIG_IGN;
  if (g_suspend_ignored) std::signal(SIGTSTP, SIG_IGN);
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) std::signal(s, on_crash_signal);
}

int stop_signal() { return g_stop_signal; }

std::optional<pc::StopRequest> signal_stop() {
  if (const int s = g_stop_signal) return pc::StopRequest{128 + s, "stopped by signal " + std::to_string(s)};
  return std::nullopt;
}

bool take_suspend_request() {
  if (g_suspend_requested == 0) return false;
  g_suspend_requested = 0;
  return true;
}

void stop_until_continued() {
  // SIGTSTP's own action stops the process before raise() returns, unless
  // its process group is orphaned: no shell could continue it there, so
  // the kernel leaves it running, and so does the run.
  std::signal(SIGTSTP, SIG_DFL);
  std::raise(SIGTSTP);
  std::signal(SIGTSTP, on_suspend_signal);
}

void end_suspend_requests() {
  if (g_suspend_ignored) return;
  std::signal(SIGTSTP, SIG_DFL);
  if (take_suspend_request()) std::raise(SIGTSTP);
}

}  // namespace host
