// sampler_b's banks in the synthesizer model: its own binary, since both
// programs' content libraries provide content/banks.h.

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "content/banks.h"
#include "support.h"
#include "synth/gm_map.h"
#include "synth/module_memory.h"

namespace {

using synth_test::Bytes;

TEST(GmMap, EveryTimbreOfSamplerBsBanksIsInTheTable) {
  const std::tuple<const char*, const std::uint8_t*> titles[] = {
      {"NIMBERGAST", banks::NIMBERGAST_BANK}, {"WELKARINE", banks::WELKARINE_BANK}, {"ZORATHEL", banks::ZORATHEL_BANK}};
  int timbres = 0;
  for (const auto& [title, bank] : titles) {
    for (const std::string& name : synth_test::uploaded_timbre_names(bank)) {
      EXPECT_TRUE(synth::named_voice(name)) << title << ": \"" << name << "\" has no entry";
      ++timbres;
    }
  }
  EXPECT_EQ(timbres, 38 + 23 + 48);
}

// The tones the catalog holds on channel 7 (the stepped tone, the held tone
// and the ship tones) select a memory timbre that sounds until its note-off,
// in the module and in its General MIDI voice.
TEST(SamplerBBanks, HeldTonesSustainUntilTheirNoteOff) {
  const std::tuple<const char*, const std::uint8_t*, int> tones[] = {
      {"NIMBERGAST", banks::NIMBERGAST_BANK, 0}, {"NIMBERGAST", banks::NIMBERGAST_BANK, 12},
      {"ZORATHEL", banks::ZORATHEL_BANK, 18},    {"ZORATHEL", banks::ZORATHEL_BANK, 45},
      {"ZORATHEL", banks::ZORATHEL_BANK, 53},    {"ZORATHEL", banks::ZORATHEL_BANK, 56},
  };
  for (const auto& [title, bank, program] : tones) {
    synth::ModuleMemory memory;
    for (const Bytes& message : synth_test::bank_messages(bank)) memory.message(message);
    const std::string what = std::string(title) + " program " + std::to_string(program);
    const auto patch = memory.patch(program);
    ASSERT_EQ(patch[synth::PATCH_TIMBRE_GROUP], synth::GROUP_MEMORY) << what;
    const auto record = memory.memory_timbre(patch[synth::PATCH_TIMBRE_NUMBER]);
    EXPECT_EQ(record[synth::TIMBRE_ENVELOPE_MODE], 0) << what;
    bool sustains = false;
    for (std::size_t p = 0; p < synth::PARTIAL_COUNT; ++p) {
      const std::size_t sustain = synth::TIMBRE_COMMON_SIZE + synth::PARTIAL_SIZE * p + synth::PARTIAL_TVA_SUSTAIN;
      sustains |= ((record[synth::TIMBRE_PARTIAL_MUTE] >> p) & 1) && record[sustain] > 0;
    }
    EXPECT_TRUE(sustains) << what << ": every sounding partial dies away while held";
    EXPECT_FALSE(synth::voice_ends_by_itself(synth::timbre_voice(record))) << what;
  }
}

}  // namespace
