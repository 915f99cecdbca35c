// What the machine does not model is counted, not dropped silently, and a
// port map that would overlap fails with a message; devices start from
// their reset step.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "pc/machine.h"
#include "pc/pc.h"

namespace {

// Drives an emulated PC through port reads and writes, then inspects the machine's counters and
// device state. Each test starts with its own machine, which the free functions in_port and
// out_port reach through the attach scope. The first two tests form a pair: accesses that must
// leave every counter at zero, then accesses that must each raise one named counter. The others
// check the port map's limits and the devices' reset steps.
class UnmodelledTest : public ::testing::Test {
 protected:
  pc::Machine machine;
  // Declared after machine, so it attaches a finished machine and is destroyed before it.
  pc::AttachScope attached{machine};
};

TEST_F(UnmodelledTest, WhatTheProgramsUseIsModelledAndCountsNothing) {
  // The driver's own accesses: timer channel 0 in mode 3 and its latch, the
  // end of interrupt, the mask and register reads, MPU-401 reset and UART
  // mode, data bytes in UART mode.
  pc::out_port(PIT_CONTROL_PORT, PIT_CHANNEL0_SQUARE_WAVE);
  // Low byte, then high byte: 0x4C90 is a divisor of 19600, about 61 interrupts a second from the
  // PC's 1.193182 MHz timer clock.
  pc::out_port(PIT_CHANNEL0_PORT, 0x90);
  pc::out_port(PIT_CHANNEL0_PORT, 0x4C);
  // The latch freezes the count, so the two reads that follow return the low and high bytes of one
  // value.
  pc::out_port(PIT_CONTROL_PORT, PIT_LATCH_CHANNEL0);
  pc::in_port(PIT_CHANNEL0_PORT);
  pc::in_port(PIT_CHANNEL0_PORT);
  pc::out_port(PIC_COMMAND_PORT, PIC_EOI);
  pc::out_port(PIC_COMMAND_PORT, 0x0B);  // OCW3: read the in-service register
  pc::in_port(PIC_COMMAND_PORT);
  pc::out_port(PIC_DATA_PORT, pc::Pic::POWER_ON_MASK);
  pc::out_port(MPU_DEFAULT_PORT + 1, MPU_CMD_RESET);
  pc::in_port(MPU_DEFAULT_PORT);
  pc::out_port(MPU_DEFAULT_PORT + 1, MPU_CMD_UART);
  pc::in_port(MPU_DEFAULT_PORT);
  // The same byte counts as data_in_command_mode in the next test; here the UART command has gone
  // first.
  pc::out_port(MPU_DEFAULT_PORT, 0x90);
  EXPECT_FALSE(machine.unmodelled().any());
}

TEST_F(UnmodelledTest, EachUnmodelledUseIsCountedWhereItHappened) {
  using U = pc::Machine::Unmodelled;
  // Each row sets exactly one of the two member pointers, which picks the counter to check. In the
  // control words, 0xB6 selects channel 2, 0x30 selects channel 0 in mode 0, and 0x37 has the BCD
  // bit (bit 0) set.
  const struct {
    const char* what;
    void (*act)(pc::Machine&);
    std::uint64_t U::*counter;
    std::uint64_t pc::Mpu401::Unmodelled::*mpu_counter;
  } cases[] = {
      {"timer channel 2 read", [](pc::Machine&) { pc::in_port(PIT_CHANNEL2_PORT); }, &U::timer, nullptr},
      {"timer channel 1 written", [](pc::Machine&) { pc::out_port(PIT_CHANNEL0_PORT + 1, 0); }, &U::timer, nullptr},
      {"timer channel 2 programmed", [](pc::Machine&) { pc::out_port(PIT_CONTROL_PORT, 0xB6); }, &U::timer, nullptr},
      {"timer one-shot mode", [](pc::Machine&) { pc::out_port(PIT_CONTROL_PORT, 0x30); }, &U::timer, nullptr},
      {"timer BCD counting", [](pc::Machine&) { pc::out_port(PIT_CONTROL_PORT, 0x37); }, &U::timer, nullptr},
      {"controller initialised", [](pc::Machine&) { pc::out_port(PIC_COMMAND_PORT, 0x11); }, &U::interrupt_controller, nullptr},
      {"specific end of interrupt", [](pc::Machine&) { pc::out_port(PIC_COMMAND_PORT, 0x60); }, &U::interrupt_controller, nullptr},
      {"controller polled", [](pc::Machine&) { pc::out_port(PIC_COMMAND_PORT, 0x0C); }, &U::interrupt_controller, nullptr},
      {"MPU-401 queue overrun",
       [](pc::Machine& m) {
         // The <= sends QUEUE_SIZE + 1 bytes with no reads between, so only the last finds the
         // queue full.
         for (std::size_t i = 0; i <= pc::Mpu401::QUEUE_SIZE; ++i) m.mpu()->receive(0x42);
       },
       nullptr, &pc::Mpu401::Unmodelled::queue_overruns},
      {"MPU-401 intelligent-mode command", [](pc::Machine&) { pc::out_port(MPU_DEFAULT_PORT + 1, 0xAC); }, nullptr,
       &pc::Mpu401::Unmodelled::commands},
      {"MPU-401 data in command mode", [](pc::Machine&) { pc::out_port(MPU_DEFAULT_PORT, 0x90); }, nullptr,
       &pc::Mpu401::Unmodelled::data_in_command_mode},
  };
  for (const auto& [what, act, counter, mpu_counter] : cases) {
    // A new machine for each row keeps the counts separate; while scope lives, port accesses go to
    // it and not to the fixture's machine.
    pc::Machine fresh;
    pc::AttachScope scope(fresh);
    act(fresh);
    const U u = fresh.unmodelled();
    EXPECT_TRUE(u.any()) << what;
    if (counter) {
      EXPECT_EQ(u.*counter, 1u) << what;
    } else {
      EXPECT_EQ(u.mpu.*mpu_counter, 1u) << what;
    }
  }
}

TEST_F(UnmodelledTest, OverlappingOrFullPortMapsFailWithAMessage) {
  pc::Pic other;
  try {
    // Both ends of a range are inclusive, so a single shared port, 0x331, is enough to be refused.
    machine.map_ports(0x331, 0x332, &other);
    FAIL() << "ports 0x331-0x332 overlap the MPU-401";
  } catch (const std::logic_error& e) {
    EXPECT_NE(std::string(e.what()).find("0x331-0x332 overlap the mapped ports 0x330-0x331"), std::string::npos)
        << e.what();
  }
  EXPECT_THROW(machine.map_ports(0x10, 0x0F, &other), std::logic_error) << "an empty range";
  // The map has room for eight ranges; three are the machine's own.
  for (std::uint16_t port = 0x100; port < 0x105; ++port) machine.map_ports(port, port, &other);
  // The loop added five ranges to the machine's three, so this ninth one fails although port 0x200
  // is free.
  EXPECT_THROW(machine.map_ports(0x200, 0x200, &other), std::logic_error);
}

TEST_F(UnmodelledTest, ResetStepsPutTheDevicesBackAsAtPowerOn) {
  pc::out_port(PIT_CONTROL_PORT, 0x14);  // channel 0, low byte only, mode 2
  pc::out_port(PIT_CHANNEL0_PORT, 0x80);
  pc::out_port(PIC_DATA_PORT, 0x00);
  machine.pic().raise(3);
  pc::out_port(MPU_DEFAULT_PORT + 1, MPU_CMD_RESET);
  pc::out_port(MPU_DEFAULT_PORT + 1, MPU_CMD_UART);

  machine.pit().reset();
  EXPECT_EQ(machine.pit().mode(), 3);
  EXPECT_EQ(machine.pit().divisor(), 65536u);
  // No machine time has passed since the reset, so the next edge lies one full default period
  // ahead of now.
  EXPECT_EQ(machine.pit().next_edge(), machine.now() + 65536);
  machine.pic().reset();
  EXPECT_EQ(machine.pic().mask(), pc::Pic::POWER_ON_MASK);
  EXPECT_EQ(machine.pic().requested(), 0);
  machine.mpu()->reset();
  EXPECT_FALSE(machine.mpu()->uart_mode());
  EXPECT_EQ(machine.mpu()->waiting(), 0u) << "both acknowledges are gone";
  // The controller's requests were already cleared above, so this shows that resetting the MPU-401
  // does not raise its line again.
  EXPECT_EQ(machine.pic().requested() & (1 << MPU_IRQ), 0) << "and the line with them";
}

}  // namespace
