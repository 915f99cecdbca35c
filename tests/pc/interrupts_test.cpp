// Interrupt delivery: when it happens, what it does to the flag, priority,
// vectors and chaining; busy loops that run through interrupts, idle waits
// and run_for; the time limit.

#include <gtest/gtest.h>

#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"

namespace {

struct Record {
  pc::Ticks time;
  bool flag;
  bool in_interrupt = false;
};
std::vector<Record> g_calls;
pc::InterruptHandler g_previous = nullptr;

void recording_isr() {
  pc::Machine& machine = pc::current_machine();
  g_calls.push_back({machine.now(), machine.interrupts_enabled(), machine.in_interrupt()});
  pc::out_port(PIC_COMMAND_PORT, PIC_EOI);
}

// A handler that never sends its end of interrupt.
void forgetful_isr() { g_calls.push_back({pc::current_machine().now(), false}); }

// The MPU-401's handler as a driver may write it: it takes the byte, lets
// other interrupts in while it works, and acknowledges last.
pc::Ticks g_work = 0;
std::uint32_t g_ticks_in_handler = 0;
void reentrant_mpu_isr() {
  pc::Machine& machine = pc::current_machine();
  g_calls.push_back({machine.now(), false});
  pc::in_port(0x330);
  pc::enable_interrupts();
  const std::uint32_t before = machine.bios_tick_count();
  pc::busy_loop(static_cast<std::uint32_t>(g_work), pc::LoopBody::empty);
  g_ticks_in_handler = machine.bios_tick_count() - before;
  pc::out_port(PIC_COMMAND_PORT, PIC_EOI);
}

// A host that types one key at a set time.
class OneKey final : public pc::Host {
 public:
  OneKey(pc::Ticks due, std::uint16_t key) : due_(due), key_(key) {}
  pc::TurnReply turn(const pc::Turn& turn) override {
    if (turn.kind == pc::TurnKind::key_poll) ++empty_polls;
    if (!typed_ && turn.now >= due_) typed_ = turn.keyboard.push(key_);
    pc::TurnReply reply;
    if (!typed_) reply.due_at = due_;
    return reply;
  }
  int empty_polls = 0;

 private:
  pc::Ticks due_;
  std::uint16_t key_;
  bool typed_ = false;
};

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
  EXPECT_TRUE(g_calls[0].in_interrupt);
  EXPECT_TRUE(machine.interrupts_enabled()) << "the return restores it";
  EXPECT_FALSE(machine.in_interrupt());
}

TEST(BusyLoopTest, InterruptFallsInThePassInWhichItsEdgeCameForEveryPassCost) {
  for (pc::Ticks pass : {1u, 2u, 7u}) {
    SCOPED_TRACE(testing::Message() << pass << " clocks a pass");
    pc::Machine::Config config;
    config.costs.empty_loop_pass = pass;
    pc::Machine machine(config);
    pc::AttachScope attached(machine);
    g_calls.clear();
    pc::set_vector(0x08, recording_isr);
    pc::busy_loop(static_cast<std::uint32_t>(3 * 65536 / pass), pc::LoopBody::empty);
    ASSERT_GE(g_calls.size(), 1u);
    EXPECT_GE(g_calls[0].time, 65536u);
    EXPECT_LT(g_calls[0].time, 65536u + pass);
  }
}

