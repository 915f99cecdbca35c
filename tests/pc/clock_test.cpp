// The real clock, against a host clock of the test's own.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace {

// A host clock that moves only when the machine waits, and records how far
// the machine ever ran ahead of it.
class FakeHostTime final : public pc::HostTime {
 public:
  std::int64_t now_ns() override { return ns; }
  void wait_until(std::int64_t deadline_ns) override {
    ++waits;
    deadlines.push_back(deadline_ns);
    if (!input_arrives) ns = std::max(ns, deadline_ns + oversleep_ns);
  }
  std::int64_t ns = 1'000'000'000;
  int waits = 0;
  std::vector<std::int64_t> deadlines;
  // A host that sleeps longer than asked, or whose waits end at once
  // because input came.
  std::int64_t oversleep_ns = 0;
  bool input_arrives = false;
};

// Timer clocks in a stretch of host time, rounded down.
pc::Ticks ticks_in(std::int64_t ns) {
  return static_cast<pc::Ticks>(ns) / 1'000'000'000u * pc::PIT_INPUT_HZ +
         static_cast<pc::Ticks>(ns) % 1'000'000'000u * pc::PIT_INPUT_HZ / 1'000'000'000u;
}

// A real clock seen from the machine's side: after every stretch of work it
// notes how far the machine's time is ahead of the host's, and when the
// clock made the host wait, what the machine's time was.
class WatchedClock final : public pc::Clock {
 public:
  WatchedClock(pc::RealClock& clock, FakeHostTime& host) : clock_(clock), host_(host), start_ns_(host.ns) {}
  void advanced(pc::Ticks now) override {
    const int waits = host_.waits;
    clock_.advanced(now);
    if (host_.waits != waits) waited_at.push_back(now);
    const pc::Ticks host_ticks = ticks_in(host_.ns - start_ns_);
    if (now > host_ticks) max_lead = std::max(max_lead, now - host_ticks);
  }
  pc::Ticks idle(pc::Ticks now, pc::Ticks until) override { return clock_.idle(now, until); }
  bool real() const override { return true; }

  pc::Ticks max_lead = 0;
  std::vector<pc::Ticks> waited_at;

 private:
  pc::RealClock& clock_;
  FakeHostTime& host_;
  std::int64_t start_ns_;
};

// A machine on the real clock, over the fake host clock.
class RealClockTest : public ::testing::Test {
 protected:
  pc::Machine::Config config() {
    pc::Machine::Config c;
    c.clock = &clock;
    return c;
  }
  FakeHostTime host;
  pc::RealClock clock{&host};
  pc::Machine machine{config()};
  pc::AttachScope attached{machine};
};

TEST_F(RealClockTest, TicksComeAtTheProgrammedRateOfHostTime) {
  pc::out_port(0x43, 0x36);
  pc::out_port(0x40, 0x90);
  pc::out_port(0x40, 0x4C);
  const std::int64_t start = host.ns;
  while (machine.irq0_delivered() < 609) pc::wait_step();
  const double seconds = static_cast<double>(host.ns - start) / 1e9;
  // The last wait already ran on towards the next interrupt: one tick of slack.
  EXPECT_NEAR(609 / seconds, 60.88, 0.15);
  EXPECT_NEAR(seconds, static_cast<double>(machine.now()) / pc::PIT_INPUT_HZ, 0.003)
      << "virtual time stays locked to host time";
}

TEST_F(RealClockTest, BusyWorkNeverRunsFarAheadOfTheHost) {
  const std::int64_t start = host.ns;
  for (int i = 0; i < 1000; ++i) pc::busy_loop(1000, pc::LoopBody::three_nops);  // 2.5 s of work
  const double virtual_s = static_cast<double>(machine.now()) / pc::PIT_INPUT_HZ;
  const double host_s = static_cast<double>(host.ns - start) / 1e9;
  EXPECT_NEAR(virtual_s, host_s, 0.003);
  EXPECT_GT(host.waits, 100) << "the machine slept as it went";
}

// Busy work on a watched real clock.
class WatchedClockTest : public ::testing::Test {
 protected:
  pc::Machine::Config config() {
    pc::Machine::Config c;
    c.clock = &watched;
    return c;
  }
  // Runs about `seconds` of busy work, in loops of 1,000 passes.
  void work(double seconds) {
    const auto loops = static_cast<int>(seconds * static_cast<double>(pc::PIT_INPUT_HZ) /
                                        static_cast<double>(1000 * machine.costs().nop_loop_pass));
    for (int i = 0; i < loops; ++i) pc::busy_loop(1000, pc::LoopBody::three_nops);
  }
  double host_seconds_since(std::int64_t ns) const { return static_cast<double>(host.ns - ns) / 1e9; }

  FakeHostTime host;
  pc::RealClock clock{&host};
  WatchedClock watched{clock, host};
  pc::Machine machine{config()};
  pc::AttachScope attached{machine};
};

TEST_F(WatchedClockTest, BusyWorkLeadsTheHostByAtMostTheLeadAndOneCheck) {
  work(1.0);
  ASSERT_GT(host.waits, 100);
  // The clock looks at the host every half millisecond of machine time.
  EXPECT_LE(watched.max_lead, pc::RealClock::MAX_LEAD + pc::us_to_ticks(500));
}

