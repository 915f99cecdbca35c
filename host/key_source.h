#pragma once
// Whoever types on the virtual PC's keyboard: a key script or the
// terminal. Each is called in the host's turns (pc/host_link.h), never
// from inside the machine otherwise.

#include "pc/host_link.h"

namespace host {

class KeySource {
 public:
  virtual ~KeySource() = default;
  // Types into `turn.keyboard` what is due by `turn.now`, and asks in
  // `reply` (only ever for an earlier moment than it holds) for the turn in
  // which it has something to do next; when it has nothing more to give a
  // program that waits for a key, asks for the stop.
  virtual void turn(const pc::Turn& turn, pc::TurnReply& reply) = 0;
};

// Asks in `reply` for a turn at `at` at the latest, waking an idle
// machine for it.
inline void ask_turn_at(pc::TurnReply& reply, pc::Ticks at) {
  if (at < reply.due_at) reply.due_at = at;
}
// Asks in `reply` for a turn at the first platform call from `at` on,
// without waking an idle machine for it.
inline void ask_poll_at(pc::TurnReply& reply, pc::Ticks at) {
  if (at < reply.poll_at) reply.poll_at = at;
}

}  // namespace host
