#include "mididrv/tracks.h"

#include <algorithm>

void restore_stream_block(const StreamBlock& block) {
  std::copy_n(block.built.begin(), std::min(block.built.size(), block.bytes.size()), block.bytes.begin());
}

#if !SAMPLER_IDLE_STREAM_CENTRES_PAN
std::uint8_t IDLE_STREAM[IDLE_STREAM_SIZE] = {
    CMD_VOLUME_SLIDE, 0x00, 0x00,      // stop the volume slide
    CMD_VOLUME, 0x64,                  // volume 100
    CMD_BEND_SLIDE, 0x00, 0x00, 0x00,  // stop the bend slide
    CMD_BEND, MIDI_BEND_CENTRE_MSB,    // bend centre
    0x00, 0x00,                        // end
};
#else
std::uint8_t IDLE_STREAM[IDLE_STREAM_SIZE] = {
    CMD_VOLUME_SLIDE, 0x00, 0x00,      // stop the volume slide
    CMD_VOLUME, 0x64,                  // volume 100
    CMD_PAN_SLIDE, 0x00, 0x00,         // stop the pan slide (sends pan 64)
    CMD_PAN, MIDI_PAN_CENTRE,          // pan 64
    CMD_BEND_SLIDE, 0x00, 0x00, 0x00,  // stop the bend slide
    CMD_BEND, MIDI_BEND_CENTRE_MSB,    // bend centre
    0x00, 0x00,                        // end
};
#endif

void start_track(TrackState& track, Position stream, Position restart_point) {
  const std::uint8_t saved_guard = track_set.guard;
  track_set.guard = GUARD_HELD;
  track.bend_step = 0;
  track.volume_step = 0;
  track.pan_step = 0;
  track.volume_period = 255;
  track.volume = 100;
  track.bend = MIDI_BEND_CENTRE_MSB;
  track.pan = MIDI_PAN_CENTRE;
#if SAMPLER_HAS_FINE_BEND
  track.fine_bend = MIDI_BEND_CENTRE;
  track.fine_bend_delay = 0;
#endif
  track.stream_start = stream;
  track.position = stream;
  track.inner_start = stream;
  track.outer_start = stream;
  track.inner_count = 0;
  track.outer_count = 0;
  track.articulation = 0;
  track.next_start = restart_point;
  track.wait = 1;
  track_set.guard = saved_guard;
}

void restart_track(TrackState& track) {
  // A track that was never started has no Stream to go back to; restarting
  // it would make the tick read music from nowhere.
  if (track.stream_start == nullptr) return;
  const std::uint8_t saved_guard = track_set.guard;
  track_set.guard = GUARD_HELD;
  track.bend_step = 0;
  track.volume_period = 255;
  track.volume_step = 0;
  track.position = track.stream_start;
  track.inner_start = track.stream_start;
  track.outer_start = track.stream_start;
  track.inner_count = 0;
  track.outer_count = 0;
  track.articulation = 0;
  track.wait = 1;
  track_set.guard = saved_guard;
}

void restart_track_0() { restart_track(track_set.tracks[0]); }
void restart_track_1() { restart_track(track_set.tracks[1]); }
void restart_track_2() { restart_track(track_set.tracks[2]); }
void restart_track_3() { restart_track(track_set.tracks[3]); }
void restart_track_4() { restart_track(track_set.tracks[4]); }
void restart_track_5() { restart_track(track_set.tracks[5]); }
void restart_track_6() { restart_track(track_set.tracks[6]); }
void restart_track_7() { restart_track(track_set.tracks[7]); }
