#include "pc/mpu401.h"

#include "pc/machine.h"

namespace pc {

std::vector<std::uint8_t> MemoryMidiSink::data_bytes() const {
  std::vector<std::uint8_t> bytes;
  for (const MpuWrite& w : writes) {
    if (!w.command) bytes.push_back(w.byte);
  }
  return bytes;
}

Mpu401::Mpu401(Machine& machine, MidiSink* sink) : machine_(machine), sink_(sink) { reset(); }

void Mpu401::reset() {
  uart_ = false;
  queue_head_ = 0;
  queue_size_ = 0;
  machine_.pic().lower(MPU_IRQ);
}

void Mpu401::receive(std::uint8_t byte) {
  if (queue_size_ == queue_.size()) {
    ++unmodelled_.queue_overruns;  // the byte is lost
    return;
  }
  queue_[(queue_head_ + queue_size_) % queue_.size()] = byte;
  ++queue_size_;
  machine_.pic().raise(MPU_IRQ);
}

std::uint8_t Mpu401::read(std::uint16_t offset) {
  if (offset == 1) {
    std::uint8_t status = 0x3F;  // the unused bits read as ones
    const bool busy = machine_.now() < busy_until_;
    if (busy) status |= DRR;
    if (queue_size_ == 0) status |= DSR;
    // A poll that finds the interface busy learns nothing new until the
    // byte on the wire is out: the clock may go straight there.
    if (busy) machine_.idle_until(busy_until_);
    return status;
  }
  if (queue_size_ == 0) return 0xFF;
  const std::uint8_t byte = queue_[queue_head_];
  queue_head_ = (queue_head_ + 1) % queue_.size();
  --queue_size_;
  if (queue_size_ == 0) machine_.pic().lower(MPU_IRQ);
  return byte;
}

void Mpu401::write(std::uint16_t offset, std::uint8_t value) {
  const bool is_command = offset == 1;
  if (sink_) sink_->mpu_write({machine_.now(), machine_.irq0_delivered(), is_command, uart_, value});
  if (is_command) {
    command(value);
  } else {
    if (!uart_) ++unmodelled_.data_in_command_mode;
    busy_until_ = machine_.now() + MIDI_BYTE_TICKS;
  }
}

void Mpu401::command(std::uint8_t value) {
  if (value == MPU_CMD_RESET) {
    reset();
    receive(MPU_ACK);
    return;
  }
  if (uart_) return;  // in UART mode only the reset is understood
  if (value == MPU_CMD_UART) {
    uart_ = true;
  } else {
    ++unmodelled_.commands;
  }
  receive(MPU_ACK);
}

}  // namespace pc
