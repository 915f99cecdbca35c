#pragma once
// Time and other basic units of the virtual PC.

#include <cstdint>

namespace pc {

// Time on the virtual PC, counted in input clocks of the 8253 timer since
// power-on. Whole clocks only: every modelled cost is a whole number of them.
using Ticks = std::uint64_t;

// Input clock of the 8253 timer, in Hz.
inline constexpr Ticks PIT_INPUT_HZ = 1'193'182;

// A time far in the future: "no event".
inline constexpr Ticks NEVER = ~Ticks{0};

// Microseconds since power-on for a timer-clock time, rounded down.
constexpr std::uint64_t ticks_to_us(Ticks t) {
  return t / PIT_INPUT_HZ * 1'000'000u + t % PIT_INPUT_HZ * 1'000'000u / PIT_INPUT_HZ;
}

// Timer clocks in a number of microseconds, rounded to the nearest clock.
constexpr Ticks us_to_ticks(std::uint64_t us) {
  return us / 1'000'000u * PIT_INPUT_HZ + (us % 1'000'000u * PIT_INPUT_HZ + 500'000u) / 1'000'000u;
}

// An interrupt handler: what an interrupt vector holds. It takes no
// arguments; returning from it is the return from interrupt.
using InterruptHandler = void (*)();

}  // namespace pc
