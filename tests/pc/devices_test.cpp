// The I/O bus, and the timer, the interrupt controller and the MPU-401 through
// their ports.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"

namespace {

class DeviceTest : public ::testing::Test {
 protected:
  pc::Machine machine{config()};
  pc::AttachScope attached{machine};

  pc::Machine::Config config() {
    pc::Machine::Config c;
    return c;
  }

  std::uint16_t read_count() {
    const std::uint8_t low = pc::in_port(0x40);
    return static_cast<std::uint16_t>(pc::in_port(0x40) << 8 | low);
  }

  // Writes a control word to the timer, then `bytes` to channel 0.
  void program(std::uint8_t control, std::initializer_list<std::uint8_t> bytes) {
    pc::out_port(0x43, control);
    for (std::uint8_t b : bytes) pc::out_port(0x40, b);
  }

  // Exactly `clocks` timer clocks of work: empty loop passes, then single
  // port reads for what is left.
  void spend(pc::Ticks clocks) {
    const pc::Ticks start = machine.now();
    pc::busy_loop(static_cast<std::uint32_t>(clocks / machine.costs().empty_loop_pass), pc::LoopBody::empty);
    while (machine.now() - start < clocks) pc::in_port(0x80);
    ASSERT_EQ(machine.now() - start, clocks);
  }

