#pragma once
// The module's 128 PCM waves (the values 0..127 of a partial's PCM wave
// byte), each with the General MIDI sound nearest to its name, so that a
// PCM partial can play the sample a General MIDI SoundFont holds for it.
// Pure data: the SoundFont itself is read elsewhere (pcm_bank.h).

#include <span>
#include <string_view>

#include "synth/gm_map.h"

namespace synth {

inline constexpr int PCM_WAVE_COUNT = 128;

// The General MIDI standard kit's keys: every drum wave plays one of them.
inline constexpr int GM_FIRST_DRUM_KEY = 35;  // Acoustic Bass Drum
inline constexpr int GM_LAST_DRUM_KEY = 81;   // Open Triangle

struct PcmWaveInfo {
  std::string_view name;  // the wave's name, as our table plays it
  // A General MIDI program for an instrument wave; a key of the standard
  // kit (bank 128, program 0) for a drum or percussion wave.
  GmVoice voice;
  // Whether the wave repeats for as long as its partial sounds; a one-shot
  // wave ends at its last sample, and its partial with it.
  bool loops = false;
  // The key that sounds the wave at its recorded pitch (coarse tune 36,
  // keyfollow normal): where an instrument's sample is taken from the
  // SoundFont, and the fixed pitch 60 at which a drum sounds as the
  // SoundFont's drum at its key does.
  int root_key = 60;
};

// The table, indexed by wave number.
std::span<const PcmWaveInfo, PCM_WAVE_COUNT> pcm_waves();

// Wave `number`; a number out of 0..127 is clamped, as the module clamps
// a parameter beyond its range.
const PcmWaveInfo& pcm_wave(int number);

}  // namespace synth
