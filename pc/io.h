#pragma once
// A device on the I/O bus, addressed by the offset of a port within the
// range that the machine's port map gives it.

#include <cstdint>

#include "pc/types.h"

namespace pc {

class IoDevice {
 public:
  virtual ~IoDevice() = default;
  virtual std::uint8_t read(std::uint16_t offset) = 0;
  virtual void write(std::uint16_t offset, std::uint8_t value) = 0;
  // Until when a read of the port at `offset` gives what it gave just now,
  // unless the program writes to the device meanwhile: a poll that finds a
  // device busy may let that time pass. 0: it may change at any time.
  virtual Ticks unchanged_until(std::uint16_t /*offset*/) const { return 0; }
};

}  // namespace pc
