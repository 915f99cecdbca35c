#pragma once
// A device on the I/O bus, addressed by the offset of a port within the
// range that the machine's port map gives it.

#include <cstdint>

namespace pc {

class IoDevice {
 public:
  virtual ~IoDevice() = default;
  virtual std::uint8_t read(std::uint16_t offset) = 0;
  virtual void write(std::uint16_t offset, std::uint8_t value) = 0;
};

}  // namespace pc
