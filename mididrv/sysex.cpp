#include "mididrv/sysex.h"

#include "mididrv/mpu_port.h"
#include "pc/pc.h"

const std::uint8_t SYSEX_HEADER[6] = {MIDI_SYSEX, ROLAND_ID, MT32_DEVICE_ID, MT32_MODEL_ID, ROLAND_DT1,
                                      SYSEX_END_OF_BODY};

namespace {
std::uint16_t read_channel0() {
  const std::uint8_t low = pc::in_port(PIT_CHANNEL0_PORT);
  const std::uint8_t high = pc::in_port(PIT_CHANNEL0_PORT);
  return static_cast<std::uint16_t>(high << 8 | low);
}
}  // namespace

const std::uint8_t* sysex_send(const std::uint8_t* body) {
  for (const std::uint8_t* h = SYSEX_HEADER; *h != SYSEX_END_OF_BODY; ++h) mpu_put(*h);
  std::uint8_t sum = 0;
  const std::uint8_t* p = body;
  for (; *p != SYSEX_END_OF_BODY; ++p) {
    sum = static_cast<std::uint8_t>(sum + *p);
    mpu_put(*p);
  }
  // Roland checksum: the two's complement of the sum of address and data
  // bytes, in 7 bits.
  mpu_put(static_cast<std::uint8_t>(((sum ^ 0xFF) + 1) & 0x7F));
  mpu_put(MIDI_EOX);
  pc::busy_loop(sysex_delay_count, pc::LoopBody::three_nops);
  return p;
}

std::uint16_t measure_empty_loop() {
  pc::disable_interrupts();
  pc::out_port(PIT_CONTROL_PORT, PIT_LATCH_CHANNEL0);
  const std::uint16_t first = read_channel0();
  pc::busy_loop(CAL_LOOP_PASSES, pc::LoopBody::empty);
  // No second latch: this reads the running counter.
  const std::uint16_t second = read_channel0();
  pc::enable_interrupts();
  return static_cast<std::uint16_t>(first - second);
}

std::uint16_t delay_count_for_average(std::uint16_t average) {
  if (average > CAL_AVERAGE_CAP) average = CAL_AVERAGE_CAP;
  // An average of 0 (a processor far faster than the constants foresee)
  // would divide by zero; it is as fast as can be, so it gets the largest
  // count.
  if (average == 0) return CAL_COUNT_MAX;
  std::uint16_t count = static_cast<std::uint16_t>(CAL_SCALE / average + 1);
  if (count > CAL_COUNT_MAX) count = CAL_COUNT_MAX;
  return count;
}

void calibrate_delay() {
  std::uint16_t sum = 0;
  for (std::uint16_t i = 0; i < CAL_MEASUREMENTS; ++i) sum = static_cast<std::uint16_t>(sum + measure_empty_loop());
  const std::uint16_t average = static_cast<std::uint16_t>(sum >> 4);
  sysex_delay_count = static_cast<std::uint16_t>(delay_count_for_average(average) * CAL_COUNT_UNIT);
}
