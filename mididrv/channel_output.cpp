#include "mididrv/channel_output.h"

#include "mididrv/mpu_port.h"
#include "mididrv/tracks.h"

namespace {
std::uint8_t status_for(std::uint8_t kind) {
  return static_cast<std::uint8_t>(kind + track_set.current_channel);
}
}  // namespace

void send_status(std::uint8_t status) {
  if (status == track_set.last_status) return;
  mpu_put(status);
  track_set.last_status = status;
}

void send_note_on(std::uint8_t note, std::uint8_t velocity) {
  send_status(status_for(MIDI_NOTE_ON));
  mpu_put(note);
  mpu_put(velocity);
}

void flush_notes() {
  std::uint8_t* slots = track_set.note_memory.slots[track_set.current_channel & 0x0F];
  for (int i = 0; i < NOTE_SLOTS; ++i) {
    if (slots[i] == EMPTY_SLOT) return;
    send_status(status_for(MIDI_NOTE_ON));
    mpu_put(slots[i]);
    mpu_put(0);
    slots[i] = EMPTY_SLOT;
  }
}

void send_program(std::uint8_t program) {
  send_status(status_for(MIDI_PROGRAM_CHANGE));
  mpu_put(program);
}

void send_volume(std::uint8_t value) {
  send_status(status_for(MIDI_CONTROL_CHANGE));
  mpu_put(CC_VOLUME);
  mpu_put(value);
}

void send_pan(std::uint8_t value) {
  send_status(status_for(MIDI_CONTROL_CHANGE));
  mpu_put(CC_PAN);
  mpu_put(value);
}

void send_bend(std::uint8_t value) {
  send_status(status_for(MIDI_PITCH_BEND));
  mpu_put(0);
  mpu_put(value < 0x80 ? value : 0x7F);
}

#if SAMPLER_HAS_FINE_BEND
void send_modulation(std::uint8_t value) {
  send_status(status_for(MIDI_CONTROL_CHANGE));
  mpu_put(CC_MODULATION);
  mpu_put(value & 0x7F);
}

void send_fine_bend(std::uint16_t value) {
  // Past the 14 bits of a pitch bend (a bend command of 64 or more in 14-bit
  // mode, a slide carried over the top), the high byte would reach 0x80:
  // the bend stays at its top instead.
  if (value > MIDI_BEND_MAX) value = MIDI_BEND_MAX;
  send_status(status_for(MIDI_PITCH_BEND));
  mpu_put(static_cast<std::uint8_t>(value & 0x7F));
  mpu_put(static_cast<std::uint8_t>((value >> 7) & 0xFF));
}
#endif
