/*
 * Feeds small bank texts to the bank compiler and checks either the bytes that come out or the
 * error that is thrown. Compiled bytes pass through a splitter that cuts them into bodies of
 * address and data, so the tests can index bodies by their order in the bank. Rejected texts are
 * judged by the position and part of the message of the SourceError they raise. The figure tests
 * compile a whole generated bank first and then measure it against the figures of one program, so
 * their texts must be valid to the compiler before a miss can be seen.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "tools/bank_compiler.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// One body of a bank: three address bytes, then data up to but not including its 0xFF terminator.
struct Body {
  Bytes address;
  Bytes data;
};

// Splits a bank at its terminators; fails the test unless the list is
// ended by a second 0xFF right after the last body.
std::vector<Body> bodies_of(const Bytes& bank) {
  // Data bytes stay below 0x80, as the layout test checks, so 0xFF can serve as the terminator
  // without an escape.
  std::vector<Body> bodies;
  std::size_t at = 0;
  // An 0xFF where an address would start is the list end. The loop stops on it without stepping
  // over it, which is why the check below compares at + 1 with the size. A bank without the second
  // 0xFF leaves `at` at the size or beyond, and the check fails.
  while (at < bank.size() && bank[at] != 0xFF) {
    Body body;
    body.address.assign(bank.begin() + static_cast<std::ptrdiff_t>(at), bank.begin() + static_cast<std::ptrdiff_t>(at + 3));
    at += 3;
    while (at < bank.size() && bank[at] != 0xFF) body.data.push_back(bank[at++]);
    ++at;
    bodies.push_back(body);
  }
  EXPECT_EQ(at + 1, bank.size()) << "the list end must follow the last terminator";
  return bodies;
}

// The two's complement of the sum of address and data bytes, in 7 bits.
std::uint8_t roland_checksum(const Body& body) {
  // The 0U makes the sum unsigned int; with a byte as the starting value it would wrap at 256 on
  // every step.
  unsigned sum = std::accumulate(body.address.begin(), body.address.end(), 0U);
  sum = std::accumulate(body.data.begin(), body.data.end(), sum);
  // Masking the sum first keeps the subtraction from going below zero. A sum of 0 gives 0x100,
  // which the 7-bit mask turns into 0.
  return static_cast<std::uint8_t>((0x100U - (sum & 0xFFU)) & 0x7FU);
}

std::string bank_text(const std::string& patches, const std::string& timbres) {
  return "bank TEST {\n"
         "  display \"Twenty characters ok\"\n"
         "  system { reverb_mode hall reverb_time 3 reverb_level 4 partial_reserve 0 0 0 0 0 0 0 2 0\n"
         "           midi_channels 1 2 3 4 5 6 7 8 9 }\n" +
         patches + timbres + "}\n";
}

// For texts that hold exactly one bank. If none comes back, at(0) throws and the test fails there
// instead of reading past the end.
tools::CompiledBank compile_one(const std::string& text) {
  const auto banks = tools::compile_banks({{"title.bank", text}});
  EXPECT_EQ(banks.size(), 1U);
  return banks.at(0);
}

TEST(BankCompiler, LaysOutDisplaySystemPatchesAndTimbres) {
  // 33 equal patches and a different one make 34, enough to spill past the 32 that fit in one
  // body. They name Horn before the text defines it, so the compiler has to resolve names after
  // reading the timbres.
  std::string patches;
  for (int i = 0; i < 33; ++i) patches += "  patch timbre \"Horn\" bender_range 2\n";
  // Sets the fields the Horn patches leave at their defaults, while bender_range is left out here
  // to show its default of 12.
  patches += "  patch preset_b 10 key_shift 12 fine_tune 40 assign_mode 2 reverb off\n";
  const std::string timbres =
      "  timbre \"\\x02unAground\" writes 71 { structure_12 5 mute 1 envelope_mode 1 partial 1 { pcm_wave 24 tva_level 80 tva_level3 0 tva_time4 0 tva_time5 0 } }\n"
      "  timbre \"Horn\" writes 246 { partial 1 { pitch_fine 47 } partial 2 like 1 { tvf_cutoff 38 } }\n";
  const auto bank = compile_one(bank_text(patches, timbres));
  const auto bodies = bodies_of(bank.bytes);
  // Fatal, because the checks below index bodies 0 to 5: display, system, two of patches and two
  // of timbres.
  ASSERT_EQ(bodies.size(), 6U);
  EXPECT_EQ(bank.bodies, 6U);

  EXPECT_EQ(bodies[0].address, (Bytes{0x20, 0x00, 0x00}));
  EXPECT_EQ(std::string(bodies[0].data.begin(), bodies[0].data.end()), "Twenty characters ok");
  EXPECT_EQ(bodies[1].address, (Bytes{0x10, 0x00, 0x00}));
  // The settings follow in the order of the text: hall as 1, time 3, level 4, nine reserves, nine
  // channels. The 0x40 in front and the 100 at the end are not in the text; the compiler supplies
  // them.
  EXPECT_EQ(bodies[1].data, (Bytes{0x40, 1, 3, 4, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 100}));

  // 34 patches: 32 in the first body, the rest at 05 02 00.
  EXPECT_EQ(bodies[2].address, (Bytes{0x05, 0x00, 0x00}));
  ASSERT_EQ(bodies[2].data.size(), 256U);
  // The 2 and 1 select timbre memory and Horn's number, counted from 0; 24 and 50 are the key
  // shift and fine tune of a patch that sets neither.
  EXPECT_EQ(Bytes(bodies[2].data.begin(), bodies[2].data.begin() + 8), (Bytes{2, 1, 24, 50, 2, 0, 1, 0}));
  // Address bytes carry 7 bits, so 32 patches of 8 bytes, 256 in all, advance the address by 2 *
  // 128, written 02 00.
  EXPECT_EQ(bodies[3].address, (Bytes{0x05, 0x02, 0x00}));
  EXPECT_EQ(bodies[3].data, (Bytes{2, 1, 24, 50, 2, 0, 1, 0, 1, 10, 12, 40, 12, 2, 0, 0}));

  // Timbres at the 256-byte stride of timbre memory, each writing its length.
  EXPECT_EQ(bodies[4].address, (Bytes{0x08, 0x00, 0x00}));
  EXPECT_EQ(bodies[4].data.size(), 71U);
  // The ten name bytes come first, with the \x02 escape stored as a single byte, then four common
  // bytes: structure_12, a 0 for a setting not given, mute and envelope_mode. The partials start
  // at offset 14.
  EXPECT_EQ(Bytes(bodies[4].data.begin(), bodies[4].data.begin() + 14),
            (Bytes{0x02, 'u', 'n', 'A', 'g', 'r', 'o', 'u', 'n', 'd', 5, 0, 1, 1}));
  EXPECT_EQ(bodies[4].data[14 + 5], 24);   // PCM wave of partial 1
  EXPECT_EQ(bodies[4].data[14 + 41], 80);  // TVA level of partial 1
  EXPECT_EQ(bodies[5].address, (Bytes{0x08, 0x02, 0x00}));
  // Fatal, because the offsets below reach byte 95. The full length is 14 + 4 * 58 = 246, four
  // partials of 58 bytes each.
  ASSERT_EQ(bodies[5].data.size(), 246U);
  // A name shorter than ten characters is padded with spaces.
  EXPECT_EQ(std::string(bodies[5].data.begin(), bodies[5].data.begin() + 10), "Horn      ");
  EXPECT_EQ(bodies[5].data[14 + 1], 47);        // partial 1 fine tune
  EXPECT_EQ(bodies[5].data[14 + 58 + 1], 47);   // copied into partial 2
  EXPECT_EQ(bodies[5].data[14 + 58 + 23], 38);  // partial 2 cutoff
  // `like` copies: the cutoff of 38 set in partial 2 must not reach back into partial 1.
  EXPECT_EQ(bodies[5].data[14 + 23], 70);       // partial 1 keeps the neutral cutoff
  for (const auto& body : bodies) {
    for (const auto byte : body.data) EXPECT_LT(byte, 0x80);
  }
}

TEST(BankCompiler, SystemBodyCarriesTheWorkedChecksumExample) {
  const auto bank = compile_one(bank_text("  patch memory 0\n", "  timbre \"Horn\" writes 83 { }\n"));
  const auto bodies = bodies_of(bank.bytes);
  // The volume is taken from body 1, so the display and system bodies must both exist.
  ASSERT_GE(bodies.size(), 2U);
  // The master volume is the system area's last byte, at 10 00 16.
  const Body master_volume{{0x10, 0x00, 0x16}, {bodies[1].data.back()}};
  EXPECT_EQ(master_volume.data, Bytes{0x64});
  // 0x10 + 0x00 + 0x16 + 0x64 is 0x8A, and 0x100 - 0x8A is 0x76.
  EXPECT_EQ(roland_checksum(master_volume), 0x76);
}

TEST(BankCompiler, DisplayDataSetIsAOneBodyBank) {
  // The splitter also checks the list end here, so a single body still needs two 0xFF bytes.
  const auto bodies = bodies_of(tools::display_data_set());
  ASSERT_EQ(bodies.size(), 1U);
  EXPECT_EQ(bodies[0].address, (Bytes{0x20, 0x00, 0x00}));
  EXPECT_EQ(std::string(bodies[0].data.begin(), bodies[0].data.end()), "Quorvantel Software ");
}

TEST(BankCompiler, BadInputIsReportedWhereItIs) {
  const std::string timbre = "  timbre \"Horn\" writes 246 { }\n";
  // Lines and columns count from 1 and point at the token to blame: in the first case the 100
  // after `writes`, in whole-timbre faults the timbre's name. The byte counts follow from the
  // layout: partial 1's sustain is byte 71 counted from 0, just past a 71-byte body, and a
  // sounding partial 3 needs 14 + 3 * 58 = 188.
  const struct {
    std::string text;
    int line;
    int column;
    // A part of the expected message, so wording around it may change freely.
    const char* message;
  } cases[] = {
      {bank_text("  patch memory 0\n", "  timbre \"Horn\" writes 100 { }\n"), 6, 24, "71, 83, 131, 143, 191 or 246"},
      {bank_text("  patch memory 0\n", "  timbre \"Horn\" writes 71 {\n envelope_mode 1 partial 1 { tva_sustain 0 } }\n"), 7, 30,
       "byte 71 of the timbre, but this timbre writes only 71"},
      {bank_text("  patch memory 0\n", "  timbre \"Horn\" writes 71 { }\n"), 6, 10,
       "does not write partial 1's sustain level"},
      // With no sustain the amplifier still runs on to the sustain level
      // it does not write, unless the sound has ended before.
      {bank_text("  patch memory 0\n", "  timbre \"Horn\" writes 71 { envelope_mode 1 }\n"), 6, 10,
       "end the sound before them with tva_level3 0, tva_time4 0 and tva_time5 0"},
      {bank_text("  patch memory 0\n", "  timbre \"Horn\" writes 71 {\n envelope_mode 1 partial 1 { tva_level3 0 tva_time4 100 tva_time5 0 } }\n"),
       6, 10, "end the sound before them with tva_level3 0, tva_time4 0 and tva_time5 0"},
      {bank_text("  patch memory 0\n", "  timbre \"Horn\" writes 131 { mute 7 }\n"), 6, 10,
       "partial 3 sounds (mute 7) but this timbre writes only 131 bytes; it needs 188"},
      {bank_text("  patch memory 0\n", "  timbre \"Horn\" writes 246 {\n partial 2 { tvf_resonance 31 } }\n"), 7, 28,
       "tvf_resonance 31 is out of range 0..30"},
      {bank_text("  patch memory 0\n", "  timbre \"Horn\" writes 246 {\n partial 1 { loudness 3 } }\n"), 7, 14,
       "unknown partial parameter 'loudness'"},
      {bank_text("  patch memory 0\n", "  timbre \"Horn\" writes 246 {\n partial 1 { tva_time2 30 tva_level2 0 tva_sustain 0 } }\n"),
       7, 2, "partial 1's tva_level3 100 leaps up from tva_level2 0 in no time (tva_time3 0)"},
      {bank_text("  patch memory 0\n", "  timbre \"Horn\" writes 246 {\n partial 1 { tva_time2 30 tva_level2 70 tva_sustain 70 } }\n"),
       7, 2, "partial 1's tva_level3 100 leaps up from tva_level2 70 in no time (tva_time3 0)"},
      {bank_text("  patch memory 0\n", "  timbre \"Horn\" writes 246 { mute 3\n partial 2 { tvf_depth 30 tvf_level2 40 tvf_level3 40 tvf_sustain 90 } }\n"),
       7, 2, "partial 2's tvf_sustain 90 leaps up from tvf_level3 40 in no time (tvf_time4 0)"},
      {bank_text("  patch memory 0\n", "  timbre \"Horn\" writes 246 {\n structure_12 13 }\n"), 7, 15,
       "structure_12 13 is out of range 0..12"},
      {bank_text("  patch memory 0\n", "  timbre \"Horn\" writes 246 {\n partial 2 like 3 { } }\n"), 7, 17,
       "`like` names a partial given before"},
      {bank_text("  patch memory 0\n", "  timbre \"Much too long\" writes 246 { }\n"), 6, 10, "longer than 10"},
      {bank_text("  patch timbre \"Horn\"\n", timbre + timbre), 5, 9, "several timbres are named"},
      {bank_text("  patch timbre \"Oboe\"\n", timbre), 5, 9, "no timbre of this bank is named"},
      {bank_text("  patch memory 64\n", timbre), 5, 16, "timbre number 64 is out of range 0..63"},
      {bank_text("  patch memory 0 bender_range 25\n", timbre), 5, 31, "bender_range 25 is out of range 0..24"},
      {bank_text("", timbre), 6, 1, "has no patches"},
      {"bank T {\n  display \"Too short\"\n}", 2, 11, "exactly 20 characters (it has 9)"},
      {"bank T { display centred \"T\" system {\n reverb_mode cathedral } }", 2, 14, "room, hall, plate or tap_delay"},
      {"bank T { display centred \"T\" system {\n partial_reserve 8 8 8 8 8 0 0 0 0 } }", 2, 2, "adds up to 40"},
      {"bank T { display centred \"T\" system { reverb_mode 1 } patch memory 0 }", 1, 37,
       "lack reverb_time"},
      {"bank T { display centred \"T\" \"\\q\" }", 1, 31, "unknown escape"},
  };
  for (const auto& [text, line, column, message] : cases) {
    // A text that is accepted is a nonfatal failure, so the remaining cases still run. An
    // exception of another type is not caught here and ends the test.
    try {
      tools::compile_banks({{"title.bank", text}});
      ADD_FAILURE() << "accepted:\n" << text;
    } catch (const tools::SourceError& error) {
      EXPECT_EQ(error.pos().line, line) << text << "\n" << error.what();
      EXPECT_EQ(error.pos().column, column) << text << "\n" << error.what();
      EXPECT_NE(error.message().find(message), std::string::npos) << text << "\n" << error.what();
    }
  }
}

// Envelopes that rise in time, rise by less than 30 in no time, leap where
// nothing hears it, or leave the leap to a byte the body does not write are
// accepted.
TEST(BankCompiler, EnvelopesThatDoNotLeapInNoTimeAreAccepted) {
  // The second entry sits at the limit: tva_level3 defaults to 100, so the rise from 71 is 29 and
  // passes, while the rise of 30 from 70 is among the rejected cases above. A change to that limit
  // or default must move both.
  const char* const timbres[] = {
      "writes 246 { partial 1 { tva_time2 30 tva_level2 0 tva_time3 20 tva_level3 100 tva_time4 30 tva_sustain 0 } }",
      "writes 246 { partial 1 { tva_time2 30 tva_level2 71 tva_sustain 71 } }",
      "writes 246 { partial 1 { tvf_depth 0 tvf_level2 20 } }",
      "writes 71 { envelope_mode 1 partial 1 { tva_time2 30 tva_level2 0 tva_level3 0 tva_time4 0 tva_time5 0 } }",
  };
  for (const char* timbre : timbres) {
    const std::string text = bank_text("  patch memory 0\n", std::string("  timbre \"Horn\" ") + timbre + "\n");
    EXPECT_NO_THROW(tools::compile_banks({{"title.bank", text}})) << timbre;
  }
}

// A WELKARINE bank written to its figures, with one change applied.
std::string welkarine(const std::string& display, int timbres, int extra_patches, int last_length) {
  // A name's index is its timbre number in the error messages, counted from 0, so Tuba is timbre
  // 4. There are 23 names, which is the most `timbres` may ask for.
  const char* const names[] = {"PlaneMotor", "Honkytonk", "Clarinet", "FrenchHorn", "Tuba", "Cymbal", "Explosion",
                               "GatlingGun", "SleazeSax", "Snare", "Pizzicato", "Strings", "Kick Drum", "Bugle",
                               "Explosion2", "BombsAway!", "We're hit!", "\\x02alloonExp", "Crash land", "Splash!",
                               "Flak", "RuffGround", "Explosion4"};
  // `display` goes in as bank text, quotes included, so a caller can choose between `centred` and
  // a literal 20 characters.
  std::string text = "bank WELKARINE {\n  display " + display +
                     "\n  system { reverb_mode plate reverb_time 4 reverb_level 4 partial_reserve 0 0 0 0 0 0 0 0 0\n"
                     "    midi_channels 1 2 3 4 5 6 7 8 9 }\n";
  // The remainder keeps an extra patch on a timbre number in use: patch 24 points at timbre 0
  // again.
  for (int k = 0; k < 23 + extra_patches; ++k) text += "  patch memory " + std::to_string(k % 23) + "\n";
  // 4265 bytes = 24 + 27 + 188 + 1 + 23 timbre bodies writing 3933 bytes.
  for (int k = 0; k < timbres; ++k) {
    // The lengths add up to 7 * 71 + 131 + 6 * 191 + 8 * 246 + 191 = 3933. Each body adds 4 bytes
    // for its address and terminator, so 23 of them take 4025 of the 4265. `last_length` matters
    // only when timbre 22 is written.
    const int length = k == 22 ? last_length : k < 7 ? 71 : k == 7 ? 131 : k < 14 ? 191 : 246;
    // A 71-byte body ends its sound before the sustain level it does not write.
    text += "  timbre \"" + std::string(names[k]) + "\" writes " + std::to_string(length) + " { envelope_mode 1" +
            (length == 71 ? " partial 1 { tva_level3 0 tva_time4 0 tva_time5 0 }" : "") + " }\n";
  }
  return text + "}\n";
}

TEST(BankFigures, ABankToItsFiguresPassesAndEveryMissIsMeasured) {
  // Both steps can throw SourceError, so the message has to be compared to know that the figures
  // were missed and not the syntax.
  const auto check = [](const std::string& text, tools::Dialect program) {
    tools::check_bank_figures(tools::compile_banks({{"welkarine.bank", text}}), program);
  };
  const std::string centred = "centred \"WELKARINE\"";
  EXPECT_NO_THROW(check(welkarine(centred, 23, 0, 191), tools::Dialect::B));

  // Each miss follows from one change: a last timbre of 143 instead of 191 loses 48 bytes, a 24th
  // patch adds 8 without opening a new body, and a dropped last timbre loses 191 + 4 = 195 bytes
  // and one body.
  const struct {
    std::string text;
    tools::Dialect program;
    const char* message;
  } cases[] = {
      {welkarine(centred, 23, 0, 143), tools::Dialect::B, "misses its figures: 4217 bank bytes, 48 short of 4265"},
      {welkarine(centred, 23, 1, 191), tools::Dialect::B, "4273 bank bytes, 8 over 4265; 24 patches, 1 over 23"},
      {welkarine(centred, 22, 0, 191), tools::Dialect::B,
       "25 bodies, 1 short of 26; 4070 bank bytes, 195 short of 4265; 22 timbres, 1 short of 23"},
      {welkarine("\"WELKARINE           \"", 23, 0, 191), tools::Dialect::B, "is not centred"},
      {welkarine("centred \"Welkarine\"", 23, 0, 191), tools::Dialect::B, "must show the name as WELKARINE"},
      {welkarine(centred, 23, 0, 191), tools::Dialect::A, "program a has no title WELKARINE"},
  };
  for (const auto& [text, program, message] : cases) {
    try {
      check(text, program);
      ADD_FAILURE() << "accepted: " << message;
    } catch (const tools::SourceError& error) {
      // Missed figures are reported on the line that opens the bank, not at the setting that
      // caused them.
      EXPECT_EQ(error.pos().line, 1);
      EXPECT_NE(error.message().find(message), std::string::npos) << error.what();
    }
  }
}

TEST(BankFigures, NamesAndSystemSettingsAreComparedOneByOne) {
  std::string text = welkarine("centred \"WELKARINE\"", 23, 0, 191);
  // The patches refer to timbres by number, so a renamed timbre still compiles. The three edits
  // also leave the bank's size alone, so no count is off. If a searched text is gone, replace
  // throws and the test fails.
  text.replace(text.find("Tuba"), 4, "Oboe");
  text.replace(text.find("reverb_time 4"), 13, "reverb_time 2");
  text.replace(text.find("\\x02alloonExp"), 4, "B");
  try {
    tools::check_bank_figures(tools::compile_banks({{"w.bank", text}}), tools::Dialect::B);
    ADD_FAILURE() << "accepted";
  } catch (const tools::SourceError& error) {
    // One error has to carry the three differences together, so the comparison may not stop at the
    // first. Unprintable name bytes are shown as escapes.
    EXPECT_NE(error.message().find("timbre 4 is \"Oboe\", should be \"Tuba\""), std::string::npos) << error.what();
    EXPECT_NE(error.message().find("timbre 17 is \"BalloonExp\", should be \"\\x02alloonExp\""), std::string::npos)
        << error.what();
    EXPECT_NE(error.message().find("reverb_time is 2, should be 4"), std::string::npos) << error.what();
  }
}

}  // namespace
