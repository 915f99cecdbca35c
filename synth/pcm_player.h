#pragma once
// Sounds one PCM wave at a pitch, for a PCM partial.

#include <cstddef>
#include <cstdint>

#include "synth/pcm_source.h"

namespace synth {

// Sounds one PcmWave at a pitch that may change as it plays, with 4-point
// (cubic Hermite) interpolation. Plain state, no allocation; every call
// comes from the thread that renders.
class PcmPlayer {
 public:
  // Starts `wave` from its first frame, at `pitch` (keys, as
  // PcmWave::root_key), for output at `output_rate` frames a second. The
  // player keeps a copy of `wave`, not its samples: those stay the source's.
  void start(const PcmWave& wave, float pitch, int output_rate);
  // A new pitch from the next frame on (the pitch envelope, the LFO, bend).
  void set_pitch(float pitch);
  // Stops at once.
  void stop();
  // Whether it has ended: a one-shot wave past its last frame (faded out
  // over its last 2 ms), or, where its recording has a loop, once it has
  // died away round it for a quarter of a second after its end; a stopped
  // player, or one never started. A looping wave never ends by itself.
  bool done() const { return done_; }

  // Renders `frames` mono samples into `out`, overwriting it; silence once
  // done().
  void render(float* out, std::size_t frames);

 private:
  float frame(std::int64_t index) const;

  PcmWave wave_;
  double position_ = 0.0;  // in frames of the wave
  double step_ = 0.0;      // frames of the wave per output frame
  double rate_ratio_ = 1.0;  // the wave's sample rate over the output's
  std::int64_t size_ = 0;
  std::int64_t loop_start_ = 0;
  std::int64_t loop_end_ = 0;
  bool loops_ = false;
  bool done_ = true;
  // A one-shot wave with a loop in its recording dies away round it after
  // its end (see pcm_player.cpp): the tail's gain and its fall a frame.
  bool has_tail_ = false;
  bool tail_ = false;
  float tail_gain_ = 1.0f;
  float tail_decay_ = 1.0f;
  // A one-shot wave with no loop fades out over its last this many frames.
  double fade_frames_ = 1.0;
};

}  // namespace synth
