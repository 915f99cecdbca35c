#pragma once
// Channel 0 of the 8253 interval timer, the one wired to IRQ 0. The control
// port takes the counter-latch command (0x00) and mode programming with
// low-then-high byte access; the data port takes the divisor and gives the
// count. In mode 3 (square wave) the count falls by two per input clock and
// is reloaded every half period; IRQ 0 sees one rising edge per period.

#include <cstdint>

#include "pc/io.h"
#include "pc/types.h"

namespace pc {

inline constexpr std::uint16_t PIT_CHANNEL0_PORT = 0x40;
inline constexpr std::uint16_t PIT_CONTROL_PORT = 0x43;

class Pit : public IoDevice {
 public:
  // `now` is the machine's clock, read at every port access.
  explicit Pit(const Ticks& now);

  // Divisor in input clocks per period (65,536 for a written 0).
  std::uint32_t divisor() const { return divisor_; }
  std::uint8_t mode() const { return mode_; }
  // Time of the next rising edge on the output (IRQ 0), NEVER while stopped.
  Ticks next_edge() const { return next_edge_; }
  // Consumes the edges up to `now`; returns how many there were.
  std::uint64_t take_edges(Ticks now);
  // How many times a divisor has been loaded (power-on included).
  std::uint64_t loads() const { return loads_; }

  std::uint8_t read(std::uint16_t offset) override;
  void write(std::uint16_t offset, std::uint8_t value) override;

 private:
  std::uint16_t current_count() const;
  void load(std::uint32_t divisor);

  const Ticks& now_;
  std::uint8_t mode_ = 3;
  std::uint8_t access_ = 3;  // 1 low byte, 2 high byte, 3 low then high
  std::uint32_t divisor_ = 65536;
  Ticks loaded_at_ = 0;
  Ticks next_edge_ = NEVER;
  std::uint8_t write_low_ = 0;
  bool write_high_next_ = false;
  bool read_high_next_ = false;
  bool latched_ = false;
  std::uint16_t latch_ = 0;
  std::uint64_t loads_ = 0;
};

}  // namespace pc