  // The count latched `clocks` after now (the latch command's own port
  // access included), read low byte first.
  std::uint16_t latched_count_after(pc::Ticks clocks) {
    spend(clocks - machine.costs().port_access);
    pc::out_port(0x43, 0x00);
    return read_count();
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

TEST_F(DeviceTest, TimerModeReadsBackFromTheControlWord) {
  // Bits 3 to 1 hold the mode; modes 6 and 7 are other names for 2 and 3.
  // The access bits and the BCD bit do not change it.
  struct Case {
    std::uint8_t control;
    std::uint8_t mode;
  };
  const Case cases[] = {{0x30, 0}, {0x32, 1}, {0x34, 2}, {0x36, 3}, {0x38, 4}, {0x3A, 5},
                        {0x3C, 2}, {0x3E, 3}, {0x14, 2}, {0x27, 3}, {0x1A, 5}};
  for (const auto& [control, mode] : cases) {
    SCOPED_TRACE(testing::Message() << "control word 0x" << std::hex << int{control});
    program(control, {0x00, 0x10});
    EXPECT_EQ(machine.pit().mode(), mode);
  }
}

TEST_F(DeviceTest, TimerAccessModesTakeTheirBytesAndLoadOncePerDivisor) {
  struct Case {
    std::uint8_t control;
    std::vector<std::uint8_t> bytes;
    std::uint32_t divisor;
  };
  const Case cases[] = {
      {0x36, {0x34, 0x12}, 0x1234},  // low then high
      {0x16, {0x34}, 0x0034},        // low byte only
      {0x26, {0x12}, 0x1200},        // high byte only
      {0x36, {0x00, 0x00}, 65536},   // 0 is 65,536 in every access mode
      {0x16, {0x00}, 65536},
      {0x26, {0x00}, 65536},
  };
  for (const auto& [control, bytes, divisor] : cases) {
    SCOPED_TRACE(testing::Message() << "control word 0x" << std::hex << int{control});
    pc::out_port(0x43, control);
    const std::uint64_t loads = machine.pit().loads();
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) pc::out_port(0x40, bytes[i]);
    EXPECT_EQ(machine.pit().loads(), loads) << "no divisor before its last byte";
    pc::out_port(0x40, bytes.back());
    EXPECT_EQ(machine.pit().loads(), loads + 1);
    EXPECT_EQ(machine.pit().divisor(), divisor);
  }
}

TEST_F(DeviceTest, TimerCountFallsByTwoInModeThreeAndByOneOtherwise) {
  pc::disable_interrupts();  // no handler may take clocks in between
  struct Case {
    std::uint8_t control;
    std::uint16_t divisor;
    pc::Ticks clocks;  // from the divisor's last byte to the latch
    std::uint16_t count;
  };
  const Case cases[] = {
      {0x36, 1000, 100, 800},
      {0x36, 1000, 601, 798},   // reloaded at the half period
      {0x36, 1000, 1100, 800},  // and again at the full period
      {0x3E, 1000, 601, 798},   // mode 7 counts as mode 3
      {0x36, 0, 100, 65336},    // from 65,536
      {0x34, 1000, 100, 900},   // mode 2
      {0x34, 1000, 1300, 700},  // reloaded every period
      {0x3C, 1000, 100, 900},   // mode 6 counts as mode 2
      {0x30, 1000, 100, 900},   // mode 0
  };
  for (const auto& [control, divisor, clocks, count] : cases) {
    SCOPED_TRACE(testing::Message() << "control word 0x" << std::hex << int{control} << std::dec << ", "
                                    << clocks << " clocks");
    program(control, {static_cast<std::uint8_t>(divisor), static_cast<std::uint8_t>(divisor >> 8)});
    EXPECT_EQ(latched_count_after(clocks), count);
  }
}

TEST_F(DeviceTest, SingleByteAccessReadsItsByteAndReleasesTheLatch) {
  pc::disable_interrupts();
  // Mode 2, low byte only: divisor 0xF0, latched one clock after the load.
  program(0x14, {0xF0});
  pc::out_port(0x43, 0x00);
  EXPECT_EQ(pc::in_port(0x40), 0xEF);
  spend(16);
  EXPECT_EQ(pc::in_port(0x40), 0xF0 - 19) << "the running count: the latch went with its byte";
  // High byte only: divisor 0x1200.
  program(0x24, {0x12});
  pc::out_port(0x43, 0x00);
  EXPECT_EQ(pc::in_port(0x40), 0x11) << "high byte of 0x11FF";
  spend(0x300);
  EXPECT_EQ(pc::in_port(0x40), 0x0E) << "high byte of 0x1200 - 0x303";
}

TEST_F(DeviceTest, FirstLatchHoldsUntilReadAndAControlWordDropsIt) {
  pc::disable_interrupts();
  program(0x34, {0x00, 0x10});  // mode 2, 4,096
  pc::out_port(0x43, 0x00);
  spend(50);
  pc::out_port(0x43, 0x00);
  EXPECT_EQ(read_count(), 0x0FFF) << "a second latch command before the read changes nothing";
  // A latch left unread, then a new control word and divisor.
  pc::out_port(0x43, 0x00);
  program(0x34, {0x00, 0x20});
  EXPECT_EQ(latched_count_after(1), 0x1FFF);
}

TEST_F(DeviceTest, ControlWordRestartsTheByteOrderOfWritesAndReads) {
  pc::disable_interrupts();
  program(0x34, {0x99});  // half a divisor, then a new control word
  program(0x34, {0x34, 0x12});
  EXPECT_EQ(machine.pit().divisor(), 0x1234u);
  pc::out_port(0x40, 0x78);
  pc::out_port(0x40, 0x56);
  EXPECT_EQ(machine.pit().divisor(), 0x5678u) << "the next divisor starts with its low byte again";
  pc::out_port(0x43, 0x00);
  pc::in_port(0x40);  // half a count, then a new control word
  program(0x34, {0x00, 0x10});
  EXPECT_EQ(latched_count_after(1), 0x0FFF) << "low byte first again";
}

TEST_F(DeviceTest, TimerWaitsForItsDivisorAfterAControlWord) {
  pc::out_port(0x43, 0x36);
  machine.run_for(4 * 65536);
  EXPECT_EQ(machine.irq0_delivered(), 0u);
  pc::out_port(0x40, 0x00);
  pc::out_port(0x40, 0x10);
  machine.run_for(10 * 4096 + 100);
  EXPECT_EQ(machine.irq0_delivered(), 10u);
}

TEST_F(DeviceTest, ControlWordsForChannelsOneAndTwoLeaveChannelZeroAlone) {
  pc::disable_interrupts();
  program(0x34, {0x00, 0x10});  // channel 0: mode 2, 4,096
  const pc::Ticks loaded = machine.now();
  const pc::Ticks edge = machine.pit().next_edge();
  const std::uint64_t loads = machine.pit().loads();
  // Mode words and latch commands for channel 1 (0x41) and channel 2 (0x42),
  // each followed by data for that channel.
  struct Case {
    std::uint8_t control;
    std::uint16_t port;
  };
  const Case cases[] = {{0x76, 0x41}, {0x54, 0x41}, {0x40, 0x41}, {0xB6, 0x42}, {0x90, 0x42}, {0x80, 0x42}};
  for (const auto& [control, port] : cases) {
    SCOPED_TRACE(testing::Message() << "control word 0x" << std::hex << int{control});
    pc::out_port(0x43, control);
    pc::out_port(port, 0x34);
    pc::out_port(port, 0x12);
    EXPECT_EQ(pc::in_port(port), 0xFF) << "channels 1 and 2 are not there";
    EXPECT_EQ(machine.pit().mode(), 2);
    EXPECT_EQ(machine.pit().divisor(), 0x1000u);
    EXPECT_EQ(machine.pit().loads(), loads);
    EXPECT_EQ(machine.pit().next_edge(), edge);
  }
  pc::out_port(0x43, 0x00);
  const pc::Ticks latched = machine.now();
  EXPECT_EQ(read_count(), 0x1000 - (latched - loaded)) << "channel 0 counted on, unlatched until now";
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

TEST_F(DeviceTest, LineInServiceHoldsBackItselfAndLowerLinesButNotHigherOnes) {
  pc::disable_interrupts();  // the test takes the interrupts itself
  pc::Pic& pic = machine.pic();
  pc::out_port(0x21, 0x00);
  struct Case {
    int served;
    int raised;  // while `served` is in service
    bool at_once;
  };
  const Case cases[] = {{0, 0, false}, {0, 1, false}, {2, 2, false}, {2, 5, false}, {2, 1, true},
                        {2, 0, true},  {5, 7, false}, {7, 7, false}, {7, 6, true}};
  for (const auto& [served, raised, at_once] : cases) {
    SCOPED_TRACE(testing::Message() << "IRQ " << raised << " raised while IRQ " << served << " is in service");
    pic.raise(served);
    ASSERT_EQ(pic.acknowledge(), served);
    pic.raise(raised);
    if (at_once) {
      EXPECT_EQ(pic.acknowledge(), raised);
      pc::out_port(0x20, 0x20);
      EXPECT_EQ(pic.in_service(), 1u << served) << "its EOI ends the higher one";
    } else {
      EXPECT_EQ(pic.acknowledge(), -1);
    }
    pc::out_port(0x20, 0x20);
    if (!at_once) {
      EXPECT_EQ(pic.acknowledge(), raised) << "delivered after the EOI";
      pc::out_port(0x20, 0x20);
    }
    EXPECT_EQ(pic.in_service(), 0);
    EXPECT_EQ(pic.requested(), 0);
  }
}

TEST_F(DeviceTest, MaskRegisterHoldsLinesBackAndReadsBackOnItsPort) {
  pc::disable_interrupts();
  pc::Pic& pic = machine.pic();
  EXPECT_EQ(pc::in_port(0x21), 0xFC) << "timer and keyboard enabled at power-on";
  pic.raise(3);
  pic.raise(4);
  pc::out_port(0x21, 0xEF);  // only IRQ 4 enabled
  EXPECT_EQ(pc::in_port(0x21), 0xEF);
  EXPECT_EQ(pic.acknowledge(), 4);
  pc::out_port(0x20, 0x20);
  EXPECT_EQ(pic.acknowledge(), -1) << "IRQ 3 stays requested behind its mask bit";
  EXPECT_EQ(pc::in_port(0x20), 0x08);
  pc::out_port(0x21, 0x00);
  EXPECT_EQ(pic.acknowledge(), 3);
}

TEST_F(DeviceTest, CommandPortReadsTheRegisterThatOcw3SelectsAndEoiEndsTheHighest) {
  pc::disable_interrupts();
  pc::Pic& pic = machine.pic();
  pc::out_port(0x21, 0x00);
  pic.raise(2);
  pic.acknowledge();
  pic.raise(0);
  pic.acknowledge();
  pic.raise(5);  // requested 0x20; in service 0x05, IRQ 0 nested in IRQ 2
  EXPECT_EQ(pc::in_port(0x20), 0x20) << "the request register at power-on";
  struct Case {
    std::uint8_t command;
    std::uint8_t reads;
  };
  const Case cases[] = {
      {0x0B, 0x05},  // read ISR
      {0x08, 0x05},  // no read command: the choice stays
      {0x09, 0x05},
      {0x2B, 0x05},  // OCW3 with the special-mask bit alone: read ISR, no EOI
      {0x0A, 0x20},  // read IRR
      {0x09, 0x20},
      {0x1B, 0x20},  // bit 4 set: an initialisation word, not OCW3
      {0x0B, 0x05},
      {0x20, 0x04},  // the EOI ends IRQ 0, the highest in service
      {0x20, 0x00},
  };
  for (const auto& [command, reads] : cases) {
    SCOPED_TRACE(testing::Message() << "command 0x" << std::hex << int{command});
    const std::uint64_t eois = pic.eoi_count();
    pc::out_port(0x20, command);
    EXPECT_EQ(pc::in_port(0x20), reads);
    EXPECT_EQ(pc::in_port(0x21), 0x00) << "the data port reads the mask";
    EXPECT_EQ(pic.eoi_count(), eois + (command == 0x20 ? 1 : 0));
  }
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
  ASSERT_EQ(machine.produced_midi().size(), 3u);
  EXPECT_TRUE(machine.produced_midi()[0].command);
  EXPECT_FALSE(machine.produced_midi()[2].command);
  EXPECT_TRUE(machine.produced_midi()[2].uart);
  EXPECT_EQ(machine.produced_midi()[2].byte, 0x90);
  EXPECT_EQ(pc::data_bytes(machine.produced_midi()), std::vector<std::uint8_t>{0x90});
  machine.run_for(65536);
  pc::out_port(0x330, 0x80);
  EXPECT_EQ(machine.produced_midi().back().tick, 1u) << "after the first timer interrupt";
  EXPECT_EQ(pc::data_bytes(machine.produced_midi()), (std::vector<std::uint8_t>{0x90, 0x80}));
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

TEST_F(DeviceTest, MpuResetThrowsAwayWhatWasWaiting) {
  machine.mpu()->receive(0x11);
  machine.mpu()->receive(0x22);
  pc::out_port(0x331, 0xFF);
  EXPECT_EQ(machine.mpu()->waiting(), 1u);
  EXPECT_EQ(pc::in_port(0x330), 0xFE) << "only the acknowledge is there";
  EXPECT_EQ(pc::in_port(0x331) & 0x80, 0x80);
  EXPECT_EQ(machine.pic().requested() & 0x04, 0);
}

TEST_F(DeviceTest, MpuStatusAndIrqTwoFollowTheReceiveQueue) {
  // IRQ 2 is masked at power-on, so its request stays visible at the
  // controller while bytes wait.
  pc::Mpu401& mpu = *machine.mpu();
  EXPECT_EQ(pc::in_port(0x331), 0xBF) << "nothing to read, ready to take a byte";
  const std::uint8_t bytes[] = {0x10, 0x20, 0x30};
  for (std::uint8_t b : bytes) mpu.receive(b);
  for (std::uint8_t b : bytes) {
    SCOPED_TRACE(testing::Message() << "before reading 0x" << std::hex << int{b});
    EXPECT_EQ(pc::in_port(0x331), 0x3F) << "DSR clear while a byte waits";
    EXPECT_EQ(machine.pic().requested() & 0x04, 0x04);
    EXPECT_EQ(pc::in_port(0x330), b);
  }
  EXPECT_EQ(pc::in_port(0x331), 0xBF);
  EXPECT_EQ(machine.pic().requested() & 0x04, 0) << "the line falls with the last byte read";
  EXPECT_EQ(pc::in_port(0x330), 0xFF) << "an empty queue reads all ones";
}

TEST_F(DeviceTest, MpuQueueKeepsSixteenBytesInOrderAndLosesTheRest) {
  pc::Mpu401& mpu = *machine.mpu();
  mpu.receive(0xA0);
  mpu.receive(0xA1);
  EXPECT_EQ(pc::in_port(0x330), 0xA0);  // the queue now starts further on
  EXPECT_EQ(pc::in_port(0x330), 0xA1);
  for (int b = 0; b < 17; ++b) mpu.receive(static_cast<std::uint8_t>(b));
  EXPECT_EQ(mpu.waiting(), 16u);
  for (int b = 0; b < 16; ++b) EXPECT_EQ(pc::in_port(0x330), b);
  EXPECT_EQ(pc::in_port(0x331) & 0x80, 0x80) << "the seventeenth byte was lost";
}

TEST_F(DeviceTest, MpuInUartModeIgnoresEveryCommandButReset) {
  pc::out_port(0x331, 0x3F);
  pc::in_port(0x330);
  ASSERT_TRUE(machine.mpu()->uart_mode());
  const std::uint8_t commands[] = {0x3F, 0xAC, 0x01, 0x00, 0xFE};
  for (std::uint8_t command : commands) {
    SCOPED_TRACE(testing::Message() << "command 0x" << std::hex << int{command});
    pc::out_port(0x331, command);
    EXPECT_TRUE(machine.mpu()->uart_mode());
    EXPECT_EQ(pc::in_port(0x331) & 0x80, 0x80) << "no acknowledge";
    EXPECT_EQ(machine.produced_midi().back().byte, command) << "but the sink sees it";
  }
  pc::out_port(0x331, 0xFF);
  EXPECT_FALSE(machine.mpu()->uart_mode());
  EXPECT_EQ(pc::in_port(0x330), 0xFE);
  EXPECT_EQ(pc::in_port(0x331) & 0x80, 0x80) << "one acknowledge";
  pc::out_port(0x331, 0xAC);
  EXPECT_EQ(pc::in_port(0x330), 0xFE) << "in command mode other commands are acknowledged";
}

TEST_F(DeviceTest, MpuBusyForExactlyOneByteTimeAfterDataButNotAfterACommand) {
  pc::disable_interrupts();  // no handler may take clocks in between
  pc::out_port(0x331, 0xFF);
  pc::out_port(0x331, 0x3F);
  EXPECT_EQ(pc::in_port(0x331) & 0x40, 0) << "commands leave the interface ready";
  // Polls at a given number of clocks after a data byte, each after its own
  // byte (a busy poll moves the clock on to the end of the byte).
  struct Case {
    pc::Ticks clocks;
    bool busy;
  };
  const Case cases[] = {{1, true}, {pc::MIDI_BYTE_TICKS - 1, true}, {pc::MIDI_BYTE_TICKS, false}};
  for (const auto& [clocks, busy] : cases) {
    SCOPED_TRACE(testing::Message() << clocks << " clocks after the byte");
    pc::out_port(0x330, 0xF8);
    const pc::Ticks written = machine.now();
    EXPECT_EQ(machine.produced_midi().back().time, written);
    EXPECT_EQ(machine.produced_midi().back().tick, machine.irq0_delivered());
    EXPECT_EQ(machine.mpu()->ready_at(), written + pc::MIDI_BYTE_TICKS);
    spend(clocks - machine.costs().port_access);  // the poll itself takes the last clock
    EXPECT_EQ(pc::in_port(0x331) & 0x40, busy ? 0x40 : 0);
    spend(pc::MIDI_BYTE_TICKS);
  }
}

TEST_F(DeviceTest, UnmappedPortsReadAllOnesAndTakeNoWrites) {
  pc::disable_interrupts();
  // Each side of every mapped range, and ports nothing is near.
  const std::uint16_t ports[] = {0x00, 0x1F, 0x22, 0x3F, 0x44, 0x80, 0x32F, 0x332, 0x3F8, 0xFFFF};
  for (std::uint16_t port : ports) {
    SCOPED_TRACE(testing::Message() << "port 0x" << std::hex << port);
    EXPECT_EQ(pc::in_port(port), 0xFF);
    pc::out_port(port, 0x00);
  }
  EXPECT_EQ(pc::in_port(0x21), 0xFC) << "the mask is as it was";
  EXPECT_EQ(pc::in_port(0x20), 0x00);
  EXPECT_EQ(machine.pit().loads(), 1u) << "only the power-on divisor";
  EXPECT_EQ(machine.pit().mode(), 3);
  EXPECT_TRUE(machine.produced_midi().empty()) << "nothing reached the MPU-401";
}

// A device that answers each read with 0x10 plus the offset and keeps
// what is written to it.
class OffsetDevice final : public pc::IoDevice {
 public:
  pc::PortRead read(std::uint16_t offset) override { return static_cast<std::uint8_t>(0x10 + offset); }
  void write(std::uint16_t offset, std::uint8_t value) override { writes.push_back({offset, value}); }
  std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
};

TEST_F(DeviceTest, MappedDevicesSeeOffsetsFromTheStartOfTheirRange) {
  OffsetDevice first, second;
  machine.map_ports(0x300, 0x303, &first);
  machine.map_ports(0x304, 0x304, &second);
  EXPECT_EQ(pc::in_port(0x300), 0x10);
  EXPECT_EQ(pc::in_port(0x303), 0x13);
  EXPECT_EQ(pc::in_port(0x304), 0x10);
  EXPECT_EQ(pc::in_port(0x305), 0xFF);
  pc::out_port(0x302, 0x55);
  pc::out_port(0x304, 0x66);
  EXPECT_EQ(first.writes, (std::vector<std::pair<std::uint16_t, std::uint8_t>>{{2, 0x55}}));
  EXPECT_EQ(second.writes, (std::vector<std::pair<std::uint16_t, std::uint8_t>>{{0, 0x66}}));
}

// The interface alone, with no machine: it drives the lines it is given
// and says with a status read how long it stays busy.
TEST(MpuLinesTest, TheInterfaceDrivesItsLinesAndSaysHowLongItIsBusy) {
  pc::Ticks now = 100;
  std::vector<bool> irq;
  std::vector<std::pair<std::uint8_t, bool>> out;
  pc::Mpu401 mpu(now, {[&](bool level) { irq.push_back(level); },
                       [&](std::uint8_t byte, bool command, bool) { out.push_back({byte, command}); }});
  EXPECT_EQ(irq, std::vector<bool>{false}) << "power-on leaves the line low";
  mpu.write(1, MPU_CMD_UART);
  EXPECT_EQ(irq.back(), true) << "the acknowledge waits";
  EXPECT_EQ(mpu.read(0).value, MPU_ACK);
  EXPECT_EQ(irq.back(), false);
  mpu.write(0, 0x90);
  EXPECT_EQ(out, (std::vector<std::pair<std::uint8_t, bool>>{{MPU_CMD_UART, true}, {0x90, false}}));
  const pc::PortRead busy = mpu.read(1);
  EXPECT_TRUE(busy.value & DRR);
  EXPECT_EQ(busy.unchanged_until, 100 + pc::MIDI_BYTE_TICKS);
  now = busy.unchanged_until;
  const pc::PortRead ready = mpu.read(1);
  EXPECT_FALSE(ready.value & DRR);
  EXPECT_EQ(ready.unchanged_until, 0u) << "ready, it may change at any time";
  mpu.write(1, MPU_CMD_RESET);
  EXPECT_FALSE(mpu.uart_mode());
  EXPECT_EQ(mpu.waiting(), 1u) << "only the reset's acknowledge";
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
