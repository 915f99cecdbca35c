#pragma once
// The primary 8259 interrupt controller: eight request lines, fixed
// priority (IRQ 0 highest), edge-triggered requests, the mask register and
// the non-specific end-of-interrupt.

#include <cstdint>

#include "pc/io.h"

namespace pc {

inline constexpr std::uint16_t PIC_COMMAND_PORT = 0x20;
inline constexpr std::uint16_t PIC_DATA_PORT = 0x21;
inline constexpr std::uint8_t PIC_EOI = 0x20;  // non-specific end of interrupt

class Pic : public IoDevice {
 public:
  // At power-on the BIOS enables the timer and the keyboard; IRQ 2 stays
  // masked, as on a PC whose MPU-401 line is not enabled at the controller.
  static constexpr std::uint8_t POWER_ON_MASK = 0xFC;

  // A rising edge on request line `irq`.
  void raise(int irq) { irr_ |= static_cast<std::uint8_t>(1u << irq); }
  // The request line went low again before it was served.
  void lower(int irq) { irr_ &= static_cast<std::uint8_t>(~(1u << irq)); }
  // The line the processor would be given now, or -1.
  int pending() const;
  // The processor takes the interrupt: moves it from requested to in service.
  int acknowledge();
  // Whether a request on `irq` would be delivered as soon as it is raised.
  bool would_deliver(int irq) const;

  std::uint8_t requested() const { return irr_; }
  std::uint8_t in_service() const { return isr_; }
  std::uint8_t mask() const { return imr_; }
  // How many end-of-interrupt commands have been written.
  std::uint64_t eoi_count() const { return eoi_count_; }

  std::uint8_t read(std::uint16_t offset) override;
  void write(std::uint16_t offset, std::uint8_t value) override;

 private:
  int highest_in_service() const;
  std::uint8_t irr_ = 0;
  std::uint8_t isr_ = 0;
  std::uint8_t imr_ = POWER_ON_MASK;
  bool read_isr_ = false;
  std::uint64_t eoi_count_ = 0;
};

}  // namespace pc
