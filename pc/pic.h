#pragma once
// The primary 8259 interrupt controller: eight request lines, fixed
// priority (IRQ 0 highest), edge-triggered requests, the mask register,
// the non-specific end-of-interrupt and the choice of register that a read
// of the command port returns. The BIOS has initialised it before any
// program runs; initialisation words, specific end-of-interrupts, priority
// rotation, the special mask and polling are not modelled and are counted
// (unmodelled()).

#include <cstdint>

#include "hardware/hardware.h"
#include "pc/io.h"

namespace pc {

class Pic : public IoDevice {
 public:
  // At power-on the BIOS enables the timer and the keyboard; IRQ 2 stays
  // masked, as on a PC whose MPU-401 line is not enabled at the controller.
  static constexpr std::uint8_t POWER_ON_MASK = 0xFC;

  Pic() { reset(); }
  // As the BIOS leaves it: nothing requested or in service, POWER_ON_MASK,
  // reads of the command port give the request register.
  void reset() { s_ = State{}; }

  // A rising edge on request line `irq`.
  void raise(int irq) { s_.irr |= static_cast<std::uint8_t>(1u << irq); }
  // The request line went low again before it was served.
  void lower(int irq) { s_.irr &= static_cast<std::uint8_t>(~(1u << irq)); }
  // The line the processor would be given now, or -1.
  int pending() const;
  // The processor takes the interrupt: moves it from requested to in service.
  int acknowledge();
  // Whether a request on `irq` would be delivered as soon as it is raised.
  bool would_deliver(int irq) const;

  std::uint8_t requested() const { return s_.irr; }
  std::uint8_t in_service() const { return s_.isr; }
  std::uint8_t mask() const { return s_.imr; }
  // How many end-of-interrupt commands have been written.
  std::uint64_t eoi_count() const { return eoi_count_; }
  // Commands the model ignores (see above).
  std::uint64_t unmodelled() const { return unmodelled_; }

  PortRead read(std::uint16_t offset) override;
  void write(std::uint16_t offset, std::uint8_t value) override;

 private:
  struct State {
    std::uint8_t irr = 0;  // requested
    std::uint8_t isr = 0;  // in service
    std::uint8_t imr = POWER_ON_MASK;
    bool read_isr = false;
  };

  int highest_in_service() const;
  State s_;
  std::uint64_t eoi_count_ = 0;
  std::uint64_t unmodelled_ = 0;
};

}  // namespace pc
