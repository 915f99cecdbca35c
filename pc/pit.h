#pragma once
// Channel 0 of the 8253 interval timer, the one wired to IRQ 0. The control
// port takes the counter-latch command (0x00) and mode programming with
// low-byte, high-byte or low-then-high access; the data port takes the
// divisor and gives the count. In mode 3 (square wave) the count falls by
// two per input clock and is reloaded every half period; IRQ 0 sees one
// rising edge per period. Channels 1 and 2, BCD counting and the one-shot
// modes are not modelled: accesses to them are counted (unmodelled()).

#include <cstdint>

#include "hardware/hardware.h"
#include "pc/io.h"
#include "pc/types.h"

namespace pc {

class Pit : public IoDevice {
 public:
  // `now` is the machine's clock, read at every port access.
  explicit Pit(const Ticks& now);

  // Power-on, as the BIOS leaves channel 0: mode 3, low-then-high access,
  // divisor 65,536 loaded now.
  void reset();

  // Divisor in input clocks per period (65,536 for a written 0).
  std::uint32_t divisor() const { return s_.divisor; }
  // The mode last programmed (0 to 5; 6 and 7 are 2 and 3).
  std::uint8_t mode() const { return s_.mode; }
  // Time of the next rising edge on the output (IRQ 0), NEVER while stopped.
  Ticks next_edge() const { return s_.next_edge; }
  // Consumes the edges up to `now`; returns how many there were.
  std::uint64_t take_edges(Ticks now);
  // How many times a divisor has been loaded (power-on included).
  std::uint64_t loads() const { return loads_; }
  // Port accesses the model ignores: channels 1 and 2, BCD counting, and
  // modes other than 2 and 3.
  std::uint64_t unmodelled() const { return unmodelled_; }

  PortRead read(std::uint16_t offset) override;
  void write(std::uint16_t offset, std::uint8_t value) override;

 private:
  struct State {
    std::uint8_t mode = 3;
    std::uint8_t access = 3;  // 1 low byte, 2 high byte, 3 low then high
    std::uint32_t divisor = 65536;
    Ticks loaded_at = 0;
    Ticks next_edge = NEVER;
    std::uint8_t write_low = 0;
    bool write_high_next = false;
    bool read_high_next = false;
    bool latched = false;
    std::uint16_t latch = 0;
  };

  std::uint16_t current_count() const;
  void load(std::uint32_t divisor);
  void control(std::uint8_t value);

  const Ticks& now_;
  State s_;
  std::uint64_t loads_ = 0;
  std::uint64_t unmodelled_ = 0;
};

}  // namespace pc
