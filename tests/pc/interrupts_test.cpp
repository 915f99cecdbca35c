// Interrupt delivery: when it happens, what it does to the flag, vectors
// and chaining, and busy loops that run through interrupts.

#include <gtest/gtest.h>

#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"

namespace {

struct Record {
  pc::Ticks time;
  bool flag;
};
std::vector<Record> g_calls;
pc::InterruptHandler g_previous = nullptr;

void recording_isr() {
  g_calls.push_back({pc::current_machine().now(), pc::current_machine().interrupts_enabled()});
  pc::out_port(PIC_COMMAND_PORT, PIC_EOI);
}

void chaining_isr() {
  g_calls.push_back({pc::current_machine().now(), false});
  pc::chain_interrupt(g_previous);
}

class InterruptTest : public ::testing::Test {
 protected:
  void SetUp() override { g_calls.clear(); }
  pc::Machine machine;
  pc::AttachScope attached{machine};
};

TEST_F(InterruptTest, PowerOnClockHandlerCountsBiosTicksAtTheStandardRate) {
  machine.run_for(pc::PIT_INPUT_HZ);  // one second
  EXPECT_EQ(machine.pit().divisor(), 65536u);
  EXPECT_EQ(machine.irq0_delivered(), 18u);
  EXPECT_EQ(machine.bios_tick_count(), 18u);
  EXPECT_EQ(machine.pic().in_service(), 0) << "the BIOS handler acknowledges";
}

TEST_F(InterruptTest, DueInterruptWaitsForThePlatformCallAndRunsWithInterruptsDisabled) {
  pc::set_vector(0x08, recording_isr);
  // Busy work that crosses the first timer edge at 65,536 clocks.
  pc::busy_loop(40'000, pc::LoopBody::empty);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_GE(g_calls[0].time, 65536u);
  EXPECT_LT(g_calls[0].time, 65536u + machine.costs().empty_loop_pass + 1);
  EXPECT_FALSE(g_calls[0].flag) << "the processor clears the flag on entry";
  EXPECT_TRUE(machine.interrupts_enabled()) << "the return restores it";
}

TEST_F(InterruptTest, DisabledInterruptsHoldOneRequestUntilEnabled) {
  pc::set_vector(0x08, recording_isr);
  pc::disable_interrupts();
  pc::busy_loop(200'000, pc::LoopBody::empty);  // six periods go by
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(machine.pic().requested() & 1, 1);
  pc::enable_interrupts();
  pc::in_port(0x80);
  EXPECT_EQ(g_calls.size(), 1u) << "edges while the request was pending are lost";
}

TEST_F(InterruptTest, VectorsCanBeReplacedRestoredAndChained) {
  const pc::InterruptHandler bios = pc::get_vector(0x08);
  g_previous = bios;
  pc::set_vector(0x08, chaining_isr);
  machine.run_for(3 * 65536 + 10);
  EXPECT_EQ(g_calls.size(), 3u);
  EXPECT_EQ(machine.bios_tick_count(), 3u) << "each chained interrupt reached the BIOS handler";
  pc::set_vector(0x08, bios);
  EXPECT_EQ(pc::get_vector(0x08), bios);
}

TEST_F(InterruptTest, MaskedLineIsNotDeliveredUntilUnmasked) {
  pc::set_vector(0x0A, recording_isr);
  machine.mpu()->receive(0x42);
  pc::in_port(0x80);
  EXPECT_TRUE(g_calls.empty()) << "IRQ 2 is masked at power-on";
  pc::out_port(PIC_DATA_PORT, static_cast<std::uint8_t>(machine.pic().mask() & ~0x04));
  pc::in_port(0x80);
  EXPECT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(machine.irq2_delivered(), 1u);
}

TEST_F(InterruptTest, WaitStepJumpsToTheNextInterrupt) {
  const std::uint64_t before = machine.bios_tick_count();
  for (int i = 0; i < 5; ++i) pc::wait_step();
  EXPECT_GE(machine.bios_tick_count(), before + 4);
  EXPECT_LE(machine.now(), 6u * 65536u);
}

TEST_F(InterruptTest, LongBusyLoopCostsTheHostPerEventNotPerPass) {
  // Four billion passes, about 2 hours of machine time at 18.2 Hz: it can
  // only finish here if the host's work is per interrupt.
  pc::busy_loop(4'000'000'000u, pc::LoopBody::three_nops);
  const pc::Ticks expected = 4'000'000'000ull * machine.costs().nop_loop_pass;
  EXPECT_GE(machine.now(), expected);
  EXPECT_NEAR(static_cast<double>(machine.bios_tick_count()), static_cast<double>(machine.now() / 65536), 1.0);
}

TEST(MachineStopTest, TimeLimitAndProgramExitEndTheRun) {
  pc::Machine::Config config;
  config.time_limit = 1000;
  pc::Machine machine(config);
  pc::AttachScope attached(machine);
  try {
    pc::busy_loop(10'000, pc::LoopBody::empty);
    FAIL() << "ran past the time limit";
  } catch (const pc::MachineStop& stop) {
    EXPECT_EQ(stop.reason(), pc::MachineStop::Reason::time_limit);
  }
  try {
    pc::con_exit(7);
  } catch (const pc::MachineStop& stop) {
    EXPECT_EQ(stop.reason(), pc::MachineStop::Reason::program_exit);
    EXPECT_EQ(stop.status(), 7);
  }
}

}  // namespace
