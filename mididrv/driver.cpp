#include "mididrv/driver.h"

#include "mididrv/channel_output.h"
#include "mididrv/mpu_port.h"
#include "mididrv/sequencer.h"
#include "mididrv/sysex.h"
#include "mididrv/tick_timer.h"
#include "mididrv/tracks.h"
#include "pc/pc.h"

const std::uint8_t DISPLAY_DATA_SET[25] = {
    0x20, 0x00, 0x00,  // display
    'Q', 'u', 'o', 'r', 'v', 'a', 'n', 't', 'e', 'l', ' ', 'S', 'o', 'f', 't', 'w', 'a', 'r', 'e', ' ',
    0xFF,  // end of the body
    0xFF,  // end of the list
};

void clear_tracks() {
  track_set.guard = GUARD_HELD;
  for (TrackState& t : track_set.tracks) {
    t.wait = 0;
    t.bend_step = 0;
    t.volume_step = 0;
    t.pan_step = 0;
  }
  track_set.guard = GUARD_OPEN;
}

void idle_all_tracks() {
  for (TrackState& t : track_set.tracks) t.position = IDLE_STREAM;
}

void all_sound_off() {
  clear_tracks();
  for (std::uint8_t channel = 9; channel >= 1; --channel) {
    mpu_put(static_cast<std::uint8_t>(MIDI_CONTROL_CHANGE + channel));
    mpu_put(CC_ALL_NOTES_OFF);
    mpu_put(0x00);
    mpu_put(CC_RESET_ALL_CONTROLLERS);
    mpu_put(0x00);
    mpu_put(CC_VOLUME);
    mpu_put(0x64);
    mpu_put(CC_PAN);
    mpu_put(0x40);
  }
  sysex_send(DISPLAY_DATA_SET);
  track_set.last_status = 0;
}

std::uint16_t driver_init() {
  calibrate_delay();
  clear_tracks();
  hook_interrupts();
  const std::uint16_t found = mpu_reset();
  if (found != 0) return found;
  mpu_command(MPU_CMD_UART);
  all_sound_off();
  return 0;
}

void driver_shutdown() {
  for (;;) {
    const TrackState* t = track_set.tracks;
    if (t[0].wait == 0 && t[1].wait == 0 && t[2].wait == 0 && t[3].wait == 0) break;
    pc::wait_step();
  }
  all_sound_off();
  mpu_reset();
  driver_release();
}

void reset_driver_state() {
  MPU_BASE_PORT = 0x330;
  sysex_delay_count = 62;
  hooks_installed = 0;
  timer_installed = 0;
  chain_countdown = 0;
  tick_free = 1;
  saved_clock_vector = nullptr;
  saved_irq2_vector = nullptr;
  fill_tick_stack();
  TickCounter = 0;
#if SAMPLER_HAS_TICK_HOOKS
  cue_clock_enabled = 0;
  suspense_active = 0;
  cue_tick_routine = nullptr;
  suspense_tick_routine = nullptr;
#endif
  random_seed = 1234;
  track_set = loaded_track_set();
}
