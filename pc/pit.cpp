#include "pc/pit.h"

namespace pc {

Pit::Pit(const Ticks& now) : now_(now) {
  // The BIOS programs channel 0 at power-on: mode 3, divisor 65,536.
  load(65536);
}

void Pit::load(std::uint32_t divisor) {
  divisor_ = divisor;
  loaded_at_ = now_;
  next_edge_ = now_ + divisor;
  ++loads_;
}

std::uint64_t Pit::take_edges(Ticks now) {
  if (now < next_edge_) return 0;
  const std::uint64_t edges = (now - next_edge_) / divisor_ + 1;
  next_edge_ += edges * divisor_;
  return edges;
}

std::uint16_t Pit::current_count() const {
  const Ticks elapsed = now_ - loaded_at_;
  if (mode_ == 3) {
    // Counts down by two each clock and reloads at every half period.
    const std::uint32_t half = divisor_ / 2 ? divisor_ / 2 : 1;
    return static_cast<std::uint16_t>(divisor_ - 2 * (elapsed % half));
  }
  // Other modes: down by one each clock, reloaded every period.
  return static_cast<std::uint16_t>(divisor_ - elapsed % divisor_);
}

std::uint8_t Pit::read(std::uint16_t offset) {
  if (offset != 0) return 0xFF;  // channels 1 and 2 are not modelled
  const std::uint16_t count = latched_ ? latch_ : current_count();
  std::uint8_t byte;
  if (access_ == 1) {
    byte = static_cast<std::uint8_t>(count);
    latched_ = false;
  } else if (access_ == 2) {
    byte = static_cast<std::uint8_t>(count >> 8);
    latched_ = false;
  } else if (!read_high_next_) {
    byte = static_cast<std::uint8_t>(count);
    read_high_next_ = true;
  } else {
    byte = static_cast<std::uint8_t>(count >> 8);
    read_high_next_ = false;
    latched_ = false;
  }
  return byte;
}

void Pit::write(std::uint16_t offset, std::uint8_t value) {
  if (offset == 3) {
    if ((value >> 6) != 0) return;  // only channel 0 is modelled
    const std::uint8_t access = (value >> 4) & 3;
    if (access == 0) {
      // Counter latch: freeze the count until it has been read.
      if (!latched_) {
        latch_ = current_count();
        latched_ = true;
      }
      return;
    }
    access_ = access;
    mode_ = (value >> 1) & 7;
    if (mode_ > 5) mode_ -= 4;  // modes 6 and 7 are modes 2 and 3
    write_high_next_ = false;
    read_high_next_ = false;
    latched_ = false;
    next_edge_ = NEVER;  // the counter waits for its new divisor
    return;
  }
  if (offset != 0) return;
  std::uint16_t divisor;
  if (access_ == 3 && !write_high_next_) {
    write_low_ = value;
    write_high_next_ = true;
    return;
  }
  if (access_ == 3) {
    divisor = static_cast<std::uint16_t>(write_low_ | (value << 8));
    write_high_next_ = false;
  } else if (access_ == 1) {
    divisor = value;
  } else {
    divisor = static_cast<std::uint16_t>(value << 8);
  }
  load(divisor == 0 ? 65536u : divisor);
}

}  // namespace pc
