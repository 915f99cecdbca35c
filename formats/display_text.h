#pragma once
// The maker's text that both programs write to the sound module's display
// whenever they silence it, and that the timbre-bank compiler checks a
// bank's display text against.

#include <array>
#include <cstddef>
#include <cstdint>

#include "formats/stream_code.h"
#include "hardware/hardware.h"

inline constexpr char MAKER_DISPLAY_TEXT[] = "Quorvantel Software ";
static_assert(sizeof MAKER_DISPLAY_TEXT - 1 == MT32_DISPLAY_LENGTH, "the display holds 20 characters");

// The maker's text as a one-body TimbreBank: address 20 00 00, the 20
// characters, the end of the body and the end of the list.
inline constexpr std::size_t DISPLAY_DATA_SET_SIZE = 3 + MT32_DISPLAY_LENGTH + 2;
constexpr std::array<std::uint8_t, DISPLAY_DATA_SET_SIZE> display_data_set() {
  std::array<std::uint8_t, DISPLAY_DATA_SET_SIZE> bytes{};
  std::size_t i = 0;
  for (std::uint8_t b : MT32_DISPLAY_ADDRESS) bytes[i++] = b;
  for (std::size_t c = 0; c < MT32_DISPLAY_LENGTH; ++c) bytes[i++] = static_cast<std::uint8_t>(MAKER_DISPLAY_TEXT[c]);
  bytes[i++] = SYSEX_END_OF_BODY;
  bytes[i] = SYSEX_END_OF_BODY;
  return bytes;
}
