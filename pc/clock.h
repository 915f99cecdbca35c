#pragma once
// The two clocks of the virtual PC. Time inside the machine is always its
// own virtual time (pc::Ticks); a clock only decides how that time relates
// to the host's. The virtual clock lets the machine run as fast as the host
// can and jump over idle stretches; the real clock keeps virtual time locked
// to the host's monotonic clock and sleeps where the machine would wait.

#include <cstdint>

#include "pc/types.h"

namespace pc {

class Clock {
 public:
  virtual ~Clock() = default;
  // The machine's time has moved on to `now` through work (instructions,
  // port accesses, busy loops). Called only for a clock that is real():
  // on any other, work costs no host time.
  virtual void advanced(Ticks now) = 0;
  // The machine has nothing to do before `until` (NEVER: nothing at all)
  // unless the host brings input. Returns the time it may move on to:
  // between `now` and `until`, earlier only when host input may have come.
  virtual Ticks idle(Ticks now, Ticks until) = 0;
  // Whether the machine's time follows the host's: then every wait is one
  // that the world outside sees.
  virtual bool real() const { return false; }
};

// Deterministic: time moves only by modelled costs, and an idle machine
// jumps straight to its next event.
class VirtualClock final : public Clock {
 public:
  void advanced(Ticks) override {}
  Ticks idle(Ticks now, Ticks until) override { return until == NEVER ? now : until; }
};

// The host's side of the real clock: its monotonic time, and a wait that
// may end early when host input (a key) arrives.
class HostTime {
 public:
  virtual ~HostTime() = default;
  virtual std::int64_t now_ns() = 0;
  // Waits until `deadline_ns` or until host input arrives, whichever is first.
  virtual void wait_until(std::int64_t deadline_ns) = 0;
};

// HostTime on std::chrono::steady_clock, with a plain sleep.
class SteadyHostTime final : public HostTime {
 public:
  std::int64_t now_ns() override;
  void wait_until(std::int64_t deadline_ns) override;
};

// Locked to the host: the machine may run ahead of real time by at most
// a little, and an idle machine sleeps until its next event.
class RealClock final : public Clock {
 public:
  // Virtual time may run this far ahead of real time before it waits.
  static constexpr Ticks MAX_LEAD = us_to_ticks(2'000);
  // When the machine falls this far behind (the host was stopped or too
  // busy), it gives up catching up and counts on from the present.
  static constexpr Ticks MAX_LAG = us_to_ticks(250'000);
  // The longest single sleep of an idle machine with no event ahead.
  static constexpr std::int64_t MAX_IDLE_NS = 100'000'000;

  // `host` must outlive the clock; null uses a SteadyHostTime of its own.
  explicit RealClock(HostTime* host = nullptr);

  void advanced(Ticks now) override;
  Ticks idle(Ticks now, Ticks until) override;
  bool real() const override { return true; }

 private:
  Ticks real_ticks();
  std::int64_t deadline_for(Ticks t) const;
  void reanchor(Ticks now);

  SteadyHostTime own_host_;
  HostTime* host_;
  std::int64_t anchor_ns_;
  Ticks anchor_ticks_ = 0;
  Ticks next_check_ = 0;
};

}  // namespace pc