TEST_F(WatchedClockTest, AWaitEndsAtTheFirstNanosecondAtWhichTheHostHasCaughtUp) {
  const std::int64_t anchor = host.ns;
  work(0.2);
  ASSERT_EQ(host.deadlines.size(), watched.waited_at.size());
  ASSERT_FALSE(host.deadlines.empty());
  for (std::size_t i = 0; i < host.deadlines.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "wait " << i << " at machine time " << watched.waited_at[i]);
    EXPECT_GE(ticks_in(host.deadlines[i] - anchor), watched.waited_at[i]);
    EXPECT_LT(ticks_in(host.deadlines[i] - 1 - anchor), watched.waited_at[i]);
  }
}

TEST_F(WatchedClockTest, AfterTheHostStoodStillTheMachineCountsOnFromThePresent) {
  work(0.5);
  host.ns += 5'000'000'000;  // the host process was stopped
  const std::int64_t resumed = host.ns;
  const pc::Ticks machine_resumed = machine.now();
  work(1.0);
  const double machine_s = static_cast<double>(machine.now() - machine_resumed) / pc::PIT_INPUT_HZ;
  EXPECT_NEAR(host_seconds_since(resumed), machine_s, 0.003) << "real time again, not a race to catch up";
}

TEST_F(WatchedClockTest, ASmallLagIsWorkedOffAtFullSpeed) {
  work(0.5);
  host.ns += 100'000'000;  // the host was busy for 100 ms: less than MAX_LAG
  const std::int64_t resumed = host.ns;
  const pc::Ticks machine_resumed = machine.now();
  work(1.0);
  const double machine_s = static_cast<double>(machine.now() - machine_resumed) / pc::PIT_INPUT_HZ;
  EXPECT_NEAR(host_seconds_since(resumed), machine_s - 0.1, 0.003) << "the lost 100 ms are made up";
}

TEST(RealClockAloneTest, IdleWaitsForTheHostUpToItsTarget) {
  struct Case {
    const char* what;
    pc::Ticks now, until;
    std::int64_t oversleep_ns;
    bool input_arrives;
    pc::Ticks returns;
    std::int64_t host_waited_ns;
  };
  // 1,000 clocks are 838,095.6 ns: a wait for them ends at the next whole
  // nanosecond. No wait is longer than a tenth of a second.
  const pc::Ticks tenth = pc::us_to_ticks(100'000);
  const Case cases[] = {
      {"to an event", 0, 1000, 0, false, 1000, 838'096},
      {"for ever: the longest sleep", 0, pc::NEVER, 0, false, tenth, 100'000'000},
      {"to a far event: the longest sleep", 0, 10 * pc::PIT_INPUT_HZ, 0, false, tenth, 100'000'000},
      {"on a host that oversleeps", 0, 1000, 5'000'000, false, 1000, 5'838'096},
      {"until host input", 0, 1000, 0, true, 0, 0},
      {"ahead of the host, until host input", 5000, 10'000, 0, true, 5000, 0},
  };
  for (const auto& [what, now, until, oversleep_ns, input_arrives, returns, host_waited_ns] : cases) {
    SCOPED_TRACE(what);
    FakeHostTime host;
    host.oversleep_ns = oversleep_ns;
    host.input_arrives = input_arrives;
    pc::RealClock clock(&host);
    const std::int64_t start = host.ns;
    EXPECT_EQ(clock.idle(now, until), returns);
    EXPECT_EQ(host.ns - start, host_waited_ns);
    EXPECT_EQ(host.waits, 1);
  }
}

TEST(RealClockAloneTest, IdleAfterTheHostStoodStillWaitsFromThePresent) {
  FakeHostTime host;
  pc::RealClock clock(&host);
  host.ns += 5'000'000'000;
  const std::int64_t resumed = host.ns;
  EXPECT_EQ(clock.idle(5000, 6000), 6000u);
  EXPECT_EQ(host.ns - resumed, 838'096) << "1,000 clocks of real time from now on";
}

TEST_F(RealClockTest, RunForWithNothingToServeStillTakesItsRealTime) {
  pc::disable_interrupts();
  const std::int64_t start = host.ns;
  machine.run_for(pc::PIT_INPUT_HZ);
  EXPECT_EQ(machine.now(), pc::PIT_INPUT_HZ);
  EXPECT_NEAR(static_cast<double>(host.ns - start) / 1e9, 1.0, 0.003) << "slept, in steps, for the whole second";
}

TEST(RealClockAloneTest, FallingFarBehindStartsAfreshInsteadOfRacing) {
  FakeHostTime host;
  pc::RealClock clock(&host);
  host.ns += 5'000'000'000;  // the host was stopped for five seconds
  EXPECT_EQ(clock.idle(0, 1000), 1000u) << "an idle machine may jump to its event";
  host.waits = 0;
  clock.idle(1000, 1000 + pc::PIT_INPUT_HZ);
  EXPECT_EQ(host.waits, 1) << "and from then on waits for real time again";
}

TEST(VirtualClockTest, IdleJumpsToTheEventAndNeverToNowhere) {
  pc::VirtualClock clock;
  EXPECT_EQ(clock.idle(10, 500), 500u);
  EXPECT_EQ(clock.idle(10, pc::NEVER), 10u);
}

}  // namespace
