#include "synth/pcm_waves.h"

#include <algorithm>
#include <array>

namespace synth {
namespace {

// An instrument wave: its program and the key its sample is taken at.
constexpr PcmWaveInfo I(std::string_view name, int program, int root_key = 60) {
  return {name, {false, program}, false, root_key};
}
// A drum wave: its key on the standard kit, sounded at the fixed pitch 60.
constexpr PcmWaveInfo D(std::string_view name, int drum_key) { return {name, {true, drum_key}, false, 60}; }
// The same, for a wave that repeats.
constexpr PcmWaveInfo loop(PcmWaveInfo wave) {
  wave.loops = true;
  return wave;
}

// Keys where the low and high instruments' samples lie.
constexpr int BASS_KEY = 40;    // E2: the middle of a bass guitar's range
constexpr int LOW_KEY = 48;     // C3: baritone sax, trombone, timpani
constexpr int HIGH_KEY = 72;    // C5: flutes, pipes, xylophone
constexpr int HIGHER_KEY = 84;  // C6: glockenspiel

// Where two names are known for one wave, the choice follows the layout of
// the waves: 94..118 repeat the instruments of 21..48 as loops and 74..93
// the drums of 0..20, in the same order, so the name that keeps the order
// is taken. Only 32/104 (glockenspiel or vibraphone) and 53 (reverse
// cymbal or a spectrum loop) have no such clue; see their lines.
constexpr std::array<PcmWaveInfo, PCM_WAVE_COUNT> WAVES = {{
    // 0..19: drums and percussion, one-shot.
    D("Ac. Bass Drum", 36),  // Bass Drum 1, as the rhythm part's "Acou BD" plays
    D("Ac. Snare Drum", 38),
    D("El. Snare Drum", 40),
    D("Electric Tom", 45),  // Low Tom
    D("Closed Hihat", 42),
    D("Open Hihat", 46),
    D("Crash Cymbal", 49),
    loop(D("Crash Cymbal", 49)),
    D("Ride Cymbal", 51),
    D("Rim Shot", 37),  // Side Stick
    D("Hand Clap", 39),
    D("Muted Conga", 62),
    D("Conga", 63),
    D("Bongo", 60),  // High Bongo
    D("Cowbell", 56),
    D("Tambourine", 54),
    D("Agogo Bell", 67),  // High Agogo
    D("Claves", 75),
    D("Timbale", 65),  // High Timbale
    D("Cabasa", 69),
    // 20..53: instrument attacks, one-shot unless looped.
    D("Keypress", 76),  // a short wooden click: Hi Wood Block
    I("Perc Organ", 17),
    I("Trombone", 57, LOW_KEY),
    I("Trumpet", 56),
    loop(I("Breath Noise", 121)),
    I("Clarinet", 71),
    I("Flute", 73, HIGH_KEY),
    I("Pan Pipes", 75, HIGH_KEY),
    I("Shakuhachi", 77),
    I("Alto Sax", 65),
    I("Baritone Sax", 67, LOW_KEY),
    I("Marimba", 12),
    // Glockenspiel, the first of its two names: nothing else tells them
    // apart, and the wave sits among the struck bars.
    I("Glockenspiel", 9, HIGHER_KEY),
    I("Xylophone", 13, HIGH_KEY),
    I("Tubular Bells", 14),
    I("Fingered Bass", 33, BASS_KEY),
    I("Slap Bass", 36, BASS_KEY),
    loop(I("Picked Bass", 34, BASS_KEY)),
    I("Acoustic Bass", 32, BASS_KEY),
    I("Nylon Guitar", 24),
    I("Steel Guitar", 25),
    I("Pizzicato", 45),
    I("Harp", 46),
    loop(I("Harpsichord", 6)),
    I("Bow String", 48),  // the bow's attack of a string section
    I("Violin", 40, HIGH_KEY),
    I("Timpani", 47, LOW_KEY),
    I("Orchestra Hit", 55),
    I("Flute 2", 73, HIGH_KEY),
    loop(I("Organ", 16)),
    loop(I("Bowed Glass", 92)),  // Pad 5 (bowed glass)
    I("Telephone", 124),
    I("Bowed Glass", 92),
    // Reverse Cymbal, the first of its two names: General MIDI has the
    // sound, and a swell that ends is how it plays; so it does not repeat.
    I("Reverse Cymbal", 119),
    // 54..73: the drum set again.
    D("Ac. Bass Drum", 36),
    D("Ac. Snare Drum", 38),
    D("El. Snare Drum", 40),
    D("Ac. Tom", 47),  // Low-Mid Tom, as the rhythm part's "AcouMidTom" plays
    D("Closed Hihat", 42),
    loop(D("Open Hihat", 46)),
    D("Crash Cymbal", 49),
    loop(D("Crash Cymbal", 49)),
    D("Ride Cymbal", 51),
    D("Rim Shot", 37),
    D("Hand Clap", 39),
    D("Muted Conga", 62),
    D("Conga", 63),
    D("Bongo", 60),
    D("Cowbell", 56),
    D("Tambourine", 54),
    D("Agogo", 67),
    D("Claves", 75),
    D("Timbale", 65),
    D("Cabasa", 69),
    // 74..93: drum and percussion loops, in the order of 0..20.
    loop(D("Bass Drum", 36)),
    loop(D("Snare", 38)),
    loop(D("El. Snare", 40)),  // or Acoustic Tom; the order puts the electric snare here
    loop(D("Electric Tom", 45)),
    loop(D("Hihat", 46)),  // the open hi-hat's ring is the hi-hat sound that lasts
    loop(D("Crash Cymbal", 49)),
    loop(D("Ride Cymbal", 51)),
    loop(D("Ride Cymbal 2", 59)),
    loop(D("Rim", 37)),
    loop(D("Hand Clap", 39)),
    loop(D("Muted Conga", 62)),  // or Bongo; the order puts the muted conga first
    loop(D("Conga", 63)),
    loop(D("Bongo", 60)),  // or Muted Conga
    loop(D("Cowbell", 56)),
    loop(D("Tambourine", 54)),
    loop(D("Agogo", 67)),
    loop(D("Claves", 75)),  // or Woodblock
    loop(D("Timbale", 65)),
    loop(D("Cabasa", 69)),   // or Maracas
    loop(D("Keypress", 76)),  // or Sticks
    // 94..118: loops of the instruments of 21..48.
    loop(I("Perc Organ", 17)),
    loop(I("Trombone", 57, LOW_KEY)),
    loop(I("Trumpet", 56)),
    loop(I("Clarinet", 71)),
    loop(I("Flute", 73, HIGH_KEY)),  // or Piccolo
    loop(I("Pan Pipes", 75, HIGH_KEY)),
    loop(I("Shakuhachi", 77)),  // or Breath Noise, which 24 already is
    loop(I("Alto Sax", 65)),
    loop(I("Baritone Sax", 67, LOW_KEY)),
    loop(I("Marimba", 12)),  // or Xylophone
    loop(I("Glockenspiel", 9, HIGHER_KEY)),  // or Vibraphone, as 32
    loop(I("Xylophone", 13, HIGH_KEY)),  // or Marimba
    loop(I("Tubular Bells", 14)),
    loop(I("Fingered Bass", 33, BASS_KEY)),
    loop(I("Slap Bass", 36, BASS_KEY)),
    loop(I("Acoustic Bass", 32, BASS_KEY)),
    loop(I("Nylon Guitar", 24)),
    loop(I("Steel Guitar", 25)),
    loop(I("Pizzicato", 45)),
    loop(I("Harp", 46)),
    loop(I("Bowed String", 48)),
    loop(I("Violin", 40, HIGH_KEY)),  // or String Ensemble
    loop(I("Timpani", 47, LOW_KEY)),  // the other list leaves it unnamed
    loop(I("Orchestra Hit", 55)),
    loop(I("Flute 2", 73, HIGH_KEY)),  // or Flute
    // 119..127: rhythmic loops of several instruments, each played by the
    // one that leads it.
    loop(D("Perc. Loop 1", 54)),  // Tambourine
    loop(D("Perc. Loop 2", 70)),  // Maracas
    loop(I("Orch & Perc Loop", 55)),
    loop(I("Wind & Perc Loop", 73)),
    loop(I("Guitar & Bass Loop", 25)),
    loop(I("Orchestra Loop", 48)),
    loop(D("Perc. Loop 3", 69)),  // Cabasa
    loop(I("Bass & Perc. Loop", 33, BASS_KEY)),
    loop(D("Bass & Snare Loop", 38)),
}};
// Every wave is named: a line left out would leave the last one empty.
static_assert(std::ranges::none_of(WAVES, [](const PcmWaveInfo& wave) { return wave.name.empty(); }));

}  // namespace

std::span<const PcmWaveInfo, PCM_WAVE_COUNT> pcm_waves() { return WAVES; }

const PcmWaveInfo& pcm_wave(int number) {
  return WAVES[static_cast<std::size_t>(std::clamp(number, 0, PCM_WAVE_COUNT - 1))];
}

}  // namespace synth
