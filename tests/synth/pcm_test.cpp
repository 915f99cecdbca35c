// The PCM waves: the table of the module's 128 waves and their General MIDI
// sounds; the player's pitch, loop and end on waves made here; what the
// bank takes from a SoundFont made here, exactly, and from TimGM6mb (the
// SoundFont the set-up installs, named, whichever others the machine has),
// and how those play; a file that is no SoundFont refused with a message
// naming it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "synth/pcm_bank.h"
#include "synth/pcm_player.h"
#include "synth/pcm_waves.h"
#include "zero_crossings.h"

namespace {

const std::string TIMGM6MB = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr int RATE = 32'000;

std::vector<float> play(const synth::PcmWave& wave, float pitch, int rate, std::size_t frames) {
  synth::PcmPlayer player;
  player.start(wave, pitch, rate);
  std::vector<float> out(frames, 1.0f);
  player.render(out.data(), frames);
  return out;
}

float peak(const std::vector<float>& audio, std::size_t from, std::size_t to) {
  float p = 0.0f;
  for (std::size_t i = from; i < to; ++i) p = std::max(p, std::abs(audio[i]));
  return p;
}

double frequency(const std::vector<float>& audio, int rate) {
  return synth_test::rising_crossings_hz(std::span<const float>(audio), rate);
}

double cents(double frequency, double reference) { return 1200.0 * std::log2(frequency / reference); }

// --- The table -------------------------------------------------------------

TEST(PcmWaves, EveryWaveHasAGeneralMidiSoundOfItsKindAndLoopsWhereTheModulesDoes) {
  // The waves that repeat: the looped ones among the drums and attacks,
  // and everything from the drum loops on.
  std::set<int> looping = {7, 24, 37, 43, 49, 50, 59, 61};
  for (int n = 74; n < synth::PCM_WAVE_COUNT; ++n) looping.insert(n);
  ASSERT_EQ(synth::pcm_waves().size(), 128u);
  for (int n = 0; n < synth::PCM_WAVE_COUNT; ++n) {
    const synth::PcmWaveInfo& wave = synth::pcm_wave(n);
    SCOPED_TRACE(testing::Message() << "wave " << n << " " << wave.name);
    EXPECT_EQ(&wave, &synth::pcm_waves()[static_cast<std::size_t>(n)]);
    EXPECT_FALSE(wave.name.empty());
    EXPECT_EQ(wave.loops, looping.contains(n));
    if (wave.voice.drum) {
      EXPECT_GE(wave.voice.number, synth::GM_FIRST_DRUM_KEY);
      EXPECT_LE(wave.voice.number, synth::GM_LAST_DRUM_KEY);
      EXPECT_EQ(wave.root_key, 60);
    } else {
      EXPECT_GE(wave.voice.number, 0);
      EXPECT_LE(wave.voice.number, 127);
      EXPECT_GE(wave.root_key, 36);
      EXPECT_LE(wave.root_key, 96);
    }
  }
  // The drums and their copy are drums; the instruments' attacks and
  // loops are the same instruments.
  for (int n : {0, 1, 6, 9, 14, 19, 54, 60, 73, 74, 82, 93}) EXPECT_TRUE(synth::pcm_wave(n).voice.drum) << n;
  for (const auto& [attack, loop] : {std::pair{21, 94}, {22, 95}, {23, 96}, {29, 101}, {35, 107}, {39, 110}, {46, 116}}) {
    EXPECT_EQ(synth::pcm_wave(attack).voice, synth::pcm_wave(loop).voice) << attack;
  }
  // Out-of-range numbers are clamped, as the module clamps a parameter.
  EXPECT_EQ(&synth::pcm_wave(-1), &synth::pcm_wave(0));
  EXPECT_EQ(&synth::pcm_wave(200), &synth::pcm_wave(127));
}

// --- The player, on waves made here ----------------------------------------

// A looping sine of `hz` recorded at `rate`, whose root key is `root`.
struct Sine {
  Sine(double hz, int rate, float root) {
    // Whole periods, so that the loop is seamless.
    const auto period = static_cast<double>(rate) / hz;
    samples.resize(static_cast<std::size_t>(std::lround(period * 100)));
    for (std::size_t i = 0; i < samples.size(); ++i) {
      samples[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    }
    wave = {samples, rate, root, true, 0, samples.size()};
  }
  std::vector<float> samples;
  synth::PcmWave wave;
};

TEST(PcmPlayer, PlaysAtThePitchAskedWhateverTheRates) {
  const struct {
    float pitch;
    int wave_rate, output_rate;
    double hz;
  } cases[] = {
      {69.0f, 32'000, 32'000, 440.0},  {81.0f, 32'000, 32'000, 880.0}, {57.0f, 32'000, 48'000, 220.0},
      {69.5f, 22'050, 44'100, 452.893}, {60.0f, 44'100, 32'000, 261.626},
  };
  for (const auto& [pitch, wave_rate, output_rate, hz] : cases) {
    SCOPED_TRACE(testing::Message() << "pitch " << pitch << ", " << wave_rate << " to " << output_rate);
    // 440.0 Hz at root key 69 (A4) is a sample in tune.
    const Sine sine(440.0, wave_rate, 69.0f);
    const auto second = static_cast<std::size_t>(output_rate);
    EXPECT_NEAR(cents(frequency(play(sine.wave, pitch, output_rate, second), output_rate), hz), 0.0, 0.5);
  }
}

TEST(PcmPlayer, ARampAtItsRootKeyComesOutAsItIsThenRepeatsItsLoop) {
  std::vector<float> ramp(100);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 100.0f;
  const synth::PcmWave wave = {ramp, RATE, 60.0f, true, 50, 100};
  const std::vector<float> out = play(wave, 60.0f, RATE, 1000);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::size_t expected = i < 100 ? i : 50 + (i - 50) % 50;
    ASSERT_EQ(out[i], ramp[expected]) << "frame " << i;
  }
}

TEST(PcmPlayer, AOneShotEndsAfterItsLastFrameSoonerTheHigherItPlays) {
  const Sine sine(440.0, RATE, 69.0f);
  synth::PcmWave once = sine.wave;
  once.loops = false;
  const struct {
    float pitch;
    double length;  // frames of output
  } cases[] = {{69.0f, 1.0}, {81.0f, 0.5}, {57.0f, 2.0}};
  for (const auto& [pitch, length] : cases) {
    SCOPED_TRACE(testing::Message() << "pitch " << pitch);
    synth::PcmPlayer player;
    player.start(once, pitch, RATE);
    std::size_t played = 0;
    std::vector<float> block(64);
    while (!player.done() && played < 10 * once.samples.size()) {
      player.render(block.data(), block.size());
      played += block.size();
    }
    EXPECT_TRUE(player.done());
    EXPECT_NEAR(static_cast<double>(played), length * static_cast<double>(once.samples.size()), 64.0);
    // What follows its end is silence.
    player.render(block.data(), block.size());
    EXPECT_EQ(peak(block, 0, block.size()), 0.0f);
  }
  // A new pitch takes from the next frame: an octave up half way through
  // leaves a quarter of the wave to play in half the time.
  synth::PcmPlayer player;
  player.start(once, 69.0f, RATE);
  std::vector<float> half(once.samples.size() / 2);
  player.render(half.data(), half.size());
  player.set_pitch(81.0f);
  player.render(half.data(), half.size() / 2 - 2);
  EXPECT_FALSE(player.done());
  player.render(half.data(), 4);
  EXPECT_TRUE(player.done());
  // A player never started, or stopped, is done and silent.
  synth::PcmPlayer idle;
  EXPECT_TRUE(idle.done());
  idle.render(half.data(), half.size());
  EXPECT_EQ(peak(half, 0, half.size()), 0.0f);
}

// --- A SoundFont made here -----------------------------------------------------

// The little-endian bytes of `value`, `size` of them.
std::string le(std::uint32_t value, std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

// A RIFF chunk: its id, its size and its body.
std::string chunk(const std::string& id, const std::string& body) { return id + le(static_cast<std::uint32_t>(body.size()), 4) + body; }

// A name field of the SoundFont's tables: 20 bytes, padded with zeros.
std::string name20(const std::string& name) { return (name + std::string(20, '\0')).substr(0, 20); }

// SoundFont generators the made SoundFonts use, by their numbers.
enum Generator : std::uint16_t {
  START_OFFSET = 0,
  LOOP_START_OFFSET = 2,
  LOOP_END_OFFSET = 3,
  INSTRUMENT = 41,
  KEY_RANGE = 43,
  COARSE_TUNE = 51,
  FINE_TUNE = 52,
  SAMPLE_ID = 53,
  SAMPLE_MODES = 54,
  SCALE_TUNING = 56,
  ROOT_KEY = 58,
};
struct Gen {
  std::uint16_t generator;
  std::int32_t amount;  // a range as low + 256 * high
};
using Zone = std::vector<Gen>;  // its instrument or sample generator last

// A SoundFont 2 file with the samples, instruments and presets given, as
// the format lays it out.
struct TinySoundFont {
  struct Sample {
    std::vector<std::int16_t> frames;
    std::uint32_t loop_start = 0, loop_end = 0;  // in frames of the sample
    std::uint32_t rate = 44'100;
    std::uint8_t root_key = 60;
    std::int8_t correction = 0;  // cents
    std::uint16_t link = 0;
    std::uint16_t type = 1;  // 1 mono, 2 right, 4 left
  };
  struct Preset {
    std::uint16_t bank, program;
    std::vector<Zone> zones;  // each ends with INSTRUMENT
  };
  std::vector<Sample> samples;
  std::vector<std::vector<Zone>> instruments;  // each zone ends with SAMPLE_ID
  std::vector<Preset> presets;

  std::string bytes() const {
    std::string smpl, shdr;
    for (const Sample& s : samples) {
      const auto start = static_cast<std::uint32_t>(smpl.size() / 2);
      for (const std::int16_t f : s.frames) smpl += le(static_cast<std::uint16_t>(f), 2);
      smpl += std::string(2 * 46, '\0');  // the silence the format asks after each sample
      shdr += name20("sample") + le(start, 4) + le(start + static_cast<std::uint32_t>(s.frames.size()), 4) +
              le(start + s.loop_start, 4) + le(start + s.loop_end, 4) + le(s.rate, 4) + le(s.root_key, 1) +
              le(static_cast<std::uint8_t>(s.correction), 1) + le(s.link, 2) + le(s.type, 2);
    }
    shdr += name20("EOS") + std::string(26, '\0');
    // One table of headers, bags and generators, for presets or instruments.
    struct Tables {
      std::string headers, bags, gens;
      std::size_t bag_count = 0, gen_count = 0;
      void add(const std::vector<Zone>& zones) {
        for (const Zone& zone : zones) {
          bags += le(static_cast<std::uint32_t>(gen_count), 2) + le(0, 2);
          ++bag_count;
          for (const Gen& g : zone) {
            gens += le(g.generator, 2) + le(static_cast<std::uint16_t>(g.amount), 2);
            ++gen_count;
          }
        }
      }
      void end() {
        bags += le(static_cast<std::uint32_t>(gen_count), 2) + le(0, 2);
        gens += std::string(4, '\0');
      }
    };
    Tables p, i;
    for (const Preset& preset : presets) {
      p.headers += name20("preset") + le(preset.program, 2) + le(preset.bank, 2) +
                   le(static_cast<std::uint32_t>(p.bag_count), 2) + std::string(12, '\0');
      p.add(preset.zones);
    }
    p.headers += name20("EOP") + std::string(4, '\0') + le(static_cast<std::uint32_t>(p.bag_count), 2) + std::string(12, '\0');
    p.end();
    for (const auto& zones : instruments) {
      i.headers += name20("instrument") + le(static_cast<std::uint32_t>(i.bag_count), 2);
      i.add(zones);
    }
    i.headers += name20("EOI") + le(static_cast<std::uint32_t>(i.bag_count), 2);
    i.end();
    const std::string no_modulators(10, '\0');
    return chunk("RIFF",
                 "sfbk" + chunk("LIST", "INFO" + chunk("ifil", le(2, 2) + le(1, 2)) + chunk("isng", std::string("EMU8000\0", 8)) +
                                            chunk("INAM", std::string("made here\0", 10))) +
                     chunk("LIST", "sdta" + chunk("smpl", smpl)) +
                     chunk("LIST", "pdta" + chunk("phdr", p.headers) + chunk("pbag", p.bags) + chunk("pmod", no_modulators) +
                                       chunk("pgen", p.gens) + chunk("inst", i.headers) + chunk("ibag", i.bags) +
                                       chunk("imod", no_modulators) + chunk("igen", i.gens) + chunk("shdr", shdr)));
  }
};

std::vector<std::int16_t> ramp(std::size_t frames, int from, int by) {
  std::vector<std::int16_t> r(frames);
  for (std::size_t n = 0; n < frames; ++n) r[n] = static_cast<std::int16_t>(from + by * static_cast<int>(n));
  return r;
}

// What the bank takes from each zone: where the sample starts and loops
// with the zone's offsets, its root with the overriding key and every
// tuning, the left of a stereo pair, a drum's pitch at its key; and
// nothing where the SoundFont has no preset or no key.
// A one-shot wave whose recording loops (a General MIDI sample's attack)
// dies away round its loop after its end instead of stopping dead, and
// one with no loop fades out over its last frames, so neither clicks.
TEST(PcmPlayer, AOneShotDiesAwayRoundItsRecordingsLoopOrFadesAtItsEnd) {
  const Sine sine(440.0, RATE, 69.0f);
  const std::size_t size = sine.samples.size();
  const struct {
    const char* what;
    std::size_t loop_start;
    double tail_seconds;  // how long it sounds after its last frame, about
  } cases[] = {{"a loop in its second half", size / 2, 0.25}, {"no loop", 0, 0.0}};
  for (const auto& [what, loop_start, tail_seconds] : cases) {
    SCOPED_TRACE(what);
    synth::PcmWave once = sine.wave;
    once.loops = false;
    once.loop_start = loop_start;
    synth::PcmPlayer player;
    player.start(once, 69.0f, RATE);
    std::vector<float> out(size + static_cast<std::size_t>(RATE));
    player.render(out.data(), out.size());
    EXPECT_TRUE(player.done());
    const auto heard = static_cast<std::size_t>(
        std::find_if(out.rbegin(), out.rend(), [](float x) { return x != 0.0f; }).base() - out.begin());
    EXPECT_NEAR(static_cast<double>(heard - size) / RATE, tail_seconds, 0.02);
    // No frame leaps: the last ones before silence are small.
    const float before_end = peak(out, heard - 2, heard);
    EXPECT_LT(before_end, 0.02f) << "it ends quietly";
    if (tail_seconds > 0) {
      EXPECT_GT(peak(out, size, size + 400), 0.3f) << "it goes on round its loop";
      EXPECT_LT(peak(out, size + RATE / 8, size + RATE / 8 + 400), 0.1f) << "dying away";
    }
  }
}

TEST(PcmBankMadeHere, TakesEachWavesSampleWithItsOffsetsTuningsAndLoopAsTheSoundFontPlaysIt) {
  TinySoundFont sf;
  // 0: the bass's sample, stored with a loop and a correction of +20 cents.
  sf.samples.push_back({ramp(1000, 0, 10), 200, 800, 44'100, 69, 20, 0, 1});
  // 1, 2: a stereo pair for the flute, right then left.
  sf.samples.push_back({ramp(500, -1000, 1), 100, 400, 22'050, 72, 0, 2, 2});
  sf.samples.push_back({ramp(500, 1000, 2), 100, 400, 22'050, 72, 0, 1, 4});
  // 3: the snare, with no stored loop.
  sf.samples.push_back({ramp(300, 5000, -7), 0, 0, 32'000, 60, 0, 0, 1});
  // The bass: key 52 overrides the sample's 69, an octave down, 10 cents
  // up; it skips its first 5 frames and loops 10 frames inside the stored
  // loop at each end.
  sf.instruments.push_back({{{KEY_RANGE, 0 + 256 * 127},
                             {START_OFFSET, 5},
                             {LOOP_START_OFFSET, 10},
                             {LOOP_END_OFFSET, -10},
                             {COARSE_TUNE, -12},
                             {FINE_TUNE, 10},
                             {SAMPLE_MODES, 1},
                             {ROOT_KEY, 52},
                             {SAMPLE_ID, 0}}});
  sf.instruments.push_back({{{SAMPLE_MODES, 1}, {SAMPLE_ID, 1}}, {{SAMPLE_MODES, 1}, {SAMPLE_ID, 2}}});
  // The snare on key 38 alone, the same at every key, two semitones up.
  sf.instruments.push_back({{{KEY_RANGE, 38 + 256 * 38}, {COARSE_TUNE, 2}, {SCALE_TUNING, 0}, {SAMPLE_ID, 3}}});
  sf.presets = {{0, 33, {{{INSTRUMENT, 0}}}}, {0, 73, {{{INSTRUMENT, 1}}}}, {128, 0, {{{INSTRUMENT, 2}}}}};
  const std::filesystem::path path = std::filesystem::temp_directory_path() / ("pcm_made_" + std::to_string(::getpid()) + ".sf2");
  std::ofstream(path, std::ios::binary) << sf.bytes();
  const synth::PcmBank bank = synth::PcmBank::load(path.string());
  std::filesystem::remove(path);

  auto frames_of = [](const std::vector<std::int16_t>& frames, std::size_t from) {
    std::vector<float> f;
    for (std::size_t n = from; n < frames.size(); ++n) f.push_back(static_cast<float>(frames[n]) / 32768.0f);
    return f;
  };
  const struct {
    int wave;
    std::vector<float> samples;
    int rate;
    float root_key;
    bool loops;
    std::size_t loop_start, loop_end;
  } cases[] = {
      // The fingered bass, taken at key 40: played there, the SoundFont
      // shifts it (40 - 52) - 12 semitones and 30 cents.
      {35, frames_of(sf.samples[0].frames, 5), 44'100, 40.0f + 23.7f, false, 205, 785},
      {107, frames_of(sf.samples[0].frames, 5), 44'100, 40.0f + 23.7f, true, 205, 785},
      {26, frames_of(sf.samples[2].frames, 0), 22'050, 72.0f, false, 100, 400},  // the left of the flute's pair
      // The snare sounds at the fixed pitch 60 as the SoundFont's does at
      // key 38: two semitones up; its loop, none being stored, the whole.
      {1, frames_of(sf.samples[3].frames, 0), 32'000, 58.0f, false, 0, 300},
      {75, frames_of(sf.samples[3].frames, 0), 32'000, 58.0f, true, 0, 300},
  };
  for (const auto& [number, samples, rate, root_key, loops, loop_start, loop_end] : cases) {
    SCOPED_TRACE(testing::Message() << "wave " << number << " " << synth::pcm_wave(number).name);
    const synth::PcmWave* wave = bank.wave(number);
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(std::vector<float>(wave->samples.begin(), wave->samples.end()), samples);
    EXPECT_EQ(wave->sample_rate, rate);
    EXPECT_NEAR(wave->root_key, root_key, 1e-4);
    EXPECT_EQ(wave->loops, loops);
    EXPECT_EQ(wave->loop_start, loop_start);
    EXPECT_EQ(wave->loop_end, loop_end);
  }
  // No preset for breath noise, no key for the bass drum.
  EXPECT_EQ(bank.wave(24), nullptr);
  EXPECT_EQ(bank.wave(0), nullptr);
  // Every wave of the programs and the key that are there, and no other.
  const auto there = std::ranges::count_if(synth::pcm_waves(), [](const synth::PcmWaveInfo& w) {
    return w.voice == synth::GmVoice{false, 33} || w.voice == synth::GmVoice{false, 73} || w.voice == synth::GmVoice{true, 38};
  });
  EXPECT_EQ(bank.wave_count(), there);
}

// --- TimGM6mb ----------------------------------------------------------------

class PcmBankTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::filesystem::is_regular_file(TIMGM6MB)) bank_ = new synth::PcmBank(synth::PcmBank::load(TIMGM6MB));
  }
  static void TearDownTestSuite() {
    delete bank_;
    bank_ = nullptr;
  }
  void SetUp() override {
    if (bank_ == nullptr) GTEST_SKIP() << TIMGM6MB << " is not installed";
  }
  static const synth::PcmBank& bank() { return *bank_; }

 private:
  static synth::PcmBank* bank_;
};
synth::PcmBank* PcmBankTest::bank_ = nullptr;

TEST_F(PcmBankTest, EveryWaveFindsASampleThatSoundsWithLoopPointsInsideIt) {
  EXPECT_EQ(bank().wave_count(), synth::PCM_WAVE_COUNT);
  for (int n = 0; n < synth::PCM_WAVE_COUNT; ++n) {
    SCOPED_TRACE(testing::Message() << "wave " << n << " " << synth::pcm_wave(n).name);
    const synth::PcmWave* wave = bank().wave(n);
    if (wave == nullptr) continue;
    ASSERT_GE(wave->samples.size(), 2u);
    EXPECT_GE(wave->sample_rate, 8'000);
    EXPECT_LE(wave->sample_rate, 96'000);
    EXPECT_GT(wave->root_key, 0.0f);
    EXPECT_LT(wave->root_key, 128.0f);
    EXPECT_EQ(wave->loops, synth::pcm_wave(n).loops);
    EXPECT_LT(wave->loop_start, wave->loop_end);
    EXPECT_LE(wave->loop_end, wave->samples.size());
    const std::vector<float> samples(wave->samples.begin(), wave->samples.end());
    EXPECT_GT(peak(samples, 0, samples.size()), 0.05f);
    EXPECT_LE(peak(samples, 0, samples.size()), 1.0f);
  }
  EXPECT_EQ(bank().wave(-1), nullptr);
  EXPECT_EQ(bank().wave(synth::PCM_WAVE_COUNT), nullptr);
}

TEST_F(PcmBankTest, ALoopingWaveSoundsOnForFiveSecondsAndAOneShotDrumEnds) {
  const struct {
    int wave;
    bool ends;
  } cases[] = {
      {24, false},  // breath noise, which the SoundFont loops too
      {49, false},  // organ
      {78, false},  // a hi-hat, which the SoundFont plays once: the wave repeats it
      {0, true},    // bass drum
      {1, true},    // snare
      {4, true},    // closed hi-hat
  };
  for (const auto& [number, ends] : cases) {
    SCOPED_TRACE(testing::Message() << "wave " << number << " " << synth::pcm_wave(number).name);
    const synth::PcmWave* wave = bank().wave(number);
    ASSERT_NE(wave, nullptr);
    synth::PcmPlayer player;
    player.start(*wave, 60.0f, RATE);
    std::vector<float> out(5 * RATE);
    player.render(out.data(), out.size());
    EXPECT_EQ(player.done(), ends);
    const float last = peak(out, out.size() - RATE / 10, out.size());
    if (ends) {
      EXPECT_EQ(last, 0.0f);
    } else {
      EXPECT_GT(last, 0.02f);
    }
  }
}

// The period of a tone expected near `hz`, from the peak of its normalised
// autocorrelation within a semitone and a half of it, between lags.
double autocorrelation_frequency(const std::vector<float>& audio, int rate, double hz) {
  const auto lags = [&](double semitones) { return static_cast<std::size_t>(rate / (hz * std::exp2(semitones / 12))); };
  const std::size_t shortest = lags(1.5), longest = lags(-1.5) + 1;
  const std::size_t length = audio.size() - longest - 1;
  auto correlation = [&](std::size_t lag) {
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (std::size_t i = 0; i < length; ++i) {
      xy += audio[i] * audio[i + lag], xx += audio[i] * audio[i], yy += audio[i + lag] * audio[i + lag];
    }
    return xy / std::sqrt(xx * yy);
  };
  std::size_t best = shortest;
  double best_value = correlation(best);
  for (std::size_t lag = shortest + 1; lag <= longest; ++lag) {
    if (const double value = correlation(lag); value > best_value) best = lag, best_value = value;
  }
  const double before = correlation(best - 1), at = correlation(best), after = correlation(best + 1);
  const double shift = 0.5 * (before - after) / (before - 2.0 * at + after);
  return rate / (static_cast<double>(best) + shift);
}

// The samples come out at the pitch of the key they play: the SoundFont's
// root key, its root override and its tunings all counted.
TEST_F(PcmBankTest, AnInstrumentWaveSoundsAtThePitchOfTheKeyItPlays) {
  constexpr int FINE_RATE = 96'000;  // a finer lag for the period
  // Loops of a flute, a fingered bass, an organ and pan pipes.
  for (const int number : {98, 107, 49, 99}) {
    SCOPED_TRACE(testing::Message() << "wave " << number << " " << synth::pcm_wave(number).name);
    const synth::PcmWave* wave = bank().wave(number);
    ASSERT_NE(wave, nullptr);
    for (const int shift : {0, 7}) {
      const int key = synth::pcm_wave(number).root_key + shift;
      const double hz = 440.0 * std::exp2((key - 69) / 12.0);
      std::vector<float> out = play(*wave, static_cast<float>(key), FINE_RATE, std::size_t{FINE_RATE * 3 / 4});
      out.erase(out.begin(), out.begin() + FINE_RATE / 2);  // past the attack: a quarter of a second
      EXPECT_NEAR(cents(autocorrelation_frequency(out, FINE_RATE, hz), hz), 0.0, 15.0) << "key " << key;
    }
  }
}

// --- Files that are no SoundFont ----------------------------------------------

TEST(PcmBankLoad, AFileThatIsNoSoundFontIsRefusedWithAMessageNamingIt) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("pcm_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto file = [&](const std::string& name, const std::string& contents) {
    std::ofstream(dir / name, std::ios::binary) << contents;
    return (dir / name).string();
  };
  const struct {
    std::string path, why;
  } cases[] = {
      {(dir / "missing.sf2").string(), "No such file or directory"},
      {file("empty.sf2", ""), "Unexpected end of file"},
      {file("text.sf2", "This is not a SoundFont, only some text.\n"), "not a SoundFont file"},
      // The start of a compressed SoundFont: its version is 3.
      {file("compressed.sf3",
            chunk("RIFF", "sfbk" + chunk("LIST", "INFO" + chunk("ifil", std::string("\x03\0\x01\0", 4))))),
       "SoundFont version is 3.01 which is not supported"},
  };
  for (const auto& [path, why] : cases) {
    SCOPED_TRACE(path);
    testing::internal::CaptureStderr();
    try {
      synth::PcmBank::load(path);
      ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), "cannot load the SoundFont " + path + ": " + why);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  std::filesystem::remove_all(dir);
  // A SoundFont loads without a word on the terminal either.
  if (std::filesystem::is_regular_file(TIMGM6MB)) {
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_GT(synth::PcmBank::load(TIMGM6MB).wave_count(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

}  // namespace
