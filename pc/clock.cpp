/*
 * Ties the machine's virtual time to the host's monotonic clock. RealClock keeps an anchor, a host
 * time paired with a tick count; real_ticks converts from host time to ticks with it, and
 * deadline_for converts back. advanced holds back a machine that runs ahead, idle sleeps until the
 * next event, and both move the anchor when the machine is too far behind.
 */
#include "pc/clock.h"

#include <chrono>
#include <thread>

namespace pc {

namespace {
// Checking the host clock on every port access would cost more than the
// access; once per modelled half millisecond keeps the lock tight enough.
constexpr Ticks CHECK_INTERVAL = us_to_ticks(500);
}  // namespace

std::int64_t SteadyHostTime::now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SteadyHostTime::wait_until(std::int64_t deadline_ns) {
  const std::int64_t now = now_ns();
  if (deadline_ns > now) std::this_thread::sleep_for(std::chrono::nanoseconds(deadline_ns - now));
}

// host_ is declared before anchor_ns_, so it is already set when now_ns() is called.
RealClock::RealClock(HostTime* host) : host_(host ? host : &own_host_), anchor_ns_(host_->now_ns()) {}

Ticks RealClock::real_ticks() {
  const std::int64_t elapsed = host_->now_ns() - anchor_ns_;
  if (elapsed <= 0) return anchor_ticks_;
  const auto ns = static_cast<std::uint64_t>(elapsed);
  // Whole seconds and the rest are scaled apart to keep the products within 64 bits: 1.5 s gives
  // 1,193,182 + 596,591 ticks.
  return anchor_ticks_ + ns / 1'000'000'000u * PIT_INPUT_HZ + ns % 1'000'000'000u * PIT_INPUT_HZ / 1'000'000'000u;
}

std::int64_t RealClock::deadline_for(Ticks t) const {
  const Ticks ahead = t > anchor_ticks_ ? t - anchor_ticks_ : 0;
  // Rounded up, so that waking at the deadline finds the time reached.
  return anchor_ns_ + static_cast<std::int64_t>(ahead / PIT_INPUT_HZ * 1'000'000'000u +
                                                (ahead % PIT_INPUT_HZ * 1'000'000'000u + PIT_INPUT_HZ - 1) / PIT_INPUT_HZ);
}

void RealClock::reanchor(Ticks now) {
  anchor_ns_ = host_->now_ns();
  anchor_ticks_ = now;
}

void RealClock::advanced(Ticks now) {
  if (now < next_check_) return;
  next_check_ = now + CHECK_INTERVAL;
  const Ticks real = real_ticks();
  if (now > real + MAX_LEAD) {
    host_->wait_until(deadline_for(now));
  } else if (real > now + MAX_LAG) {
    reanchor(now);
  }
}

Ticks RealClock::idle(Ticks now, Ticks until) {
  Ticks real = real_ticks();
  if (real > now + MAX_LAG) {
    reanchor(now);
    real = now;
  }
  if (real < until) {
    // The cap also applies with an event ahead, so one 300 ms away takes several calls to reach.
    const std::int64_t longest = host_->now_ns() + MAX_IDLE_NS;
    const std::int64_t deadline = until == NEVER ? longest : deadline_for(until);
    host_->wait_until(deadline < longest ? deadline : longest);
    real = real_ticks();
  }
  // Oversleeping must not carry the machine past its event.
  if (real > until) real = until;
  return real > now ? real : now;
}

}  // namespace pc
