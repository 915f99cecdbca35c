#pragma once
// The Stream byte code: the command bytes that the sequencer interprets and
// the content tools write. An event starts with a command byte or is a note
// event of two bytes: note number (0 = rest) and duration in ticks (0 = end
// of the track). The two programs read the same code, except that only
// sampler_a's sequencer knows 0xF0 and 0xF1.

#include <cstdint>

inline constexpr std::uint8_t CMD_MODULATION = 0xF0;    // value: controller 1 (sampler_a)
inline constexpr std::uint8_t CMD_FINE_MODE = 0xF1;     // flag: 14-bit bends (sampler_a)
inline constexpr std::uint8_t CMD_RANDOM = 0xF2;        // n, choices…, offset: write a choice
inline constexpr std::uint8_t CMD_PAN_SLIDE = 0xF3;     // period, step
inline constexpr std::uint8_t CMD_PAN = 0xF4;           // value: controller 10
inline constexpr std::uint8_t CMD_CHORD = 0xF5;         // n, notes…, duration
inline constexpr std::uint8_t CMD_VOLUME = 0xF6;        // value: controller 7
inline constexpr std::uint8_t CMD_BEND = 0xF7;          // value: pitch bend high byte
inline constexpr std::uint8_t CMD_VOLUME_SLIDE = 0xF8;  // period, step
inline constexpr std::uint8_t CMD_VELOCITY = 0xF9;      // value
inline constexpr std::uint8_t CMD_BEND_SLIDE = 0xFA;    // period (or delay), step, count
inline constexpr std::uint8_t CMD_ARTICULATION = 0xFB;  // ticks released early (signed)
inline constexpr std::uint8_t CMD_PROGRAM = 0xFC;       // program change
inline constexpr std::uint8_t CMD_RESTART = 0xFD;       // jump to the restart point
inline constexpr std::uint8_t CMD_LOOP_OUTER = 0xFE;    // count
inline constexpr std::uint8_t CMD_LOOP_INNER = 0xFF;    // count

// The lowest byte that each program's sequencer reads as a command: with the
// modulation and 14-bit bend commands (sampler_a) and without (sampler_b).
inline constexpr std::uint8_t FIRST_COMMAND_WITH_FINE_BEND = CMD_MODULATION;
inline constexpr std::uint8_t FIRST_COMMAND_WITHOUT_FINE_BEND = CMD_RANDOM;

// Ends every SysexBody and every TimbreBank; MIDI data bytes never take it.
inline constexpr std::uint8_t SYSEX_END_OF_BODY = 0xFF;
