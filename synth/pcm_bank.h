#pragma once
// The samples of a General MIDI SoundFont that play the module's PCM waves:
// for each wave of pcm_waves.h, the sample the SoundFont sounds for the
// wave's General MIDI program (bank 0) or drum key (bank 128, the standard
// kit), read once into memory. Nothing of the library that reads the file
// shows here.

#include <array>
#include <string>
#include <vector>

#include "synth/pcm_source.h"
#include "synth/pcm_waves.h"

namespace synth {

class PcmBank final : public PcmSource {
 public:
  // Reads `soundfont` (a SoundFont 2 file; the compressed SoundFont 3 is
  // refused) and takes each wave's sample from it. Throws
  // std::runtime_error "cannot load the SoundFont PATH: why" when the file
  // is missing, unreadable or no SoundFont, printing nothing. Reads the
  // file's outline and the samples it takes (some 14 ms for TimGM6mb):
  // made once in the foreground, before any rendering. The outline of the
  // SoundFont read last stays in memory until another load replaces it.
  static PcmBank load(const std::string& soundfont);

  PcmBank(PcmBank&&) = default;
  PcmBank& operator=(PcmBank&&) = default;
  PcmBank(const PcmBank&) = delete;
  PcmBank& operator=(const PcmBank&) = delete;

  const PcmWave* wave(int number) const override;
  // How many of the 128 waves the SoundFont has a sample for.
  int wave_count() const;

 private:
  PcmBank() = default;

  std::vector<float> samples_;  // every sample taken, one after another
  std::array<PcmWave, PCM_WAVE_COUNT> waves_{};
  std::array<bool, PCM_WAVE_COUNT> found_{};
};

}  // namespace synth
