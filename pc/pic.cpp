#include "pc/pic.h"

namespace pc {

int Pic::highest_in_service() const {
  for (int i = 0; i < 8; ++i) {
    if (isr_ & (1u << i)) return i;
  }
  return 8;
}

int Pic::pending() const {
  const int blocked_from = highest_in_service();
  const unsigned ready = irr_ & static_cast<unsigned>(~imr_);
  for (int i = 0; i < blocked_from; ++i) {
    if (ready & (1u << i)) return i;
  }
  return -1;
}

int Pic::acknowledge() {
  const int irq = pending();
  if (irq >= 0) {
    irr_ &= static_cast<std::uint8_t>(~(1u << irq));
    isr_ |= static_cast<std::uint8_t>(1u << irq);
  }
  return irq;
}

bool Pic::would_deliver(int irq) const {
  return !(imr_ & (1u << irq)) && irq < highest_in_service();
}

std::uint8_t Pic::read(std::uint16_t offset) {
  if (offset == 1) return imr_;
  return read_isr_ ? isr_ : irr_;
}

void Pic::write(std::uint16_t offset, std::uint8_t value) {
  if (offset == 1) {
    imr_ = value;  // OCW1: the mask register
    return;
  }
  if (value == PIC_EOI) {
    ++eoi_count_;
    const int irq = highest_in_service();
    if (irq < 8) isr_ &= static_cast<std::uint8_t>(~(1u << irq));
  } else if ((value & 0x18) == 0x08) {
    // OCW3: choose which register a read of the command port returns.
    if (value & 0x02) read_isr_ = (value & 0x01) != 0;
  }
}

}  // namespace pc
