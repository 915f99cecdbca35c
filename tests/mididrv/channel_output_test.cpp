// Channel voice messages: running status across messages and tracks, the
// release of a channel's notes from NoteMemory, the bend data bytes.

#include "fixture.h"
#include "mididrv/channel_output.h"

namespace {

using ChannelOutputTest = SequencerTest;

// The notes are released as note-ons with velocity 0, so both share the status 0x93. The second
// flush writes nothing because the first emptied the slots.
TEST_F(ChannelOutputTest, FlushReleasesTheRecordedNotesWithOneStatus) {
  track_set.current_channel = 3;
  track_set.note_memory.slots[3][0] = 60;
  track_set.note_memory.slots[3][1] = 64;
  flush_notes();
  EXPECT_EQ(take_midi(), (Bytes{0x93, 0x3C, 0x00, 0x40, 0x00}));
  for (std::uint8_t slot : track_set.note_memory.slots[3]) EXPECT_EQ(slot, EMPTY_SLOT);
  flush_notes();
  EXPECT_TRUE(take_midi().empty());
}

// Slot 1 is left empty, which ends the search. The 67 behind it is neither released nor cleared,
// so a channel's notes must fill its slots without a gap.
TEST_F(ChannelOutputTest, FlushStopsAtTheFirstEmptySlot) {
  track_set.current_channel = 2;
  track_set.note_memory.slots[2][0] = 60;
  track_set.note_memory.slots[2][2] = 67;  // never reached
  flush_notes();
  EXPECT_EQ(take_midi(), (Bytes{0x92, 0x3C, 0x00}));
  EXPECT_EQ(track_set.note_memory.slots[2][2], 67);
}

// A status is written only when it differs from the one before: volume (controller 7) and pan (10)
// share 0xB1, while the program change between the notes makes 0x91 necessary again.
TEST_F(ChannelOutputTest, RunningStatus) {
  track_set.current_channel = 1;
  send_note_on(60, 80);
  send_note_on(62, 80);
  send_program(5);
  send_note_on(64, 80);
  send_volume(90);
  send_pan(30);
  send_bend(70);
  send_bend(71);
  EXPECT_EQ(take_midi(), (Bytes{0x91, 60, 80, 62, 80, 0xC1, 5, 0x91, 64, 80, 0xB1, 7, 90, 10, 30, 0xE1, 0, 70, 0, 71}));
  track_set.current_channel = 2;
  send_note_on(60, 80);  // another channel is another status
  EXPECT_EQ(take_midi(), (Bytes{0x92, 60, 80}));
}

// Both tracks write in the same tick, so each finds the other's status in force. Within a track's
// turn, the release and the next note share one.
TEST_F(ChannelOutputTest, TracksOnAlternatingChannelsEachCarryTheirStatus) {
  stream({0xF9, 0x50, 0x3C, 0x02, 0x3E, 0x02, 0x00, 0x00}, 0);
  stream({0xF9, 0x60, 0x24, 0x02, 0x26, 0x02, 0x00, 0x00}, 16);
  start(0, block.data());
  start(7, block.data() + 16);
  const auto got = ticks(3);
  EXPECT_EQ(got[0], (Bytes{0x91, 0x3C, 0x50, 0x99, 0x24, 0x60}));
  EXPECT_EQ(got[2], (Bytes{0x91, 0x3C, 0x00, 0x3E, 0x50, 0x99, 0x24, 0x00, 0x26, 0x60}));
}

TEST_F(ChannelOutputTest, AfterAllSoundOffTheNextMessageCarriesItsStatus) {
  track_set.current_channel = 1;
  send_note_on(60, 80);
  all_sound_off();
  EXPECT_EQ(track_set.last_status, 0);
  // Drops the silencing bytes, so that only the new note is compared.
  take_midi();
  send_note_on(60, 80);
  EXPECT_EQ(take_midi(), (Bytes{0x91, 60, 80}));
}

TEST_F(ChannelOutputTest, BendDataBytes) {
  track_set.current_channel = 0;
  const std::pair<std::uint8_t, std::uint8_t> cases[] = {{0x00, 0x00}, {0x40, 0x40}, {0x7F, 0x7F},
                                                         {0x80, 0x7F}, {0x8C, 0x7F}, {0xFF, 0x7F}};
  for (const auto& [value, sent] : cases) {
    // Forgets the running status, so every case begins with 0xE0.
    track_set.last_status = 0;
    send_bend(value);
    EXPECT_EQ(take_midi(), (Bytes{0xE0, 0x00, sent})) << "bend " << int{value};
  }
}

#if SAMPLER_HAS_FINE_BEND

TEST_F(ChannelOutputTest, FineBendDataBytes) {
  track_set.current_channel = 4;
  // The value is split into its low and high seven bits: 0x2960 gives 0x60 and 0x52. Only the
  // first case has the status, as the later ones run on under it.
  const std::pair<std::uint16_t, Bytes> cases[] = {
      {0x2000, {0xE4, 0x00, 0x40}},
      {0x0000, {0x00, 0x00}},
      {0x3FFF, {0x7F, 0x7F}},
      {0x2960, {0x60, 0x52}},
      {0x4000, {0x7F, 0x7F}},  // past the top: held there, no byte of 0x80
      {0xFFFF, {0x7F, 0x7F}},
  };
  for (const auto& [value, sent] : cases) {
    send_fine_bend(value);
    EXPECT_EQ(take_midi(), sent) << "bend " << value;
  }
  // Modulation keeps the low seven bits, 0xC5 to 0x45, where a bend is held at its top.
  send_modulation(0xC5);
  EXPECT_EQ(take_midi(), (Bytes{0xB4, 0x01, 0x45}));
}

// The centre 0x2000 splits into 0x00 and 0x40, the same data bytes that send_bend makes of 0x40.
TEST_F(ChannelOutputTest, FourteenBitCentreFromTheBendCommandIsTheSameAsTheCentre) {
  stream({0xF1, 0x01, 0xF7, 0x20, 0x00, 0x02, 0xF1, 0x00, 0x00, 0x00});
  start(0, block.data());
  EXPECT_EQ(ticks(1)[0], (Bytes{0xE1, 0x00, 0x40}));
}

#endif

}  // namespace
