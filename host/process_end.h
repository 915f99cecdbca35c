#pragma once
// What must outlive every owner until the process ends: a client of a
// sound server that died or hangs, whose close would wait for it, and what
// its callbacks use.

#include <memory>
#include <mutex>
#include <vector>

namespace host {

// Keeps `kept` reachable until the process ends, from any thread. The list
// is never destroyed, so that nothing closes what it holds on the way out.
inline void leave_to_process_end(std::shared_ptr<const void> kept) {
  static auto* const left = new std::vector<std::shared_ptr<const void>>;
  static auto* const mutex = new std::mutex;
  const std::lock_guard lock(*mutex);
  left->push_back(std::move(kept));
}

}  // namespace host
