// The MPU-401 port against the virtual MPU-401 and against small scripted
// interfaces that misbehave in the ways a real card or an empty slot can.

#include <deque>
#include <vector>

#include "fixture.h"
#include "mididrv/mpu_port.h"
#include "pc/pc.h"

namespace {

// One access of the driver to the interface.
struct Access {
  enum Kind { status_read, data_read, data_write, command_write } kind;
  std::uint8_t byte;
  bool operator==(const Access&) const = default;
};

// An interface whose answers the test scripts: each command written queues
// the next list of `answers` as received bytes; DSR is clear while any is
// waiting. `never_ready` keeps DRR set; `idle_read` is what the data port
// gives when nothing waits.
class ScriptedMpu : public pc::IoDevice {
 public:
  pc::PortRead read(std::uint16_t offset) override {
    if (offset == 1) {
      std::uint8_t status = other_status_bits;
      if (never_ready) status |= DRR;
      if (received.empty()) status |= DSR;
      log.push_back({Access::status_read, status});
      return status;
    }
    std::uint8_t byte = idle_read;
    if (!received.empty()) {
      byte = received.front();
      received.pop_front();
    }
    log.push_back({Access::data_read, byte});
    return byte;
  }

  void write(std::uint16_t offset, std::uint8_t value) override {
    if (offset == 0) {
      log.push_back({Access::data_write, value});
      return;
    }
    log.push_back({Access::command_write, value});
    if (!answers.empty()) {
      for (std::uint8_t b : answers.front()) received.push_back(b);
      answers.pop_front();
    }
  }

  std::size_t count(Access::Kind kind) const {
    std::size_t n = 0;
    for (const Access& a : log) n += a.kind == kind ? 1 : 0;
    return n;
  }

  // The accesses other than status reads, in order.
  std::vector<Access> transfers() const {
    std::vector<Access> out;
    for (const Access& a : log) {
      if (a.kind != Access::status_read) out.push_back(a);
    }
    return out;
  }

