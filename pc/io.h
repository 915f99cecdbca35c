#pragma once
// A device on the I/O bus, addressed by the offset of a port within the
// range that the machine's port map gives it.

#include <cstdint>

#include "pc/types.h"

namespace pc {

// What a read of a port gives: its value, and until when a read of the
// same port gives the same unless the program writes to the device
// meanwhile (0: it may change at any time), so that a poll that finds a
// device busy may let that time pass.
struct PortRead {
  PortRead(std::uint8_t v, Ticks until = 0) : value(v), unchanged_until(until) {}  // NOLINT: a plain value converts
  std::uint8_t value;
  Ticks unchanged_until;
};

class IoDevice {
 public:
  virtual ~IoDevice() = default;
  virtual PortRead read(std::uint16_t offset) = 0;
  virtual void write(std::uint16_t offset, std::uint8_t value) = 0;
};

}  // namespace pc
