#pragma once
// Channel voice messages for the channel of the track being stepped
// (track_set.current_channel), with running status, and the release of a
// channel's sounding notes from NoteMemory. Tick only; all bytes go out
// through mpu_put.

#include <cstdint>

#include "hardware/hardware.h"
#include "mididrv/variant.h"

// Writes `status` unless it is the last status written; remembers it.
void send_status(std::uint8_t status);
// Note-on; a velocity of 0 is the release.
void send_note_on(std::uint8_t note, std::uint8_t velocity);
// Releases every note NoteMemory holds for the channel and empties the slots.
void flush_notes();
void send_program(std::uint8_t program);
void send_volume(std::uint8_t value);
void send_pan(std::uint8_t value);
// Pitch bend with low byte 0 and high byte `value`. A value of 0x80 or more
// (a bend slide carried past the top) is sent as 0x7F: a status byte inside
// a message would break the stream at the receiver.
void send_bend(std::uint8_t value);
#if SAMPLER_HAS_FINE_BEND
void send_modulation(std::uint8_t value);
// 14-bit pitch bend: low 7 bits, then the next 7 bits of `value`; values
// past 0x3FFF are sent as 0x3FFF, so that no data byte reaches 0x80.
void send_fine_bend(std::uint16_t value);
#endif