  std::deque<std::vector<std::uint8_t>> answers;
  std::deque<std::uint8_t> received;
  bool never_ready = false;
  std::uint8_t other_status_bits = 0x3F;
  std::uint8_t idle_read = 0xFF;
  std::vector<Access> log;
};

class MpuPortTest : public DriverTest {
 protected:
  // A machine without the virtual MPU-401, with `fake` on `base` and base + 1.
  void use_fake(std::uint16_t base = 0x330) {
    boot(false);
    machine->map_ports(base, static_cast<std::uint16_t>(base + 1), &fake);
  }
  ScriptedMpu fake;
};

TEST_F(MpuPortTest, ResetOfThePresentInterfaceIsAcknowledgedAtOnce) {
  EXPECT_EQ(mpu_reset(), 0);
  ASSERT_EQ(machine->produced_midi().size(), 1u);
  EXPECT_TRUE(machine->produced_midi()[0].command);
  EXPECT_EQ(machine->produced_midi()[0].byte, MPU_CMD_RESET);
  EXPECT_EQ(machine->mpu()->waiting(), 0u);  // the acknowledge was read
}

TEST_F(MpuPortTest, ResetTriesAgainAfterAWrongAnswer) {
  use_fake();
  fake.answers = {{0x00}, {MPU_ACK}};
  EXPECT_EQ(mpu_reset(), 0);
  EXPECT_EQ(fake.transfers(), (std::vector<Access>{{Access::command_write, MPU_CMD_RESET},
                                                   {Access::data_read, 0x00},
                                                   {Access::command_write, MPU_CMD_RESET},
                                                   {Access::data_read, MPU_ACK}}));
}

TEST_F(MpuPortTest, ResetGivesUpAfterFiveTriesOnAnEmptySlot) {
  use_fake();  // reads 0xFF on both ports, as an empty bus does
  fake.other_status_bits = 0x3F;
  fake.never_ready = true;
  EXPECT_EQ(mpu_reset(), MPU_NOT_FOUND);
  EXPECT_EQ(fake.count(Access::command_write), 5u);
  EXPECT_EQ(fake.count(Access::data_read), 5u);
  EXPECT_EQ(fake.count(Access::status_read), 5u * MPU_POLL_LIMIT);
  for (const Access& a : fake.transfers()) {
    if (a.kind == Access::data_read) {
      EXPECT_EQ(a.byte, 0xFF);
    }
  }
}

TEST_F(MpuPortTest, NoInterfaceAtAllGivesNotFoundAndDropsEveryByte) {
  boot(false);
  EXPECT_EQ(mpu_reset(), MPU_NOT_FOUND);
  EXPECT_EQ(mpu_put(0x90), 0);
  EXPECT_EQ(mpu_command(MPU_CMD_UART), 0);
  EXPECT_TRUE(machine->produced_midi().empty());
}

TEST_F(MpuPortTest, PutOnAnEmptySlotDropsTheByteWithoutDraining) {
  use_fake();
  fake.never_ready = true;
  EXPECT_EQ(mpu_put(0x3C), 0);
  EXPECT_EQ(fake.count(Access::status_read), MPU_POLL_LIMIT + 1u);  // the wait, then the drain's look
  EXPECT_TRUE(fake.transfers().empty());
}

TEST_F(MpuPortTest, PutWritesTheByteFirstThenDiscardsEverythingReceived) {
  use_fake();
  fake.received = {0x11, 0x22, 0x33};
  EXPECT_EQ(mpu_put(0x90), 1);
  EXPECT_EQ(fake.transfers(), (std::vector<Access>{{Access::data_write, 0x90},
                                                   {Access::data_read, 0x11},
                                                   {Access::data_read, 0x22},
                                                   {Access::data_read, 0x33}}));
  EXPECT_TRUE(fake.received.empty());
}

TEST_F(MpuPortTest, PutOnAnInterfaceNeverReadyStillDrainsItsInput) {
  use_fake();
  fake.never_ready = true;
  fake.received = {0x11, 0x22};
  EXPECT_EQ(mpu_put(0x90), 0);
  EXPECT_EQ(fake.transfers(), (std::vector<Access>{{Access::data_read, 0x11}, {Access::data_read, 0x22}}));
}

TEST_F(MpuPortTest, PutWaitsForTheWireOfTheVirtualInterface) {
  EXPECT_EQ(mpu_put(0x90), 1);
  EXPECT_EQ(mpu_put(0x3C), 1);
  ASSERT_EQ(machine->produced_midi().size(), 2u);
  EXPECT_GE(machine->produced_midi()[1].time - machine->produced_midi()[0].time, pc::MIDI_BYTE_TICKS);
  EXPECT_EQ(pc::data_bytes(machine->produced_midi()), (Bytes{0x90, 0x3C}));
}

TEST_F(MpuPortTest, CommandReadsTheDataPortUntilTheAcknowledge) {
  use_fake();
  fake.answers = {{0x00, 0x42, MPU_ACK, 0x55}};
  EXPECT_EQ(mpu_command(MPU_CMD_UART), 1);
  // The data port is read directly, DSR or not, and the byte after the
  // acknowledge is left waiting.
  EXPECT_EQ(fake.transfers(), (std::vector<Access>{{Access::command_write, MPU_CMD_UART},
                                                   {Access::data_read, 0x00},
                                                   {Access::data_read, 0x42},
                                                   {Access::data_read, MPU_ACK}}));
  EXPECT_EQ(fake.received.size(), 1u);
}

TEST_F(MpuPortTest, CommandFailures) {
  {
    SCOPED_TRACE("never ready: nothing is written");
    use_fake();
    fake.never_ready = true;
    EXPECT_EQ(mpu_command(MPU_CMD_UART), 0);
    EXPECT_EQ(fake.count(Access::status_read), MPU_POLL_LIMIT);
    EXPECT_TRUE(fake.transfers().empty());
  }
  {
    SCOPED_TRACE("ready but never acknowledging");
    fake = ScriptedMpu{};
    use_fake();
    fake.idle_read = 0x00;
    EXPECT_EQ(mpu_command(MPU_CMD_UART), 0);
    EXPECT_EQ(fake.count(Access::command_write), 1u);
    EXPECT_EQ(fake.count(Access::data_read), MPU_POLL_LIMIT);
  }
}

TEST_F(MpuPortTest, CommandSwitchesTheVirtualInterfaceToUartMode) {
  ASSERT_EQ(mpu_reset(), 0);
  EXPECT_EQ(mpu_command(MPU_CMD_UART), 1);
  EXPECT_TRUE(machine->mpu()->uart_mode());
  EXPECT_EQ(machine->mpu()->waiting(), 0u);
}

TEST_F(MpuPortTest, EveryAccessReadsTheBasePortAfresh) {
  use_fake(0x300);
  fake.answers = {{MPU_ACK}};
  EXPECT_EQ(mpu_reset(), MPU_NOT_FOUND);  // nothing on 0x330 any more
  EXPECT_TRUE(fake.log.empty());
  MPU_BASE_PORT = 0x300;
  EXPECT_EQ(mpu_reset(), 0);
  EXPECT_EQ(mpu_put(0x90), 1);
  EXPECT_EQ(fake.transfers().back(), (Access{Access::data_write, 0x90}));
}

TEST_F(MpuPortTest, InterruptHandlerTakesOneByteAndAcknowledges) {
  machine->mpu()->receive(0x11);
  machine->mpu()->receive(0x22);
  const std::uint64_t eois = machine->pic().eoi_count();
  mpu_irq_isr();
  EXPECT_EQ(machine->mpu()->waiting(), 1u);
  EXPECT_EQ(machine->pic().eoi_count(), eois + 1);
  mpu_irq_isr();
  mpu_irq_isr();  // nothing left: only the acknowledge
  EXPECT_EQ(machine->mpu()->waiting(), 0u);
  EXPECT_EQ(machine->pic().eoi_count(), eois + 3);
}

TEST_F(MpuPortTest, InterruptHandlerServesIrq2OnceTheLineIsEnabled) {
  ASSERT_EQ(driver_init(), 0);
  // The driver leaves the mask alone; enable IRQ 2 as a setup program would.
  pc::out_port(0x21, static_cast<std::uint8_t>(pc::Pic::POWER_ON_MASK & ~0x04));
  const std::uint64_t before = machine->irq2_delivered();
  machine->mpu()->receive(0x42);
  run_interrupts(1);
  EXPECT_EQ(machine->irq2_delivered(), before + 1);
  EXPECT_EQ(machine->mpu()->waiting(), 0u);
}

}  // namespace
