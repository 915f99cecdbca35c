// The system-exclusive writer's messages and its calibrated pause.

#include <deque>
#include <tuple>

#include "fixture.h"
#include "mididrv/mpu_port.h"
#include "mididrv/sysex.h"
#include "pc/pc.h"

namespace {

class SysexTest : public DriverTest {
 protected:
  // A fresh machine whose processor and bus have the given costs.
  void boot_with_costs(const pc::Costs& costs) {
    reset_driver_state();
    pc::Machine::Config config;
    config.costs = costs;
    machine = std::make_unique<pc::Machine>(config);
    pc::attach(machine.get());
  }
};

TEST_F(SysexTest, MessagesAreFramedAndChecksummed) {
  const std::tuple<const char*, Bytes, Bytes> cases[] = {
      {"worked example", {0x10, 0x00, 0x16, 0x64, 0xFF},
       {0xF0, 0x41, 0x10, 0x16, 0x12, 0x10, 0x00, 0x16, 0x64, 0x76, 0xF7}},
      {"empty data set", {0xFF}, {0xF0, 0x41, 0x10, 0x16, 0x12, 0x00, 0xF7}},
      {"sum a multiple of 128", {0x20, 0x00, 0x00, 0x40, 0x20, 0xFF},
       {0xF0, 0x41, 0x10, 0x16, 0x12, 0x20, 0x00, 0x00, 0x40, 0x20, 0x00, 0xF7}},
      {"sum past 256 wraps", {0x7F, 0x7F, 0x7F, 0xFF}, {0xF0, 0x41, 0x10, 0x16, 0x12, 0x7F, 0x7F, 0x7F, 0x03, 0xF7}},
      {"one byte: only the body is summed", {0x01, 0xFF}, {0xF0, 0x41, 0x10, 0x16, 0x12, 0x01, 0x7F, 0xF7}},
  };
  for (const auto& [name, body, wire] : cases) {
    SCOPED_TRACE(name);
    const std::uint8_t* end = sysex_send(body.data());
    EXPECT_EQ(end, body.data() + body.size() - 1);  // at the terminator, not past it
    EXPECT_EQ(take_midi(), wire);
  }
}

TEST_F(SysexTest, ABankIsWalkedFromTerminatorToTerminator) {
  const Bytes bank = {0x10, 0x00, 0x16, 0x64, 0xFF, 0x01, 0xFF, 0xFF};
  const std::uint8_t* p = bank.data();
  int messages = 0;
  while (*p != 0xFF) {
    p = sysex_send(p) + 1;
    ++messages;
  }
  EXPECT_EQ(messages, 2);
  EXPECT_EQ(take_midi(), (Bytes{0xF0, 0x41, 0x10, 0x16, 0x12, 0x10, 0x00, 0x16, 0x64, 0x76, 0xF7,  //
                                0xF0, 0x41, 0x10, 0x16, 0x12, 0x01, 0x7F, 0xF7}));
}

// An interface that stays busy (DRR set) through one whole wait of the
// driver right after its `busy_after`-th data byte, so that the next byte
// is dropped; it never has anything to read.
class BusyOnceMpu : public pc::IoDevice {
 public:
  explicit BusyOnceMpu(std::size_t busy_after) : busy_after_(busy_after) {}
  pc::PortRead read(std::uint16_t offset) override {
    if (offset == 0) return 0xFF;
    std::uint8_t status = DSR | 0x3F;
    if (busy_reads_ > 0) {
      --busy_reads_;
      status |= DRR;
    }
    return status;
  }
  void write(std::uint16_t offset, std::uint8_t value) override {
    if (offset != 0) return;
    received.push_back(value);
    // The drain after this byte reads the status once, then the wait for
    // the next byte reads it MPU_POLL_LIMIT times.
    if (received.size() == busy_after_) busy_reads_ = MPU_POLL_LIMIT + 1;
  }
  Bytes received;

