#pragma once
// The MT-32 system-exclusive writer: one SysexBody becomes one data set 1
// (DT1) message with its Roland checksum, followed by a pause long enough
// for the module to digest it. The pause is a busy loop whose length is
// calibrated once against the interval timer.

#include <cstdint>

#include "formats/stream_code.h"
#include "hardware/hardware.h"

// A SysexBody: 3 address bytes (most significant first), data bytes, and a
// terminator SYSEX_END_OF_BODY (0xFF) that is never sent.

// Start of exclusive, Roland, device 0x10 (unit 17), model 0x16 (MT-32),
// command 0x12 (DT1); ended by 0xFF like a body.
extern const std::uint8_t SYSEX_HEADER[6];

inline constexpr std::uint16_t CAL_MEASUREMENTS = 16;
inline constexpr std::uint16_t CAL_LOOP_PASSES = 256;
inline constexpr std::uint16_t CAL_AVERAGE_CAP = 2600;
inline constexpr std::uint16_t CAL_SCALE = 20800;
inline constexpr std::uint16_t CAL_COUNT_MAX = 63;
inline constexpr std::uint16_t CAL_COUNT_UNIT = 1024;

// Passes of the pause loop after each message: 62 at load, count × 1024
// (9,216 to 64,512) after calibrate_delay.
extern std::uint16_t& sysex_delay_count;

// Sends the body at `body` as one message and pauses. Returns the position
// of the body's terminator. Foreground, with every track stopped.
const std::uint8_t* sysex_send(const std::uint8_t* body);
// Sets sysex_delay_count from 16 measurements of an empty loop. Called once,
// first thing in driver_init, while the timer still runs at the BIOS rate.
void calibrate_delay();
// Timer counts that elapse during 256 passes of an empty loop, measured
// with interrupts disabled. calibrate_delay only.
std::uint16_t measure_empty_loop();
// The count that an average loop measurement gives (9 to 63).
std::uint16_t delay_count_for_average(std::uint16_t average);
