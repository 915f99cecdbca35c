#include "mididrv/mpu_port.h"

#include "pc/pc.h"

namespace {
std::uint16_t data_port() { return MPU_BASE_PORT; }
std::uint16_t status_port() { return static_cast<std::uint16_t>(MPU_BASE_PORT + 1); }

// Reads the status port until `bit` is clear, at most MPU_POLL_LIMIT
// times. True when it cleared.
bool wait_status_clear(std::uint8_t bit) {
  for (std::uint16_t polls = 0; polls < MPU_POLL_LIMIT; ++polls) {
    if (!(pc::in_port(status_port()) & bit)) return true;
  }
  return false;
}
}  // namespace

std::uint16_t mpu_reset() {
  for (int attempt = 0; attempt < MPU_RESET_TRIES; ++attempt) {
    // The reset goes out without waiting for DRR: an interface stuck busy
    // is exactly what a reset is for.
    pc::out_port(status_port(), MPU_CMD_RESET);
    wait_status_clear(DSR);
    if (pc::in_port(data_port()) == MPU_ACK) return 0;
  }
  return MPU_NOT_FOUND;
}

std::uint16_t mpu_command(std::uint8_t command) {
  if (!wait_status_clear(DRR)) return 0;
  pc::out_port(status_port(), command);
  for (std::uint16_t reads = 0; reads < MPU_POLL_LIMIT; ++reads) {
    if (pc::in_port(data_port()) == MPU_ACK) return 1;
  }
  return 0;
}

std::uint16_t mpu_put(std::uint8_t byte) {
  std::uint16_t result = 0;
  if (wait_status_clear(DRR)) {
    pc::out_port(data_port(), byte);
    result = 1;
  }
  mpu_drain();
  return result;
}

void mpu_drain() {
  while (!(pc::in_port(status_port()) & DSR)) pc::in_port(data_port());
}

void mpu_irq_isr() {
  if (!(pc::in_port(status_port()) & DSR)) pc::in_port(data_port());
  pc::out_port(PIC_COMMAND_PORT, PIC_EOI);
}
