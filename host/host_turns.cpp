#include "host/host_turns.h"

#include "host/destination.h"
#include "host/signals.h"

namespace host {

void HostTurns::watch_signals(std::function<void()> suspend) {
  signals_ = true;
  suspend_ = std::move(suspend);
}

pc::TurnReply HostTurns::turn(const pc::Turn& turn) {
  now_ = turn.now;
  pc::TurnReply reply;
  if (!turn.midi.empty()) {
    midi_.take(turn.midi);
    // A file the user asked for that cannot be written whole ends the run.
    if (auto failed = midi_.failure()) {
      reply.stop = pc::StopRequest{STATUS_OUTPUT, std::move(*failed)};
      return reply;
    }
  }
  if (signals_) {
    if ((reply.stop = signal_stop())) return reply;
    if (take_suspend_request() && suspend_) suspend_();
  }
  if (keys_) keys_->turn(turn, reply);
  return reply;
}

}  // namespace host
