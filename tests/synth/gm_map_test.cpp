/*
 * Checks how a timbre becomes a General MIDI voice, a pair of a drum flag and a number: the key of
 * the drum when the flag is set, otherwise the program. Built-in timbres are looked up by index,
 * uploaded ones by the name in their record. Records built here with chosen names and envelopes
 * then show in which order the fallbacks apply to a name the table does not hold.
 */
#include "synth/gm_map.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "content/banks.h"
#include "support.h"
#include "synth/module_memory.h"

namespace {

using synth::GmVoice;
using synth_test::Bytes;

// Every timbre our banks upload (a data set to 08 2k 00) has its own entry
// in the table, so none is left to the guesses.
TEST(GmMap, EveryTimbreOfOurBanksIsInTheTable) {
  const std::tuple<const char*, const std::uint8_t*> titles[] = {
      {"TALMERAN", banks::TALMERAN_BANK},   {"QUESSARIL", banks::QUESSARIL_BANK}, {"BROSKANDE", banks::BROSKANDE_BANK},
      {"IMMERVALE", banks::IMMERVALE_BANK}, {"CADROVAN", banks::CADROVAN_BANK},   {"OLVENSKAR", banks::OLVENSKAR_BANK},
      {"PERIDANTH", banks::PERIDANTH_BANK},
  };
  int timbres = 0;
  for (const auto& [title, bank] : titles) {
    for (const std::string& name : synth_test::uploaded_timbre_names(bank)) {
      // EXPECT rather than ASSERT, so that one run lists each missing name with its title instead
      // of stopping at the first.
      EXPECT_TRUE(synth::named_voice(name)) << title << ": \"" << name << "\" has no entry";
      ++timbres;
    }
  }
  // Without this floor the test would pass on banks from which no names were read, since the loop
  // would then check nothing.
  EXPECT_GT(timbres, 100);
}

TEST(GmMap, PresetsAndRhythmTimbres) {
  // The flag picks the meaning of the number: {true, 38} is the snare at drum key 38, while
  // {false, 48} is program 48.
  const std::tuple<int, const char*, GmVoice> presets[] = {
      {0, "AcouPiano1", {false, 0}},  {48, "Str Sect 1", {false, 48}}, {63, "Sitar", {false, 104}},
      {64, "Acou Bass1", {false, 32}}, {114, "Deep Snare", {true, 38}}, {121, "Triangle", {true, 81}},
      {125, "OneNoteJam", synth::NEUTRAL_VOICE}, {127, "JungleTune", synth::NEUTRAL_VOICE},
  };
  for (const auto& [index, name, voice] : presets) {
    EXPECT_EQ(synth::preset_timbre_name(index), name);
    EXPECT_EQ(synth::preset_voice(index), voice) << name;
  }
  const std::tuple<int, const char*, int> rhythm[] = {
      {0, "Acou BD", 36}, {1, "Acou SD", 38}, {10, "Rim Shot", 37}, {23, "Claves", 75}, {29, "OpenHiHat2", 44}};
  for (const auto& [index, name, key] : rhythm) {
    EXPECT_EQ(synth::rhythm_timbre_name(index), name);
    EXPECT_EQ(synth::rhythm_drum_key(index), key) << name;
  }
}

// A record with `name`, partial 1 sounding, and the given envelope mode,
// pitch envelope and amplifier sustain.
Bytes record(const char (&name)[11], int envelope_mode, int penv_depth, int penv_level0, int tva_sustain) {
  Bytes r(synth::TIMBRE_SIZE, 0);
  // The array type admits only names of exactly ten characters; the closing zero is the eleventh
  // and stays out of the record.
  std::copy(name, name + 10, r.begin());
  r[synth::TIMBRE_PARTIAL_MUTE] = 1;
  r[synth::TIMBRE_ENVELOPE_MODE] = static_cast<std::uint8_t>(envelope_mode);
  const std::size_t p = synth::TIMBRE_COMMON_SIZE;
  r[p + synth::PARTIAL_PENV_DEPTH] = static_cast<std::uint8_t>(penv_depth);
  for (std::size_t i = 0; i < 5; ++i) r[p + synth::PARTIAL_PENV_LEVEL0 + i] = 50;
  // Must follow the loop, which sets all five levels to 50. A first level of 90 then leaves a fall
  // from 90 to 50, and one of 50 leaves the envelope flat.
  r[p + synth::PARTIAL_PENV_LEVEL0] = static_cast<std::uint8_t>(penv_level0);
  r[p + synth::PARTIAL_TVA_SUSTAIN] = static_cast<std::uint8_t>(tva_sustain);
  return r;
}

// Names the table does not know fall back on their words, then on how the
// timbre sounds, then on the neutral pad.
TEST(GmMap, TimbresOutsideTheTable) {
  // The rows named Qwxyz hold no known word, so only the envelopes decide. With the same levels,
  // 90 falling to 50, a depth of 8 counts as a sweep and gives program 103, but a depth of 3 gives
  // the neutral voice.
  const std::tuple<const char*, Bytes, GmVoice> cases[] = {
      {"in the table", record("Sonar     ", 0, 0, 50, 100), {false, 98}},
      {"a preset's name spelt otherwise", record("syn bass 2", 0, 0, 50, 100), {false, 39}},
      {"a drum word", record("My SNARE  ", 0, 0, 50, 100), {true, 38}},
      {"a drum word before an instrument's", record("BassDrum 3", 0, 0, 50, 100), {true, 36}},
      {"an instrument word", record("Old Flute ", 0, 0, 50, 100), {false, 73}},
      {"a sweeping pitch envelope", record("Qwxyz     ", 0, 8, 90, 100), {false, 103}},
      {"a shallow pitch envelope is no sweep", record("Qwxyz     ", 0, 3, 90, 100), synth::NEUTRAL_VOICE},
      {"no sustain", record("Qwxyz     ", 1, 0, 50, 100), {false, 115}},
      {"dying away while held", record("Qwxyz     ", 0, 0, 50, 0), {false, 115}},
      {"nothing to go by", record("Qwxyz     ", 0, 0, 50, 100), synth::NEUTRAL_VOICE},
  };
  for (const auto& [what, r, voice] : cases) EXPECT_EQ(synth::timbre_voice(r), voice) << what;
}

}  // namespace
