#include "synth/module_memory.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "support.h"

namespace {

using synth::ModuleMemory;
using synth_test::Bytes;
using synth_test::dt1;

Bytes bytes_of(std::span<const std::uint8_t> s) { return {s.begin(), s.end()}; }

TEST(ModuleMemory, PowerOnState) {
  const ModuleMemory m;
  EXPECT_EQ(m.display().size(), 20u);
  EXPECT_EQ(bytes_of(m.system()), (Bytes{74, 0, 5, 3, 3, 10, 6, 4, 3, 0, 0, 0, 6, 1, 2, 3, 4, 5, 6, 7, 8, 9, 100}));
  for (int part = 0; part < 8; ++part) EXPECT_EQ(m.part_channel(part), part + 1);
  EXPECT_EQ(m.part_channel(synth::RHYTHM_PART), 9);
  EXPECT_EQ(bytes_of(m.patch(0)), (Bytes{0, 0, 24, 50, 12, 0, 1, 0}));
  EXPECT_EQ(bytes_of(m.patch(127)), (Bytes{1, 63, 24, 50, 12, 0, 1, 0}));
  // The default key map: 36 the bass drum (R01), 44 the second open hi-hat
  // (R30), 52 silent.
  EXPECT_EQ((*m.rhythm_key(36))[0], 64);
  EXPECT_EQ((*m.rhythm_key(44))[0], 93);
  EXPECT_GE((*m.rhythm_key(52))[0], 94);
  EXPECT_FALSE(m.rhythm_key(23));
  EXPECT_FALSE(m.rhythm_key(88));
  EXPECT_EQ(m.memory_timbre(63)[0], 0);
  EXPECT_EQ(std::string(m.timbre_temp(0).begin(), m.timbre_temp(0).begin() + 10), "AcouPiano1");
}

// Each write lands where the seven-bit address arithmetic puts it, and the
// bytes around it keep their values.
TEST(ModuleMemory, SevenBitAddresses) {
  ModuleMemory m;
  ASSERT_TRUE(m.message(dt1({0x05, 0x01, 0x00}, {2, 5})));  // patch 16 (byte 128)
  EXPECT_EQ(m.patch(16)[0], 2);
  EXPECT_EQ(m.patch(16)[1], 5);
  EXPECT_EQ(m.patch(15)[0], 0);
  ASSERT_TRUE(m.message(dt1({0x08, 0x02, 0x00}, {'Z'})));  // memory timbre 1
  EXPECT_EQ(m.memory_timbre(1)[0], 'Z');
  EXPECT_EQ(m.memory_timbre(0)[0], 0);
  ASSERT_TRUE(m.message(dt1({0x10, 0x00, 0x16}, {50})));  // master volume
  EXPECT_EQ(m.system()[synth::SYSTEM_MASTER_VOLUME], 50);
  ASSERT_TRUE(m.message(dt1({0x03, 0x01, 0x10}, {70, 55})));  // rhythm key 24
  EXPECT_EQ((*m.rhythm_key(24))[0], 70);
  EXPECT_EQ((*m.rhythm_key(24))[1], 55);
}

// A write runs byte by byte over the end of one area into the next: over a
// timbre slot's padding, which stays, into the next slot; over the rhythm
// part's patch temporary area into the rhythm setup.
TEST(ModuleMemory, WritesAcrossAreasByteByByte) {
  ModuleMemory m;
  Bytes data(12, 9);
  ASSERT_TRUE(m.message(dt1({0x08, 0x01, 0x75}, data)));  // slot 0, byte 245
  EXPECT_EQ(m.memory_timbre(0)[245], 9);
  EXPECT_EQ(m.memory_timbre(1)[0], 9);
  EXPECT_EQ(m.memory_timbre(1)[1], 0) << "the padding takes its ten bytes of the write";
  ASSERT_TRUE(m.message(dt1({0x03, 0x01, 0x08}, {40, 3, 0, 0, 0, 0, 0, 0, 66})));
  EXPECT_EQ(m.patch_temp(synth::RHYTHM_PART)[8], 40);
  EXPECT_EQ(m.patch_temp(synth::RHYTHM_PART)[9], 3);
  EXPECT_EQ((*m.rhythm_key(24))[0], 66);
}

TEST(ModuleMemory, ClampsAndProtects) {
  const std::tuple<const char*, Bytes, std::size_t, std::uint8_t> cases[] = {
      {"reverb mode", dt1({0x10, 0x00, 0x01}, {9}), synth::SYSTEM_REVERB_MODE, 3},
      {"reverb level", dt1({0x10, 0x00, 0x03}, {0x7F}), synth::SYSTEM_REVERB_LEVEL, 7},
      {"channel past off", dt1({0x10, 0x00, 0x0D}, {20}), synth::SYSTEM_MIDI_CHANNEL, 16},
      {"master volume", dt1({0x10, 0x00, 0x16}, {127}), synth::SYSTEM_MASTER_VOLUME, 100},
      {"one reserve", dt1({0x10, 0x00, 0x04}, {40}), synth::SYSTEM_PARTIAL_RESERVE, 3},
      {"reserve over 32", dt1({0x10, 0x00, 0x04}, {8, 8, 8, 8, 8, 0, 0, 0, 0}), synth::SYSTEM_PARTIAL_RESERVE, 3},
      {"reserve of 32", dt1({0x10, 0x00, 0x04}, {8, 8, 8, 8, 0, 0, 0, 0, 0}), synth::SYSTEM_PARTIAL_RESERVE, 8},
  };
  for (const auto& [what, message, offset, expected] : cases) {
    ModuleMemory m;
    m.message(message);
    EXPECT_EQ(m.system()[offset], expected) << what;
  }
  ModuleMemory m;
  m.message(dt1({0x05, 0x00, 0x00}, {9, 99, 60, 120, 30, 7, 5, 1}));
  EXPECT_EQ(bytes_of(m.patch(0)), (Bytes{3, 63, 48, 100, 24, 3, 1, 0}));
  // Partial 1's coarse pitch and pulse-width velocity.
  m.message(dt1({0x08, 0x00, 0x0E}, {120, 100, 16, 1, 1, 127, 100, 30}));
  EXPECT_EQ(m.memory_timbre(0)[14], 96);
  EXPECT_EQ(m.memory_timbre(0)[21], 14);
  m.message(dt1({0x03, 0x00, 0x09}, {20, 5}));  // panpot and a dummy byte
  EXPECT_EQ(m.patch_temp(0)[9], 14);
  EXPECT_EQ(m.patch_temp(0)[10], 0);
}

TEST(ModuleMemory, DropsWhatIsNotAGoodDataSetForIt) {
  Bytes bad_checksum = dt1({0x10, 0x00, 0x16}, {50});
  bad_checksum[bad_checksum.size() - 2] ^= 1;
  Bytes other_device = dt1({0x10, 0x00, 0x16}, {50});
  other_device[2] = 0x11;
  Bytes other_model = dt1({0x10, 0x00, 0x16}, {50});
  other_model[3] = 0x45;
  Bytes request = dt1({0x10, 0x00, 0x16}, {50});
  request[4] = 0x11;
  Bytes status_in_data = dt1({0x10, 0x00, 0x16}, {50});
  status_in_data[8] = 0x82;  // the checksum still adds up in seven bits
  status_in_data[9] = static_cast<std::uint8_t>((status_in_data[9] + 0x30) & 0x7F);
  const Bytes note = {0x91, 0x3C, 0x64};
  for (const Bytes& message : {bad_checksum, other_device, other_model, request, status_in_data, note}) {
    ModuleMemory m;
    EXPECT_FALSE(m.message(message));
    EXPECT_EQ(m.system()[synth::SYSTEM_MASTER_VOLUME], 100);
  }
}

TEST(ModuleMemory, DisplayText) {
  ModuleMemory m;
  // As the reference message spells it, checksum and all.
  ASSERT_TRUE(m.message(Bytes{0xF0, 0x41, 0x10, 0x16, 0x12, 0x20, 0x00, 0x00, 0x48, 0x45, 0x4C, 0x4C, 0x4F, 0x6C, 0xF7}));
  EXPECT_EQ(m.display(), "HELLO               ");
  m.message(dt1({0x20, 0x00, 0x00}, Bytes(25, 'x')));
  EXPECT_EQ(m.display(), std::string(20, 'x')) << "no more than 20 characters";
  m.message(dt1({0x20, 0x00, 0x00}, {'A', 'B'}));
  EXPECT_EQ(m.display(), "AB                  ");
}

TEST(ModuleMemory, AllParametersResetReturnsToPowerOn) {
  for (const Bytes& reset : {Bytes{0xF0, 0x41, 0x10, 0x16, 0x12, 0x7F, 0x00, 0x00, 0x00, 0x01, 0xF7}, dt1({0x7F, 0x00, 0x00}, {})}) {
    ModuleMemory m;
    m.message(dt1({0x10, 0x00, 0x0D}, {16, 16}));
    m.message(dt1({0x08, 0x00, 0x00}, {'B'}));
    m.message(dt1({0x20, 0x00, 0x00}, {'A'}));
    m.program_change(0, 5);
    ASSERT_TRUE(m.message(reset));
    const ModuleMemory fresh;
    EXPECT_EQ(bytes_of(m.system()), bytes_of(fresh.system()));
    EXPECT_EQ(m.memory_timbre(0)[0], 0);
    EXPECT_EQ(m.display(), fresh.display());
    EXPECT_EQ(bytes_of(m.patch_temp(0)), bytes_of(fresh.patch_temp(0)));
  }
}

// A program change copies the patch and its timbre to the part; timbre
// memory written later reaches the part at the next program change, or when
// its patch temporary area names the timbre again.
TEST(ModuleMemory, ProgramChangeCopiesPatchAndTimbre) {
  ModuleMemory m;
  m.message(dt1({0x08, 0x0A, 0x00}, {'F', 'i', 'r', 's', 't'}));  // memory timbre 5
  m.message(dt1({0x05, 0x02, 0x00}, {2, 5, 30, 40, 2, 0, 0, 0}));  // patch 32
  m.program_change(3, 32);
  EXPECT_EQ(bytes_of(m.patch_temp(3).first(8)), (Bytes{2, 5, 30, 40, 2, 0, 0, 0}));
  EXPECT_EQ(m.patch_temp(3)[8], 80) << "the part keeps its level";
  EXPECT_EQ(m.timbre_temp(3)[0], 'F');
  m.message(dt1({0x08, 0x0A, 0x00}, {'L'}));
  EXPECT_EQ(m.timbre_temp(3)[0], 'F');
  m.message(dt1({0x03, 0x00, 0x30}, {2, 5}));  // part 4's timbre group and number
  EXPECT_EQ(m.timbre_temp(3)[0], 'L');
  m.program_change(3, 64);
  EXPECT_EQ(std::string(m.timbre_temp(3).begin(), m.timbre_temp(3).begin() + 10), "Acou Bass1");
}

// A data set that writes a melodic part's timbre group or timbre number in
// its patch temporary area loads the timbre they now name, whichever of the
// two bytes it writes.
TEST(ModuleMemory, WritingEitherTimbreByteOfAPartLoadsTheTimbreNamed) {
  struct Write {
    std::uint8_t address;  // in part 4's patch temporary area, 03 00 30 on
    Bytes data;
  };
  const struct {
    const char* what;
    std::vector<Write> writes;
    const char* name;
  } cases[] = {
      {"group and number together", {{0x30, {2, 6}}}, "Sixth"},
      {"the group alone", {{0x30, {2}}}, "Third"},
      {"the number alone", {{0x30, {2}}, {0x31, {6}}}, "Sixth"},
      {"the number and the bytes after it", {{0x30, {2}}, {0x31, {6, 30, 40}}}, "Sixth"},
  };
  for (const auto& [what, writes, name] : cases) {
    ModuleMemory m;  // part 4 plays preset 3 at power-on
    m.message(dt1({0x08, 0x06, 0x00}, {'T', 'h', 'i', 'r', 'd'}));  // memory timbre 3
    m.message(dt1({0x08, 0x0C, 0x00}, {'S', 'i', 'x', 't', 'h'}));  // memory timbre 6
    for (const Write& write : writes) m.message(dt1({0x03, 0x00, write.address}, write.data));
    EXPECT_EQ(std::string(m.timbre_temp(3).begin(), m.timbre_temp(3).begin() + 5), name) << what;
  }
}

// A part set to 16 (or beyond, clamped to 16) is off: it listens on no
// channel.
TEST(ModuleMemory, APartSetToSixteenListensOnNoChannel) {
  ModuleMemory m;
  ASSERT_TRUE(m.message(dt1({0x10, 0x00, 0x0D}, {0, 15, 16, 20})));
  ASSERT_TRUE(m.message(dt1({0x10, 0x00, 0x0D + synth::RHYTHM_PART}, {16})));
  EXPECT_EQ(m.part_channel(0), 0);
  EXPECT_EQ(m.part_channel(1), 15);
  EXPECT_EQ(m.part_channel(2), std::nullopt);
  EXPECT_EQ(m.part_channel(3), std::nullopt);
  EXPECT_EQ(m.part_channel(4), 5) << "the parts after the write keep theirs";
  EXPECT_EQ(m.part_channel(synth::RHYTHM_PART), std::nullopt);
}

}  // namespace
