#include "pc/pit.h"

namespace pc {

// How channel 0 counts, for a divisor N loaded at time L (clocks):
//
//   mode | count read at time t           | reload         | rising edge on OUT (IRQ 0)
//   -----+--------------------------------+----------------+---------------------------
//    3   | N - 2 × ((t - L) mod N/2)      | every N/2      | at L + N, L + 2N, ...
//    2   | N - ((t - L) mod N)            | every N        | at L + N, L + 2N, ...
//
// A new control word stops the output until the divisor is written; the
// divisor takes effect at once (the count restarts from it).

Pit::Pit(const Ticks& now) : now_(now) { reset(); }

void Pit::reset() {
  s_ = State{};
  load(65536);
}

void Pit::load(std::uint32_t divisor) {
  s_.divisor = divisor;
  s_.loaded_at = now_;
  s_.next_edge = now_ + divisor;
  ++loads_;
}

std::uint64_t Pit::take_edges(Ticks now) {
  if (now < s_.next_edge) return 0;
  const std::uint64_t edges = (now - s_.next_edge) / s_.divisor + 1;
  s_.next_edge += edges * s_.divisor;
  return edges;
}

std::uint16_t Pit::current_count() const {
  const Ticks elapsed = now_ - s_.loaded_at;
  if (s_.mode == 3) {
    // Counts down by two each clock and reloads at every half period.
    const std::uint32_t half = s_.divisor / 2 ? s_.divisor / 2 : 1;
    return static_cast<std::uint16_t>(s_.divisor - 2 * (elapsed % half));
  }
  // Other modes: down by one each clock, reloaded every period.
  return static_cast<std::uint16_t>(s_.divisor - elapsed % s_.divisor);
}

PortRead Pit::read(std::uint16_t offset) {
  if (offset != 0) {
    ++unmodelled_;  // channels 1 and 2
    return 0xFF;
  }
  const std::uint16_t count = s_.latched ? s_.latch : current_count();
  std::uint8_t byte;
  if (s_.access == 1) {
    byte = static_cast<std::uint8_t>(count);
    s_.latched = false;
  } else if (s_.access == 2) {
    byte = static_cast<std::uint8_t>(count >> 8);
    s_.latched = false;
  } else if (!s_.read_high_next) {
    byte = static_cast<std::uint8_t>(count);
    s_.read_high_next = true;
  } else {
    byte = static_cast<std::uint8_t>(count >> 8);
    s_.read_high_next = false;
    s_.latched = false;
  }
  return byte;
}

void Pit::control(std::uint8_t value) {
  if ((value >> 6) != 0) {
    ++unmodelled_;  // channels 1 and 2, and the read-back of later chips
    return;
  }
  const std::uint8_t access = (value >> 4) & 3;
  if (access == 0) {
    // Counter latch: freeze the count until it has been read.
    if (!s_.latched) {
      s_.latch = current_count();
      s_.latched = true;
    }
    return;
  }
  s_.access = access;
  s_.mode = (value >> 1) & 7;
  if (s_.mode > 5) s_.mode = static_cast<std::uint8_t>(s_.mode - 4);  // modes 6 and 7 are modes 2 and 3
  if ((value & 1) != 0 || (s_.mode != 2 && s_.mode != 3)) ++unmodelled_;
  s_.write_high_next = false;
  s_.read_high_next = false;
  s_.latched = false;
  s_.next_edge = NEVER;  // the counter waits for its new divisor
}

void Pit::write(std::uint16_t offset, std::uint8_t value) {
  if (offset == PIT_CONTROL_PORT - PIT_CHANNEL0_PORT) {
    control(value);
    return;
  }
  if (offset != 0) {
    ++unmodelled_;  // channels 1 and 2
    return;
  }
  std::uint16_t divisor;
  if (s_.access == 3 && !s_.write_high_next) {
    s_.write_low = value;
    s_.write_high_next = true;
    return;
  }
  if (s_.access == 3) {
    divisor = static_cast<std::uint16_t>(s_.write_low | (value << 8));
    s_.write_high_next = false;
  } else if (s_.access == 1) {
    divisor = value;
  } else {
    divisor = static_cast<std::uint16_t>(value << 8);
  }
  load(divisor == 0 ? 65536u : divisor);
}

}  // namespace pc
