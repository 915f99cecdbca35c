/*
 * Routes notices through a replaceable handler and keeps one failure message.
 */
#include "host/destination.h"

#include <cstdio>


namespace host {

void notice_on_stderr(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

void Destination::notice(const std::string& text) const {
  // An empty handler drops the notice.
  if (notify_) notify_(text);
}

void Destination::record_failure(std::string message) {
  if (!failure_) failure_ = std::move(message);
}

}  // namespace host