 private:
  std::size_t busy_after_;
  std::uint32_t busy_reads_ = 0;
};

TEST_F(SysexTest, ALostByteStillCountsInTheChecksum) {
  // F0 41 10 16 12 | 10 00 16 64 | 76 F7: the byte after the n-th is lost,
  // and the checksum is still that of the whole body.
  const Bytes body = {0x10, 0x00, 0x16, 0x64, 0xFF};
  const std::pair<std::size_t, Bytes> cases[] = {
      {5, {0xF0, 0x41, 0x10, 0x16, 0x12, 0x00, 0x16, 0x64, 0x76, 0xF7}},
      {7, {0xF0, 0x41, 0x10, 0x16, 0x12, 0x10, 0x00, 0x64, 0x76, 0xF7}},
      {8, {0xF0, 0x41, 0x10, 0x16, 0x12, 0x10, 0x00, 0x16, 0x76, 0xF7}},
      {9, {0xF0, 0x41, 0x10, 0x16, 0x12, 0x10, 0x00, 0x16, 0x64, 0xF7}},
  };
  std::deque<BusyOnceMpu> fakes;  // outlive the machines they are mapped into
  for (const auto& [busy_after, wire] : cases) {
    SCOPED_TRACE(busy_after);
    BusyOnceMpu& fake = fakes.emplace_back(busy_after);
    boot(false);
    machine->map_ports(0x330, 0x331, &fake);
    EXPECT_EQ(sysex_send(body.data()), body.data() + 4);
    EXPECT_EQ(fake.received, wire);
  }
  // With no interface at all every byte is dropped; the message is still
  // built to its end.
  boot(false);
  EXPECT_EQ(sysex_send(body.data()), body.data() + 4);
}

TEST_F(SysexTest, CountForAverage) {
  const std::pair<std::uint16_t, std::uint16_t> cases[] = {
      {0, 63},    {1, 63},    {335, 63},  {336, 62},  {500, 42},  {1000, 21},
      {2080, 11}, {2081, 10}, {2311, 10}, {2312, 9},  {2600, 9},  {3000, 9}, {65535, 9},
  };
  for (const auto& [average, count] : cases) {
    EXPECT_EQ(delay_count_for_average(average), count) << "average " << average;
  }
}

// Virtual time from the end byte of an empty message to sysex_send's return:
// the drain after the end byte, then the pause.
pc::Ticks time_after_message(pc::Machine& machine) {
  const Bytes body = {0xFF};
  sysex_send(body.data());
  return machine.now() - machine.produced_midi().back().time;
}

TEST_F(SysexTest, BeforeCalibrationThePauseIs62PassesOfThreeNops) {
  EXPECT_EQ(sysex_delay_count, 62);
  const pc::Ticks with_pause = time_after_message(*machine);
  sysex_delay_count = 0;
  const pc::Ticks without_pause = time_after_message(*machine);
  EXPECT_EQ(with_pause - without_pause, 62 * machine->costs().nop_loop_pass);
}

TEST_F(SysexTest, CalibrationOnTheVirtualMachine) {
  // 256 empty passes take 512 clocks, about 1,030 counts of the mode-3
  // timer with the reads around them: count 21.
  const std::uint16_t counts = measure_empty_loop();
  EXPECT_GE(counts, 1024);
  EXPECT_LT(counts, 1040);
  calibrate_delay();
  EXPECT_EQ(sysex_delay_count, 21 * CAL_COUNT_UNIT);
  EXPECT_TRUE(machine->interrupts_enabled());
  EXPECT_EQ(machine->pit().divisor(), 65536u);  // calibration leaves the timer alone

  const pc::Ticks pause = time_after_message(*machine);
  EXPECT_GE(pause, 21504 * machine->costs().nop_loop_pass);
  // At least the 40 ms an early MT-32 needs after a message.
  EXPECT_GE(pc::ticks_to_us(pause), 40'000u);
}

TEST_F(SysexTest, CalibrationFollowsTheProcessorSpeed) {
  const std::tuple<const char*, pc::Ticks, pc::Ticks, std::uint16_t> cases[] = {
      // name, port access, empty loop pass, count
      {"twice as fast", 1, 1, 41},
      {"very slow: the average is capped", 1, 6, 9},
      // 16 measurements of 10,250 counts overflow the 16-bit sum: average 2,048.
      {"slower still: the sum wraps", 1, 20, 11},
      {"so fast the loop measures nothing: no division by zero", 0, 0, 63},
  };
  for (const auto& [name, port_access, loop_pass, count] : cases) {
    SCOPED_TRACE(name);
    pc::Costs costs;
    costs.port_access = port_access;
    costs.empty_loop_pass = loop_pass;
    boot_with_costs(costs);
    calibrate_delay();
    EXPECT_EQ(sysex_delay_count, count * CAL_COUNT_UNIT);
  }
}

}  // namespace