TEST_F(InterruptTest, BusyLoopCostsItsPassesAndTheHandlersWork) {
  pc::disable_interrupts();
  const pc::Ticks start = machine.now();
  pc::busy_loop(1000, pc::LoopBody::empty);
  EXPECT_EQ(machine.now() - start, 1000 * machine.costs().empty_loop_pass);
  pc::busy_loop(1000, pc::LoopBody::three_nops);
  EXPECT_EQ(machine.now() - start, 1000 * (machine.costs().empty_loop_pass + machine.costs().nop_loop_pass));
  pc::enable_interrupts();
  // Across three timer edges: each BIOS clock handler writes one EOI.
  const pc::Ticks from = machine.now();
  pc::busy_loop(100'000, pc::LoopBody::empty);
  EXPECT_EQ(machine.bios_tick_count(), 3u);
  EXPECT_EQ(machine.now() - from, 100'000 * machine.costs().empty_loop_pass + 3 * machine.costs().port_access);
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

TEST_F(InterruptTest, InterruptsAndKeysComeBetweenPortAccesses) {
  pc::set_vector(0x08, recording_isr);
  OneKey keys(500, 0x3920);
  machine.set_host(&keys);
  pc::out_port(0x43, 0x34);  // mode 2, 100 clocks a period
  pc::out_port(0x40, 100);
  pc::out_port(0x40, 0);
  const pc::Ticks loaded = machine.now();
  bool checked = false;
  bool typed_in_time = false;
  for (int i = 0; i < 1000; ++i) {
    pc::in_port(0x80);
    if (!checked && machine.now() >= 500) {
      checked = true;
      typed_in_time = !machine.keyboard().empty();
    }
  }
  EXPECT_TRUE(typed_in_time) << "the key is in the buffer after the access that reached its time";
  // A thousand accesses and each handler's EOI: ten periods.
  ASSERT_EQ(g_calls.size(), 10u);
  for (std::size_t k = 0; k < g_calls.size(); ++k) EXPECT_EQ(g_calls[k].time, loaded + 100 * (k + 1));
}

TEST_F(InterruptTest, DueInterruptRunsAtTheCallThatDisablesInterrupts) {
  // A poll of a busy MPU-401 lets the clock run to the end of the byte,
  // across a timer edge; the interrupt runs at the next call, before that
  // call's own work, even when that call is the CLI.
  pc::set_vector(0x08, recording_isr);
  pc::busy_loop(static_cast<std::uint32_t>((65536 - 200) / machine.costs().empty_loop_pass), pc::LoopBody::empty);
  pc::out_port(0x330, 0xF8);
  EXPECT_EQ(pc::in_port(0x331) & 0x40, 0x40);
  ASSERT_GE(machine.now(), 65536u);
  EXPECT_TRUE(g_calls.empty());
  pc::disable_interrupts();
  EXPECT_EQ(g_calls.size(), 1u);
}

TEST_F(InterruptTest, InterruptPendingWhenTheHostRunsTheMachineIsServedAtOnce) {
  pc::set_vector(0x08, recording_isr);
  pc::disable_interrupts();
  pc::busy_loop(40'000, pc::LoopBody::empty);
  pc::enable_interrupts();
  const pc::Ticks start = machine.now();
  machine.run_for(1000);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].time, start);
  EXPECT_EQ(machine.now(), start + 1000);
}

TEST_F(InterruptTest, LineInServiceHoldsItsNextRequestUntilTheEoi) {
  pc::set_vector(0x08, forgetful_isr);
  machine.run_for(3 * 65536 + 10);
  EXPECT_EQ(g_calls.size(), 1u) << "IRQ 0 stays in service";
  EXPECT_EQ(machine.pic().requested() & 0x01, 0x01) << "the next edge waits at the controller";
  pc::out_port(PIC_COMMAND_PORT, PIC_EOI);
  pc::in_port(0x80);
  EXPECT_EQ(g_calls.size(), 2u);
}

TEST_F(InterruptTest, TimerInterruptsAHandlerThatEnabledInterrupts) {
  pc::set_vector(0x0A, reentrant_mpu_isr);
  pc::out_port(PIC_DATA_PORT, 0xF8);  // IRQ 2 enabled
  g_work = 40'000;                        // longer than a timer period
  machine.mpu()->receive(0x42);
  pc::in_port(0x80);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_ticks_in_handler, 1u) << "IRQ 0 has the higher priority";
  EXPECT_EQ(machine.pic().in_service(), 0);
  EXPECT_EQ(machine.irq2_delivered(), 1u);
  EXPECT_EQ(machine.irq0_delivered(), 1u);
}

TEST_F(InterruptTest, PowerOnHandlersAcknowledgeEveryLine) {
  pc::out_port(PIC_DATA_PORT, 0x00);
  const pc::InterruptHandler clock = pc::get_vector(0x08);
  for (int irq = 1; irq < 8; ++irq) {
    SCOPED_TRACE(testing::Message() << "IRQ " << irq);
    EXPECT_NE(pc::get_vector(static_cast<std::uint8_t>(0x08 + irq)), clock);
    machine.pic().raise(irq);
    pc::in_port(0x80);
    EXPECT_EQ(machine.pic().requested(), 0);
    EXPECT_EQ(machine.pic().in_service(), 0);
  }
  EXPECT_EQ(machine.bios_tick_count(), 0u) << "only IRQ 0 counts a tick";
  pc::set_vector(0x60, recording_isr);
  EXPECT_EQ(pc::get_vector(0x60), recording_isr) << "software vectors hold their handlers too";
  EXPECT_EQ(pc::get_vector(0x61), nullptr);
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

TEST(IdleTest, IdleWaitGoesToTheNextEventThatCanHappen) {
  // A key is typed at 150,000 clocks. Before that, the timer's edge at
  // 65,536 is the next event, unless its interrupt cannot be delivered.
  struct Case {
    const char* what;
    void (*setup)();
    pc::Ticks wakes;
  };
  const Case cases[] = {
      {"timer enabled", [] {}, 65536},
      {"timer masked", [] { pc::out_port(PIC_DATA_PORT, 0xFD); }, 150'000},
      {"interrupts disabled", [] { pc::disable_interrupts(); }, 150'000},
      {"timer in service",
       [] {
         pc::set_vector(0x08, forgetful_isr);
         pc::busy_loop(40'000, pc::LoopBody::empty);
       },
       150'000},
  };
  for (const auto& [what, setup, wakes] : cases) {
    SCOPED_TRACE(what);
    pc::Machine machine;
    pc::AttachScope attached(machine);
    OneKey keys(150'000, 0x1C0D);
    machine.set_host(&keys);
    setup();
    pc::wait_step();
    EXPECT_EQ(machine.now(), wakes);
    EXPECT_EQ(machine.keyboard().empty(), wakes < 150'000);
  }
}

TEST(IdleTest, KeyReadWaitsForTheKeyInOneStep) {
  pc::Machine machine;
  pc::AttachScope attached(machine);
  OneKey keys(150'000, 0x1C0D);
  machine.set_host(&keys);
  pc::out_port(PIC_DATA_PORT, 0xFF);  // nothing else can happen
  EXPECT_EQ(pc::bios_key_peek(), 0);
  EXPECT_EQ(machine.now(), 150'000u) << "an empty peek lets the time pass to the key";
  EXPECT_EQ(keys.empty_polls, 1);
  EXPECT_EQ(pc::bios_key_read(), 0x1C0D);
  EXPECT_EQ(machine.empty_key_polls(), 1u);

  OneKey later(300'000, 0x011B);
  machine.set_host(&later);
  EXPECT_EQ(pc::bios_key_read(), 0x011B);
  EXPECT_EQ(machine.now(), 300'000u + machine.costs().bios_call) << "one wait, then the call that finds it";
  EXPECT_EQ(later.empty_polls, 1);
  EXPECT_EQ(machine.empty_key_polls(), 2u);
}

TEST(IdleTest, KeyThatCannotBeTypedYetDoesNotHoldUpABusyLoopOrItsInterrupts) {
  pc::Machine machine;
  pc::AttachScope attached(machine);
  g_calls.clear();
  pc::set_vector(0x08, recording_isr);
  while (machine.keyboard().push(0x0F09)) {
  }
  OneKey keys(100, 0x1C0D);  // due from the start, but the buffer is full
  machine.set_host(&keys);
  pc::busy_loop(40'000, pc::LoopBody::empty);
  EXPECT_EQ(machine.now(), 40'000 * machine.costs().empty_loop_pass + machine.costs().port_access);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_GE(g_calls[0].time, 65536u);
  EXPECT_LT(g_calls[0].time, 65536u + machine.costs().empty_loop_pass);
  pc::bios_key_read();
  pc::in_port(0x80);
  EXPECT_EQ(machine.keyboard().size(), pc::KeyBuffer::CAPACITY) << "typed once there was room";
}

TEST_F(InterruptTest, RunForEndsExactlyWhenItsTimeIsUp) {
  // Ends between edges, one clock after the EOI of a handler (65,538),
  // and after several edges.
  for (pc::Ticks duration : {1000u, 64538u, 1u, 1u, 3u * 65536u}) {
    SCOPED_TRACE(testing::Message() << "from " << machine.now() << " for " << duration);
    const pc::Ticks end = machine.now() + duration;
    machine.run_for(duration);
    EXPECT_EQ(machine.now(), end);
  }
  EXPECT_EQ(machine.bios_tick_count(), 4u);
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

TEST(RunEndTest, TheCallThatReachesTheTimeLimitEndsTheRun) {
  pc::Machine::Config config;
  config.time_limit = 1000;
  pc::Machine machine(config);
  pc::Ticks before_last = 0;
  bool went_on = false;
  const pc::RunEnd end = machine.run([&] {
    pc::disable_interrupts();
    for (int i = 1; i < 1000; ++i) pc::in_port(0x80);
    before_last = machine.now();
    pc::in_port(0x80);
    went_on = true;
    return 0;
  });
  EXPECT_EQ(before_last, 999u);
  EXPECT_FALSE(went_on) << "the call that reached the limit never returned";
  EXPECT_EQ(end.reason, pc::RunEnd::Reason::time_limit);
  EXPECT_EQ(end.status, pc::TIME_LIMIT_STATUS);
}

TEST(RunEndTest, IdleWaitsRunIntoTheTimeLimitToo) {
  pc::Machine::Config config;
  config.time_limit = 100'000;
  pc::Machine machine(config);
  int waits = 0;
  EXPECT_EQ(machine.run([&] {
                          for (;; ++waits) pc::wait_step();
                          return 0;
                        }).reason,
            pc::RunEnd::Reason::time_limit);
  EXPECT_EQ(waits, 1) << "one wait to the edge at 65,536; the next edge is past the limit";
  // A program that waits with interrupts disabled hangs; its loop passes
  // still cost time, so the limit ends it.
  pc::Machine::Config hung_config;
  hung_config.time_limit = 1000;
  pc::Machine hung(hung_config);
  EXPECT_EQ(hung.run([] {
                  pc::disable_interrupts();
                  for (;;) pc::wait_step();
                  return 0;
                }).reason,
            pc::RunEnd::Reason::time_limit);
}

// When nothing can be delivered any more (here the timer's line stays in
// service), run_for lets the rest of its time pass in one step, and that
// step too stops at the time limit.
TEST(RunEndTest, RunForStopsAtTheTimeLimitEvenWhenNothingCanHappen) {
  pc::Machine::Config config;
  config.time_limit = 100'000;
  pc::Machine machine(config);
  pc::AttachScope attached(machine);
  pc::set_vector(0x08, forgetful_isr);
  machine.run_for(200'000);
  ASSERT_TRUE(machine.ended());
  EXPECT_EQ(machine.ended()->reason, pc::RunEnd::Reason::time_limit);
}

TEST(RunEndTest, AProgramEndsByReturningOrByItsExit) {
  pc::Machine machine;
  const pc::RunEnd returned = machine.run([] { return 5; });
  EXPECT_EQ(returned.reason, pc::RunEnd::Reason::returned);
  EXPECT_EQ(returned.status, 5);
  const pc::RunEnd exited = machine.run([]() -> int {
    pc::busy_loop(10, pc::LoopBody::empty);
    pc::con_exit(7);
  });
  EXPECT_EQ(exited.reason, pc::RunEnd::Reason::program_exit);
  EXPECT_EQ(exited.status, 7);
  EXPECT_EQ(machine.run([] { return 0; }).reason, pc::RunEnd::Reason::returned) << "the machine runs again";
}

// A host that asks for the stop in its first turn, which comes at the
// first platform call, in the midst of the program's work.
class StopAtOnce final : public pc::Host {
 public:
  pc::TurnReply turn(const pc::Turn& turn) override {
    kinds.push_back(turn.kind);
    pc::TurnReply reply;
    reply.stop = pc::StopRequest{9, "enough"};
    return reply;
  }
  std::vector<pc::TurnKind> kinds;
};

TEST(RunEndTest, AStopTheHostAsksForEndsTheRunAtTheNextServicePoint) {
  StopAtOnce host;
  pc::Machine::Config config;
  config.host = &host;
  pc::Machine machine(config);
  int accesses = 0;
  const pc::RunEnd end = machine.run([&] {
    for (; accesses < 5; ++accesses) pc::in_port(0x80);
    pc::wait_step();
    return 0;
  });
  EXPECT_EQ(accesses, 5) << "work goes on past the turn that asked";
  EXPECT_EQ(end.reason, pc::RunEnd::Reason::host_stop);
  EXPECT_EQ(end.status, 9);
  EXPECT_EQ(end.what, "enough");
  ASSERT_FALSE(host.kinds.empty());
  EXPECT_EQ(host.kinds.front(), pc::TurnKind::due);
  EXPECT_EQ(host.kinds.back(), pc::TurnKind::idle) << "honoured where the program waits";
}

// A host that keeps what each turn hands it.
class TakingHost final : public pc::Host {
 public:
  pc::TurnReply turn(const pc::Turn& turn) override {
    taken.insert(taken.end(), turn.midi.begin(), turn.midi.end());
    ++turns;
    return {};
  }
  std::vector<pc::MpuWrite> taken;
  int turns = 0;
};

TEST(RunEndTest, TheHostTakesWhatTheMachineProducedOnceAtEachTurn) {
  TakingHost host;
  pc::Machine::Config config;
  config.host = &host;
  pc::Machine machine(config);
  machine.run([] {
    pc::out_port(MPU_DEFAULT_PORT + 1, MPU_CMD_UART);
    for (const std::uint8_t b : {std::uint8_t{0x90}, std::uint8_t{0x3C}, std::uint8_t{0x64}}) {
      while (pc::in_port(MPU_DEFAULT_PORT + 1) & DRR) {
      }
      pc::out_port(MPU_DEFAULT_PORT, b);
    }
    pc::wait_step();
    return 0;
  });
  EXPECT_EQ(pc::data_bytes(host.taken), (std::vector<std::uint8_t>{0x90, 0x3C, 0x64}));
  EXPECT_EQ(host.taken.size(), 4u) << "each byte once, the command too";
  EXPECT_TRUE(machine.produced_midi().empty());
  EXPECT_GE(host.turns, 1);
}

}  // namespace
