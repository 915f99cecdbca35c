#include "mididrv/driver.h"

#include "mididrv/channel_output.h"
#include "mididrv/mpu_port.h"
#include "mididrv/sequencer.h"
#include "mididrv/sysex.h"
#include "mididrv/tick_timer.h"
#include "mididrv/tracks.h"
#include "pc/pc.h"

namespace {
constexpr std::uint8_t VOLUME_AFTER_SILENCE = 0x64;  // 100
}  // namespace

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
  // The tick steps no track while the silencing goes out: in sampler_b the
  // suspense layers or a cue may start tracks again meanwhile, and their
  // bytes would fall among these. What they started is cleared once more
  // at the end.
  track_set.guard = GUARD_HELD;
  for (std::uint8_t channel = 9; channel >= 1; --channel) {
    mpu_put(static_cast<std::uint8_t>(MIDI_CONTROL_CHANGE + channel));
    mpu_put(CC_ALL_NOTES_OFF);
    mpu_put(0x00);
    mpu_put(CC_RESET_ALL_CONTROLLERS);
    mpu_put(0x00);
    mpu_put(CC_VOLUME);
    mpu_put(VOLUME_AFTER_SILENCE);
    mpu_put(CC_PAN);
    mpu_put(MIDI_PAN_CENTRE);
  }
  sysex_send(DISPLAY_DATA_SET.data());
  track_set.last_status = 0;
  // Every note the slots name is silenced now. Kept, a slot would make the
  // next piece's first note, when it is tied, pass for the same note still
  // sounding, and it would not be struck at all.
  track_set.note_memory = empty_note_memory();
  clear_tracks();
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

bool all_tracks_idle() {
  for (const TrackState& t : track_set.tracks) {
    if (t.wait != 0) return false;
  }
  return true;
}

namespace {
// Waits in the foreground until done() holds or `tick_limit` ticks have run,
// showing each tick to `watch` when there is one.
template <class Done>
PlayEnd wait_ticks_until(std::uint32_t tick_limit, Done done, const TickWatch* watch) {
  std::uint32_t ticks = 0;
  std::uint16_t seen = TickCounter;
  while (!done()) {
    if (ticks >= tick_limit) return PlayEnd::limit;
    pc::wait_step();
    // TickCounter wraps and the catalog may set it to 0; count what it moved.
    const std::uint16_t now = TickCounter;
    const auto moved = static_cast<std::uint16_t>(now - seen);
    ticks += moved;
    seen = now;
    // A wait step runs one tick at most.
    if (moved != 0 && watch && watch->after_tick(watch->context)) return PlayEnd::stopped;
  }
  return PlayEnd::idle;
}

// sampler_b's suspense layers leave their tracks idle for a tick between
// two phrases; the music goes on while they are active.
bool selection_over() {
#if SAMPLER_HAS_TICK_HOOKS
  if (suspense_active != 0) return false;
#endif
  return all_tracks_idle();
}
}  // namespace

bool play_until_idle(std::uint32_t tick_limit) {
  return wait_ticks_until(tick_limit, selection_over, nullptr) == PlayEnd::idle;
}

PlayEnd play_until_idle(std::uint32_t tick_limit, const TickWatch& watch) {
  return wait_ticks_until(tick_limit, selection_over, &watch);
}

void wait_for_ticks(std::uint32_t ticks) {
  wait_ticks_until(ticks, [] { return false; }, nullptr);
}
