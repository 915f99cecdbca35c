// The timer, the interrupt controller and the MPU-401 through their ports.

#include <gtest/gtest.h>

#include "pc/machine.h"
#include "pc/pc.h"

namespace {

class DeviceTest : public ::testing::Test {
 protected:
  pc::MemoryMidiSink sink;
  pc::Machine machine{config()};
  pc::AttachScope attached{machine};

  pc::Machine::Config config() {
    pc::Machine::Config c;
    c.midi_sink = &sink;
    return c;
  }

  std::uint16_t read_count() {
    const std::uint8_t low = pc::in_port(0x40);
    return static_cast<std::uint16_t>(pc::in_port(0x40) << 8 | low);
  }
};

TEST_F(DeviceTest, TimerProgrammedInModeThreeInterruptsAtItsDivisor) {
  pc::disable_interrupts();
  pc::out_port(0x43, 0x36);
  pc::out_port(0x40, 0x90);
  pc::out_port(0x40, 0x4C);
  pc::enable_interrupts();
  EXPECT_EQ(machine.pit().divisor(), 0x4C90u);
  EXPECT_EQ(machine.pit().mode(), 3);
  machine.run_for(pc::PIT_INPUT_HZ * 10);
  EXPECT_EQ(machine.irq0_delivered(), 608u) << "60.88 per second";
  // Divisor 0 means 65,536.
  pc::out_port(0x43, 0x36);
  pc::out_port(0x40, 0);
  pc::out_port(0x40, 0);
  EXPECT_EQ(machine.pit().divisor(), 65536u);
}

TEST_F(DeviceTest, LatchedCountHoldsWhileTheRunningCountFallsTwoPerClock) {
  pc::disable_interrupts();
  pc::out_port(0x43, 0x00);
  const std::uint16_t latched = read_count();
  pc::busy_loop(100, pc::LoopBody::empty);
  const std::uint16_t running = read_count();
  pc::out_port(0x43, 0x00);
  pc::busy_loop(100, pc::LoopBody::empty);
  const std::uint16_t latched_again = read_count();
  pc::busy_loop(100, pc::LoopBody::empty);
  // From the latch to the low byte of the running count: the loop and
  // three port reads.
  const pc::Ticks elapsed = 100 * machine.costs().empty_loop_pass + 3 * machine.costs().port_access;
  EXPECT_EQ(static_cast<std::uint16_t>(latched - running), 2 * elapsed);
  EXPECT_NE(latched_again, read_count()) << "the latch is released once read";
}

TEST_F(DeviceTest, EndOfInterruptClearsTheHighestInService) {
  pc::Pic& pic = machine.pic();
  pic.raise(0);
  pic.raise(1);
  EXPECT_EQ(pic.acknowledge(), 0);
  EXPECT_EQ(pic.pending(), -1) << "IRQ 1 waits while IRQ 0 is in service";
  pc::out_port(0x20, 0x20);
  EXPECT_EQ(pic.in_service(), 0);
  EXPECT_EQ(pic.acknowledge(), 1);
}

TEST_F(DeviceTest, MpuAcknowledgesResetAndUartAndLogsEveryWrite) {
  pc::out_port(0x331, 0xFF);
  EXPECT_EQ(pc::in_port(0x331) & 0x80, 0) << "DSR clear: the acknowledge waits";
  EXPECT_EQ(pc::in_port(0x330), 0xFE);
  EXPECT_EQ(pc::in_port(0x331) & 0x80, 0x80);
  pc::out_port(0x331, 0x3F);
  EXPECT_EQ(pc::in_port(0x330), 0xFE);
  EXPECT_TRUE(machine.mpu()->uart_mode());
  pc::out_port(0x330, 0x90);
  ASSERT_EQ(sink.writes.size(), 3u);
  EXPECT_TRUE(sink.writes[0].command);
  EXPECT_FALSE(sink.writes[2].command);
  EXPECT_TRUE(sink.writes[2].uart);
  EXPECT_EQ(sink.writes[2].byte, 0x90);
  // A reset in UART mode returns to command mode and is acknowledged.
  pc::out_port(0x331, 0xFF);
  EXPECT_FALSE(machine.mpu()->uart_mode());
  EXPECT_EQ(pc::in_port(0x330), 0xFE);
}

TEST_F(DeviceTest, MpuIsBusyForOneMidiByteTimeAfterEachDataByte) {
  pc::out_port(0x330, 0x90);
  const pc::Ticks written = machine.now();
  // The first poll finds DRR set; the clock goes straight to its end.
  EXPECT_EQ(pc::in_port(0x331) & 0x40, 0x40);
  EXPECT_EQ(pc::in_port(0x331) & 0x40, 0);
  EXPECT_GE(machine.now(), written + pc::MIDI_BYTE_TICKS);
  EXPECT_LE(machine.now(), written + pc::MIDI_BYTE_TICKS + 2 * machine.costs().port_access);
  EXPECT_EQ(pc::MIDI_BYTE_TICKS, 382u) << "320 µs";
}

TEST(AbsentMpuTest, PortsReadAllOnesAndWritesVanish) {
  pc::Machine::Config config;
  config.mpu_present = false;
  pc::Machine machine(config);
  pc::AttachScope attached(machine);
  pc::out_port(0x331, 0xFF);
  EXPECT_EQ(pc::in_port(0x331), 0xFF);
  EXPECT_EQ(pc::in_port(0x330), 0xFF);
  EXPECT_EQ(machine.mpu(), nullptr);
}

}  // namespace
