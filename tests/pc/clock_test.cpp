// The real clock, against a host clock of the test's own.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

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
    ns = std::max(ns, deadline_ns);
  }
  std::int64_t ns = 1'000'000'000;
  int waits = 0;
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
