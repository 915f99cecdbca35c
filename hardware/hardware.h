#pragma once
// Facts of the machine the programs were written for and of the devices
// they talk to: the PC's port numbers, interrupt lines and vectors, the
// command bytes of its timer and interrupt controller, the MPU-401's ports,
// status bits and commands, the MIDI bytes the programs send and the MT-32's
// data set framing. The virtual PC, the driver, the host and the content
// tools all take them from here, so each has one home.

#include <cstddef>
#include <cstdint>

// --- 8259 interrupt controller (primary) -------------------------------------

inline constexpr std::uint16_t PIC_COMMAND_PORT = 0x20;  // OCW2/OCW3 written, IRR or ISR read
inline constexpr std::uint16_t PIC_DATA_PORT = 0x21;     // the mask register (OCW1)
inline constexpr std::uint8_t PIC_EOI = 0x20;            // non-specific end of interrupt
// Interrupt vector of request line 0; line n is served through vector 0x08 + n.
inline constexpr std::uint8_t IRQ_BASE_VECTOR = 0x08;

// --- 8253 interval timer ------------------------------------------------------

inline constexpr std::uint16_t PIT_CHANNEL0_PORT = 0x40;  // wired to IRQ 0
inline constexpr std::uint16_t PIT_CHANNEL2_PORT = 0x42;  // the last channel's data port
inline constexpr std::uint16_t PIT_CONTROL_PORT = 0x43;
// Control words: channel in bits 6-7, access in bits 4-5 (0 latches the
// count), mode in bits 1-3.
inline constexpr std::uint8_t PIT_LATCH_CHANNEL0 = 0x00;
inline constexpr std::uint8_t PIT_CHANNEL0_SQUARE_WAVE = 0x36;  // channel 0, low then high byte, mode 3
inline constexpr int TIMER_IRQ = 0;
inline constexpr std::uint8_t TIMER_VECTOR = IRQ_BASE_VECTOR + TIMER_IRQ;  // 0x08

// --- MPU-401 ---------------------------------------------------------------------

// The data port; the status (read) and command (write) port is one above.
inline constexpr std::uint16_t MPU_DEFAULT_PORT = 0x330;
inline constexpr int MPU_IRQ = 2;
inline constexpr std::uint8_t MPU_VECTOR = IRQ_BASE_VECTOR + MPU_IRQ;  // 0x0A
// Status bits of the status port.
inline constexpr std::uint8_t DRR = 0x40;  // set: the interface cannot take a byte
inline constexpr std::uint8_t DSR = 0x80;  // set: no received byte is waiting
inline constexpr std::uint8_t MPU_CMD_RESET = 0xFF;
inline constexpr std::uint8_t MPU_CMD_UART = 0x3F;  // pass MIDI bytes through unchanged
inline constexpr std::uint8_t MPU_ACK = 0xFE;

// --- MIDI -------------------------------------------------------------------------

