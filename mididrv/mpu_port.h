#pragma once
// The MPU-401 port: reset and detection, acknowledged commands, MIDI bytes
// with a bounded wait, and the discarding of whatever the interface has
// received. Waits are counted in port reads, never in time.

#include <cstdint>

#include "hardware/hardware.h"

// Data port; the status (read) and command (write) port is one above.
// Read afresh at every access, so changing it moves the driver to another
// interface. MPU_DEFAULT_PORT (0x330) at load. The status bits (DRR, DSR)
// and the commands are in hardware/hardware.h.
extern std::uint16_t& MPU_BASE_PORT;

inline constexpr std::uint16_t MPU_POLL_LIMIT = 65535;  // port reads per wait, at most
inline constexpr int MPU_RESET_TRIES = 5;
inline constexpr std::uint16_t MPU_NOT_FOUND = 82;

// Resets the interface: 0 when acknowledged, MPU_NOT_FOUND after five tries
// without. Foreground: driver_init and driver_shutdown.
std::uint16_t mpu_reset();
// Writes a command byte once the interface is ready and waits for the
// acknowledge: 1 = written and acknowledged, 0 = not written or never
// acknowledged. Foreground: driver_init with MPU_CMD_UART.
std::uint16_t mpu_command(std::uint8_t command);
// Writes one MIDI byte once the interface is ready, then drains received
// bytes: 1 = written, 0 = never ready and the byte was dropped. Tick and
// foreground alike.
std::uint16_t mpu_put(std::uint8_t byte);
// Reads and discards received bytes until none is waiting. mpu_put only.
void mpu_drain();
// The IRQ 2 handler: discards at most one received byte and acknowledges
// the interrupt at the interrupt controller. Installed on vector 0x0A.
void mpu_irq_isr();
