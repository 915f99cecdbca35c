#include "pc/mpu401.h"

namespace pc {

Mpu401::Mpu401(const Ticks& now, Lines lines) : now_(now), lines_(std::move(lines)) { reset(); }

void Mpu401::reset() {
  s_ = State{.busy_until = s_.busy_until};
  if (lines_.irq) lines_.irq(false);
}

void Mpu401::receive(std::uint8_t byte) {
  if (s_.queue_size == s_.queue.size()) {
    ++unmodelled_.queue_overruns;  // the byte is lost
    return;
  }
  s_.queue[(s_.queue_head + s_.queue_size) % s_.queue.size()] = byte;
  ++s_.queue_size;
  if (lines_.irq) lines_.irq(true);
}

PortRead Mpu401::read(std::uint16_t offset) {
  if (offset == 1) {
    std::uint8_t status = 0x3F;  // the unused bits read as ones
    if (s_.queue_size == 0) status |= DSR;
    // Busy, it reads the same until the byte on the wire is out.
    if (now_ < s_.busy_until) return {static_cast<std::uint8_t>(status | DRR), s_.busy_until};
    return status;
  }
  if (s_.queue_size == 0) return 0xFF;
  const std::uint8_t byte = s_.queue[s_.queue_head];
  s_.queue_head = (s_.queue_head + 1) % s_.queue.size();
  --s_.queue_size;
  if (s_.queue_size == 0 && lines_.irq) lines_.irq(false);
  return byte;
}

void Mpu401::write(std::uint16_t offset, std::uint8_t value) {
  const bool is_command = offset == 1;
  if (lines_.midi_out) lines_.midi_out(value, is_command, s_.uart);
  if (is_command) {
    command(value);
  } else {
    if (!s_.uart) ++unmodelled_.data_in_command_mode;
    s_.busy_until = now_ + MIDI_BYTE_TICKS;
  }
}

void Mpu401::command(std::uint8_t value) {
  if (value == MPU_CMD_RESET) {
    reset();
    receive(MPU_ACK);
    return;
  }
  if (s_.uart) return;  // in UART mode only the reset is understood
  if (value == MPU_CMD_UART) {
    s_.uart = true;
  } else {
    ++unmodelled_.commands;
  }
  receive(MPU_ACK);
}

}  // namespace pc