// A byte with the top bit set is a status byte; the others are data (0 to 127).
inline constexpr std::uint8_t MIDI_STATUS_BIT = 0x80;
// Channel message kinds: the high four bits of a status byte; the channel
// (0 to 15) is the low four.
inline constexpr std::uint8_t MIDI_KIND_MASK = 0xF0;
inline constexpr std::uint8_t MIDI_CHANNEL_MASK = 0x0F;
inline constexpr std::uint8_t MIDI_NOTE_OFF = 0x80;
inline constexpr std::uint8_t MIDI_NOTE_ON = 0x90;  // a velocity of 0 is the release
inline constexpr std::uint8_t MIDI_POLY_PRESSURE = 0xA0;
inline constexpr std::uint8_t MIDI_CONTROL_CHANGE = 0xB0;
inline constexpr std::uint8_t MIDI_PROGRAM_CHANGE = 0xC0;    // one data byte
inline constexpr std::uint8_t MIDI_CHANNEL_PRESSURE = 0xD0;  // one data byte
inline constexpr std::uint8_t MIDI_PITCH_BEND = 0xE0;
// A pitch bend's 14-bit value (LSB first, seven bits each): the centre is
// no bend.
inline constexpr int MIDI_BEND_CENTRE = 8192;
// The centre's high seven bits, the whole of a 7-bit bend (its low seven
// bits are 0).
inline constexpr std::uint8_t MIDI_BEND_CENTRE_MSB = MIDI_BEND_CENTRE >> 7;  // 0x40
inline constexpr int MIDI_BEND_MAX = 16383;
// The release velocity of a note-off sent where no player gave one.
inline constexpr std::uint8_t MIDI_RELEASE_VELOCITY = 64;
// System messages, F0 to FF: they carry no channel and end running status,
// except the real-time ones.
inline constexpr std::uint8_t MIDI_SYSEX = 0xF0;          // start of exclusive
inline constexpr std::uint8_t MIDI_TIME_CODE = 0xF1;      // quarter frame, one data byte
inline constexpr std::uint8_t MIDI_SONG_POSITION = 0xF2;  // two data bytes
inline constexpr std::uint8_t MIDI_SONG_SELECT = 0xF3;    // one data byte
inline constexpr std::uint8_t MIDI_TUNE_REQUEST = 0xF6;   // no data; F4 and F5 are undefined
inline constexpr std::uint8_t MIDI_EOX = 0xF7;            // end of exclusive
// The first real-time byte (timing clock): F8 to FF are one byte each and
// may come between any two bytes of another message, even inside SysEx.
inline constexpr std::uint8_t MIDI_REAL_TIME = 0xF8;
inline constexpr int MIDI_CHANNELS = 16;
// Controller numbers.
inline constexpr std::uint8_t CC_MODULATION = 1;
inline constexpr std::uint8_t CC_VOLUME = 7;
inline constexpr std::uint8_t CC_DATA_ENTRY = 6;  // sets the parameter the RPN selects
inline constexpr std::uint8_t CC_PAN = 10;
// The pan controller's centre: 0 is hard left, 127 hard right.
inline constexpr std::uint8_t MIDI_PAN_CENTRE = 64;
inline constexpr std::uint8_t CC_EXPRESSION = 11;
inline constexpr std::uint8_t CC_HOLD = 64;
// A hold pedal value from this one up holds the released notes.
inline constexpr std::uint8_t CC_HOLD_DOWN = 64;
inline constexpr std::uint8_t CC_REVERB_SEND = 91;
inline constexpr std::uint8_t CC_RPN_LSB = 100;  // with CC_RPN_MSB: registered parameter 0 is the bender range
inline constexpr std::uint8_t CC_RPN_MSB = 101;
inline constexpr std::uint8_t CC_RESET_ALL_CONTROLLERS = 0x79;
inline constexpr std::uint8_t CC_ALL_NOTES_OFF = 0x7B;
// Omni off, omni on, mono and poly (0x7C to 0x7F): each also ends every
// note, which is all the MT-32 takes from them.
inline constexpr std::uint8_t CC_OMNI_OFF = 0x7C;
inline constexpr std::uint8_t CC_POLY_ON = 0x7F;
// General MIDI's own, which the MT-32 does not act upon: the bank (MSB
// and LSB) a program change picks from, the fine half of a parameter's
// value, and the message that silences a channel at once.
inline constexpr std::uint8_t CC_BANK_SELECT = 0;
inline constexpr std::uint8_t CC_BANK_SELECT_LSB = 32;
inline constexpr std::uint8_t CC_DATA_ENTRY_LSB = 38;
inline constexpr std::uint8_t CC_ALL_SOUND_OFF = 0x78;

// --- MT-32 data sets ----------------------------------------------------------------

// After MIDI_SYSEX: Roland, device 0x10 (unit 17), model 0x16 (MT-32),
// command 0x12 (data set 1); then three address bytes, the data, the
// checksum and MIDI_EOX.
inline constexpr std::uint8_t ROLAND_ID = 0x41;
inline constexpr std::uint8_t MT32_DEVICE_ID = 0x10;
inline constexpr std::uint8_t MT32_MODEL_ID = 0x16;
inline constexpr std::uint8_t ROLAND_DT1 = 0x12;
// The module's display: 20 characters written at address 20 00 00.
inline constexpr std::uint8_t MT32_DISPLAY_ADDRESS[3] = {0x20, 0x00, 0x00};
inline constexpr std::size_t MT32_DISPLAY_LENGTH = 20;
// The master tune (the system area's first byte) at its centre: 440 Hz.
inline constexpr std::uint8_t MT32_MASTER_TUNE_CENTRE = 64;
// The MT-32's memory areas, by the address of their first byte (three
// seven-bit bytes, most significant first).
inline constexpr std::uint8_t MT32_PATCH_TEMP_ADDRESS[3] = {0x03, 0x00, 0x00};    // 16 bytes a part, rhythm last
inline constexpr std::uint8_t MT32_RHYTHM_SETUP_ADDRESS[3] = {0x03, 0x01, 0x10};  // 4 bytes a key, from key 24
inline constexpr std::uint8_t MT32_TIMBRE_TEMP_ADDRESS[3] = {0x04, 0x00, 0x00};   // 246 bytes a melodic part
inline constexpr std::uint8_t MT32_PATCH_MEMORY_ADDRESS[3] = {0x05, 0x00, 0x00};  // 8 bytes a patch, 128 patches
inline constexpr std::uint8_t MT32_TIMBRE_MEMORY_ADDRESS[3] = {0x08, 0x00, 0x00}; // 256-byte slots, 64 timbres
inline constexpr std::uint8_t MT32_SYSTEM_ADDRESS[3] = {0x10, 0x00, 0x00};        // 23 bytes
// A data set to this address, with any data, returns the module to its
// power-on state.
inline constexpr std::uint8_t MT32_RESET_ADDRESS[3] = {0x7F, 0x00, 0x00};
