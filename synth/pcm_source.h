#pragma once
// The samples PCM partials play, as the partial engine sees them: one
// recording per PCM wave, in memory, with no trace of where it came from
// (a General MIDI SoundFont, through PcmBank in pcm_bank.h). PcmPlayer
// (pcm_player.h) sounds one at a pitch.

#include <cstddef>
#include <span>

namespace synth {

// One wave's recording. `samples` stays valid as long as its source.
struct PcmWave {
  std::span<const float> samples;  // mono, full scale ±1.0
  int sample_rate = 32'000;        // frames a second of `samples`
  // The pitch, in keys (60 = middle C, fractions for cents), that
  // `samples` sound at when played at `sample_rate`: the SoundFont's root
  // key with its tunings, so that a partial at pitch p plays the wave
  // 2^((p - root_key) / 12) times as fast.
  float root_key = 60.0f;
  // Whether the wave repeats between loop_start and loop_end (frames;
  // loop_end is the first frame after the loop) for as long as it plays;
  // otherwise it ends after its last frame.
  bool loops = false;
  std::size_t loop_start = 0;
  std::size_t loop_end = 0;
};

// Where the partial engine finds its waves.
class PcmSource {
 public:
  virtual ~PcmSource() = default;
  // Wave `number` (0..127, the partial's PCM wave byte), or null when the
  // source has nothing fitting for it. Called from any thread once the
  // source is made; never changes.
  virtual const PcmWave* wave(int number) const = 0;
};

}  // namespace synth
