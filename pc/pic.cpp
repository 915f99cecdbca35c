#include "pc/pic.h"

namespace pc {

namespace {
// Command-port writes: bit 4 set is an initialisation word (ICW1); else
// bit 3 tells OCW3 (set) from OCW2 (clear).
constexpr std::uint8_t ICW1_BIT = 0x10;
constexpr std::uint8_t OCW3_BIT = 0x08;
// OCW3: bit 1 asks for a register choice, bit 0 then picks the in-service
// register; bits 2 (poll) and 5-6 (special mask) are not modelled.
constexpr std::uint8_t OCW3_READ_REGISTER = 0x02;
constexpr std::uint8_t OCW3_READ_ISR = 0x01;
constexpr std::uint8_t OCW3_UNMODELLED = 0x64;
}  // namespace

int Pic::highest_in_service() const {
  for (int i = 0; i < 8; ++i) {
    if (s_.isr & (1u << i)) return i;
  }
  return 8;
}

int Pic::pending() const {
  const int blocked_from = highest_in_service();
  const unsigned ready = s_.irr & static_cast<unsigned>(~s_.imr);
  for (int i = 0; i < blocked_from; ++i) {
    if (ready & (1u << i)) return i;
  }
  return -1;
}

int Pic::acknowledge() {
  const int irq = pending();
  if (irq >= 0) {
    s_.irr &= static_cast<std::uint8_t>(~(1u << irq));
    s_.isr |= static_cast<std::uint8_t>(1u << irq);
  }
  return irq;
}

bool Pic::would_deliver(int irq) const {
  return !(s_.imr & (1u << irq)) && irq < highest_in_service();
}

PortRead Pic::read(std::uint16_t offset) {
  if (offset == 1) return s_.imr;
  return s_.read_isr ? s_.isr : s_.irr;
}

void Pic::write(std::uint16_t offset, std::uint8_t value) {
  if (offset == 1) {
    s_.imr = value;  // OCW1: the mask register
    return;
  }
  if (value & ICW1_BIT) {
    ++unmodelled_;  // re-initialisation: the BIOS has done it once and for all
  } else if (value & OCW3_BIT) {
    if (value & OCW3_READ_REGISTER) s_.read_isr = (value & OCW3_READ_ISR) != 0;
    if (value & OCW3_UNMODELLED) ++unmodelled_;
  } else if (value == PIC_EOI) {
    ++eoi_count_;
    const int irq = highest_in_service();
    if (irq < 8) s_.isr &= static_cast<std::uint8_t>(~(1u << irq));
  } else {
    ++unmodelled_;  // specific end-of-interrupt, priority rotation
  }
}

}  // namespace pc
