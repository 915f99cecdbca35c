// The byte-stream parser: running status, SysEx framing, system common and
// real-time messages, what it drops, and the same messages however a
// stream is handed to it.

#include "midi/parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "hardware/hardware.h"
#include "streams.h"

namespace {

using midi_test::Bytes;
using midi_test::Messages;

// What a stream came to: the messages in order and the number of bytes dropped. The defaulted
// comparison covers both, so two ways of feeding a stream can be compared in one check.
struct Parsed {
  Messages messages;
  std::uint64_t dropped = 0;
  bool operator==(const Parsed&) const = default;
};

// Feeds `chunk` to the parser byte by byte and keeps a copy of every
// message returned, since each is valid only until the next byte.
void feed_chunk(midi::Parser& parser, std::span<const std::uint8_t> chunk, Messages& out) {
  for (const std::uint8_t byte : chunk) {
    // An empty span means that the byte completed no message.
    const std::span<const std::uint8_t> message = parser.feed(byte);
    if (!message.empty()) out.emplace_back(message.begin(), message.end());
  }
}

// `stream` fed to a fresh parser `step` bytes at a time.
Parsed parse(const Bytes& stream, std::size_t step) {
  midi::Parser parser;
  Parsed parsed;
  // With WHOLE the first step takes `at` from 0 to SIZE_MAX and ends the loop, so the sum can't
  // wrap. The std::min shortens the last piece when a stream is no multiple of the step.
  for (std::size_t at = 0; at < stream.size(); at += step) {
    feed_chunk(parser, std::span(stream).subspan(at, std::min(step, stream.size() - at)), parsed.messages);
  }
  // Read without a reset, so bytes of a message still under way at the end are not in the count.
  parsed.dropped = parser.dropped();
  return parsed;
}

// The ways a caller may hand over a stream: whole, byte by byte, in pairs.
constexpr std::size_t WHOLE = SIZE_MAX;
constexpr std::size_t STEPS[] = {WHOLE, 1, 2};

// Checks that `stream`, however it is handed over, gives `expected`.
void expect_parsed(const Bytes& stream, const Parsed& expected, const std::string& name) {
  for (const std::size_t step : STEPS) {
    SCOPED_TRACE(name + (step == WHOLE ? ", whole" : ", " + std::to_string(step) + " at a time"));
    const Parsed parsed = parse(stream, step);
    EXPECT_EQ(parsed.messages, expected.messages);
    EXPECT_EQ(parsed.dropped, expected.dropped);
  }
}

// `dropped` counts bytes, not messages. The messages are listed in the order in which they
// complete, which need not be the order in which they start.
struct Case {
  const char* name;
  Bytes stream;
  Messages messages;
  std::uint64_t dropped;
};

void expect_cases(const std::vector<Case>& cases) {
  for (const auto& [name, stream, messages, dropped] : cases) expect_parsed(stream, {messages, dropped}, name);
}

// Each message carries its own status byte even if the stream left it out: 90 3C 40 3E 40 gives 90
// 3C 40 and 90 3E 40. How many data bytes make a message depends on the status, one for Cn and Dn
// and two for the other channel kinds.
TEST(ParserTest, ChannelMessagesComeWholeWithTheirStatusUnderRunningStatus) {
  expect_cases({
      {"note on, then two under running status",
       {0x90, 0x3C, 0x40, 0x3E, 0x40, 0x3C, 0x00},
       {{0x90, 0x3C, 0x40}, {0x90, 0x3E, 0x40}, {0x90, 0x3C, 0x00}},
       0},
      {"program change and channel pressure take one data byte",
       {0xC1, 0x05, 0x06, 0xD2, 0x40, 0x41, 0xC3, 0x7F},
       {{0xC1, 0x05}, {0xC1, 0x06}, {0xD2, 0x40}, {0xD2, 0x41}, {0xC3, 0x7F}},
       0},
      {"the other kinds take two",
       {0x80, 0x3C, 0x00, 0xAF, 0x3C, 0x10, 0x11, 0x12, 0xB5, 0x07, 0x64, 0xEE, 0x00, 0x40, 0x7F, 0x7F},
       {{0x80, 0x3C, 0x00}, {0xAF, 0x3C, 0x10}, {0xAF, 0x11, 0x12}, {0xB5, 0x07, 0x64}, {0xEE, 0x00, 0x40},
        {0xEE, 0x7F, 0x7F}},
       0},
      {"a new channel status replaces the running one",
       {0x90, 0x3C, 0x40, 0x91, 0x3C, 0x40, 0x3E, 0x40},
       {{0x90, 0x3C, 0x40}, {0x91, 0x3C, 0x40}, {0x91, 0x3E, 0x40}},
       0},
  });
}

// A real-time byte comes out ahead of the message it interrupts: 90 F8 3C FE 40 gives F8, FE and
// then the note. It is left out of the surrounding message, keeps the running status and is not
// counted as dropped, even for undefined values such as F9 and FD.
TEST(ParserTest, RealTimeBytesComeAtOnceAndLeaveTheMessageAroundThemUndisturbed) {
  expect_cases({
      {"inside a channel message",
       {0x90, 0xF8, 0x3C, 0xFE, 0x40},
       {{0xF8}, {0xFE}, {0x90, 0x3C, 0x40}},
       0},
      {"between running-status data bytes",
       {0x90, 0x3C, 0x40, 0x3E, 0xFA, 0x40, 0xFC, 0x3C, 0xF8, 0x00},
       {{0x90, 0x3C, 0x40}, {0xFA}, {0x90, 0x3E, 0x40}, {0xFC}, {0xF8}, {0x90, 0x3C, 0x00}},
       0},
      {"inside a SysEx, the reset and the undefined ones too",
       {0xF0, 0x41, 0xF8, 0x10, 0x16, 0xFF, 0x12, 0xF9, 0xFD, 0xF7},
       {{0xF8}, {0xFF}, {0xF9}, {0xFD}, {0xF0, 0x41, 0x10, 0x16, 0x12, 0xF7}},
       0},
      {"inside a system common message",
       {0xF2, 0xF8, 0x10, 0xFB, 0x20},
       {{0xF8}, {0xFB}, {0xF2, 0x10, 0x20}},
       0},
      {"with no message under way",
       {0xF8, 0xFA, 0xFB, 0xFC, 0xFE, 0xFF},
       {{0xF8}, {0xFA}, {0xFB}, {0xFC}, {0xFE}, {0xFF}},
       0},
  });
}

// The message handed out includes both its F0 and its F7, so the shortest one is two bytes long.
TEST(ParserTest, SysExComesWholeFromStartToEnd) {
  expect_cases({
      {"a data set", {0xF0, 0x41, 0x10, 0x16, 0x12, 0x20, 0x00, 0x00, 0x41, 0x1F, 0xF7},
       {{0xF0, 0x41, 0x10, 0x16, 0x12, 0x20, 0x00, 0x00, 0x41, 0x1F, 0xF7}}, 0},
      {"an empty one", {0xF0, 0xF7}, {{0xF0, 0xF7}}, 0},
      {"two in a row, then a channel message",
       {0xF0, 0x7D, 0xF7, 0xF0, 0x7E, 0x01, 0xF7, 0x90, 0x3C, 0x40},
       {{0xF0, 0x7D, 0xF7}, {0xF0, 0x7E, 0x01, 0xF7}, {0x90, 0x3C, 0x40}},
       0},
  });
}

// F4, F5 and F6 are complete with the status byte alone. None of these messages can be repeated by
// sending data only, and they also cancel an earlier channel status, so the data bytes that follow
// are dropped one by one.
TEST(ParserTest, SystemCommonMessagesTakeTheirDataAndEndRunningStatus) {
  expect_cases({
      {"each kind",
       {0xF1, 0x21, 0xF2, 0x10, 0x20, 0xF3, 0x05, 0xF6, 0xF4, 0xF5},
       {{0xF1, 0x21}, {0xF2, 0x10, 0x20}, {0xF3, 0x05}, {0xF6}, {0xF4}, {0xF5}},
       0},
      {"data after a song select has no status",
       {0x90, 0x3C, 0x40, 0xF3, 0x01, 0x3E, 0x40},
       {{0x90, 0x3C, 0x40}, {0xF3, 0x01}},
       2},
      {"data after a tune request has no status", {0x90, 0x3C, 0x40, 0xF6, 0x3E, 0x40}, {{0x90, 0x3C, 0x40}, {0xF6}}, 2},
      {"data after an undefined one has no status", {0xB0, 0x07, 0x64, 0xF5, 0x0A, 0x40}, {{0xB0, 0x07, 0x64}, {0xF5}}, 2},
      {"a time code does not repeat", {0xF1, 0x21, 0x32}, {{0xF1, 0x21}}, 1},
      {"data after a SysEx has no status", {0x90, 0x3C, 0x40, 0xF0, 0x7D, 0xF7, 0x3E, 0x40},
       {{0x90, 0x3C, 0x40}, {0xF0, 0x7D, 0xF7}}, 2},
  });
}

// A message cut short costs all the bytes received for it, its status included. Under running
// status the status already went out with an earlier message, so 90 3C 40 3E B0 loses only the 3E.
// In F0 41 F6 F7 the F0 and 41 are lost, F6 passes, and the F7 has no SysEx to end, which makes 3.
TEST(ParserTest, MessagesCutShortAndStrayBytesAreDroppedAndCounted) {
  expect_cases({
      {"a SysEx cut short by a channel status",
       {0xF0, 0x41, 0x10, 0x90, 0x3C, 0x40},
       {{0x90, 0x3C, 0x40}},
       3},
      {"a SysEx cut short by another SysEx",
       {0xF0, 0x41, 0xF0, 0x42, 0xF7},
       {{0xF0, 0x42, 0xF7}},
       2},
      {"a SysEx cut short by a tune request", {0xF0, 0x41, 0xF6, 0xF7}, {{0xF6}}, 3},
      {"a channel message cut short", {0x90, 0x3C, 0x80, 0x3C, 0x00}, {{0x80, 0x3C, 0x00}}, 2},
      {"a running-status message cut short",
       {0x90, 0x3C, 0x40, 0x3E, 0xB0, 0x07, 0x64},
       {{0x90, 0x3C, 0x40}, {0xB0, 0x07, 0x64}},
       1},
      {"a status with no data", {0x90, 0x90, 0x3C, 0x40}, {{0x90, 0x3C, 0x40}}, 1},
      {"a channel message cut short by a system common one, whose end ends running status",
       {0x90, 0x3C, 0xF2, 0x01, 0x02, 0x3C, 0x40},
       {{0xF2, 0x01, 0x02}},
       4},
      {"a song position cut short", {0xF2, 0x10, 0x90, 0x3C, 0x40}, {{0x90, 0x3C, 0x40}}, 2},
      {"data before any status", {0x3C, 0x40, 0x00, 0x90, 0x3C, 0x40}, {{0x90, 0x3C, 0x40}}, 3},
      {"an end of exclusive alone", {0xF7, 0x90, 0x3C, 0x40}, {{0x90, 0x3C, 0x40}}, 1},
      {"an end of exclusive after a SysEx", {0xF0, 0x7D, 0xF7, 0xF7}, {{0xF0, 0x7D, 0xF7}}, 1},
      {"an end of exclusive ends running status",
       {0x90, 0x3C, 0x40, 0xF7, 0x3E, 0x40},
       {{0x90, 0x3C, 0x40}},
       3},
      {"an end of exclusive cuts a channel message short", {0x90, 0x3C, 0xF7, 0x40}, {}, 4},
      {"a message under way at the end is not counted yet", {0x90, 0x3C, 0x40, 0xF0, 0x41, 0x10}, {{0x90, 0x3C, 0x40}}, 0},
  });
}

// Reset counts the bytes of an unfinished message as dropped but leaves the total standing. The
// count runs through the whole test: 1 for the 3E, 2 for data without a status, 3 for the open
// SysEx and 1 for the F7 after it make 7.
TEST(ParserTest, ResetForgetsTheMessageUnderWayAndTheRunningStatus) {
  midi::Parser parser;
  Messages out;
  feed_chunk(parser, Bytes{0x90, 0x3C, 0x40, 0x3E}, out);
  parser.reset();
  EXPECT_EQ(parser.dropped(), 1u);  // the 3E of the message under way
  feed_chunk(parser, Bytes{0x40, 0x3C}, out);
  EXPECT_EQ(parser.dropped(), 3u);  // no running status
  feed_chunk(parser, Bytes{0xF0, 0x41, 0x10}, out);
  parser.reset();
  feed_chunk(parser, Bytes{0xF7, 0xC0, 0x05}, out);  // the SysEx is no longer open
  EXPECT_EQ(out, (Messages{{0x90, 0x3C, 0x40}, {0xC0, 0x05}}));
  EXPECT_EQ(parser.dropped(), 7u);
  parser.reset();
  EXPECT_EQ(parser.dropped(), 7u);  // nothing was under way
}

// A SysEx `length` bytes long from F0 to F7.
Bytes sysex(std::size_t length) {
  // The filling is any data byte below 0x80. `length` must be at least 2, or the F0 and the F7
  // would share one byte.
  Bytes m(length, 0x55);
  m.front() = MIDI_SYSEX;
  m.back() = MIDI_EOX;
  return m;
}

// The limit covers the entire message from F0 to F7: one of exactly SYSEX_LIMIT bytes still
// passes. One byte more and nothing of it comes out, while every byte of it counts as dropped. The
// note behind it shows that the parser finds its way back afterwards.
TEST(ParserTest, ASysExLongerThanTheLimitIsDroppedWhole) {
  const Bytes note = {0x90, 0x3C, 0x40};
  for (const auto& [length, passes] : {std::pair{midi::SYSEX_LIMIT - 1, true}, std::pair{midi::SYSEX_LIMIT, true},
                                       std::pair{midi::SYSEX_LIMIT + 1, false},
                                       std::pair{midi::SYSEX_LIMIT + 1000, false}}) {
    Bytes stream = sysex(length);
    stream.insert(stream.end(), note.begin(), note.end());
    const Parsed expected = passes ? Parsed{{sysex(length), note}, 0} : Parsed{{note}, length};
    expect_parsed(stream, expected, std::to_string(length) + " bytes");
  }
}

TEST(ParserTest, RealTimeBytesDoNotCountTowardsTheSysExLimit) {
  Bytes stream = sysex(midi::SYSEX_LIMIT);
  // The SysEx is already at the limit, so counting even one of these three bytes would make it too
  // long.
  stream.insert(stream.begin() + 100, {0xF8, 0xF8, 0xFE});
  expect_parsed(stream, {{{0xF8}, {0xF8}, {0xFE}, sysex(midi::SYSEX_LIMIT)}, 0}, "a SysEx at the limit with clocks");
}

TEST(ParserTest, AnOverLongSysExCutShortIsDroppedWhole) {
  Bytes stream = sysex(midi::SYSEX_LIMIT + 10);
  stream.back() = 0x55;  // no end of exclusive: the note cuts it short
  // The note ends the SysEx, whose SYSEX_LIMIT + 10 bytes are all dropped, those past the limit
  // included. The F7 then has nothing to end and adds the 1 in the expected count.
  stream.insert(stream.end(), {0x90, 0x3C, 0x40, 0xF7});
  expect_parsed(stream, {{{0x90, 0x3C, 0x40}}, midi::SYSEX_LIMIT + 10 + 1}, "cut short past the limit");
}

TEST(ParserTest, AnMt32UploadAndNotesUnderRunningStatusComeOutAsSent) {
  const midi_test::StreamBuilder built = midi_test::mt32_upload_and_notes();
  // Makes sure the builder gave a stream worth testing; an empty one would pass the comparison
  // below without proving anything.
  ASSERT_GT(built.messages.size(), 300u);
  expect_parsed(built.stream, {built.messages, 0}, "upload and notes");
}

// Whole length of a message starting with `status`, 0 for SysEx: the
// standard's table, to check what the parser makes of noise.
std::size_t length_of(std::uint8_t status) {
  if (status == 0xF0) return 0;
  // Has to come before the switch, because the real-time statuses also have F0 as their upper
  // half.
  if (status >= 0xF8) return 1;
  switch (status & 0xF0) {
    case 0xC0:
    case 0xD0:
      return 2;
    case 0xF0:
      return status == 0xF2 ? 3 : status == 0xF1 || status == 0xF3 ? 2 : 1;
    default:
      return 3;
  }
}

// The expected messages aren't known here, so the test checks properties instead: every way of
// feeding gives the same result, each message has the right form, and no real-time byte is lost.
TEST(ParserTest, NoiseGivesOnlyWellFormedMessagesAndEveryRealTimeByte) {
  // Mostly data, with SysEx starts and ends as often as channel, system
  // common and real-time statuses, so that messages of every kind both
  // complete and break off.
  Bytes stream;
  // A fixed seed and a generator that wraps at 32 bits give the same noise on every run, so a
  // failure can be repeated.
  std::uint32_t seed = 12345;
  std::size_t real_time = 0;
  for (int i = 0; i < 20000; ++i) {
    seed = seed * 1103515245u + 12345u;
    const auto r = static_cast<std::uint8_t>(seed >> 16);
    // The top four bits choose the kind, and the byte value comes from bits 16 to 23, which don't
    // overlap them. Kinds 0 to 10 stay plain data, 11 of 16.
    const std::uint32_t kind = seed >> 28;
    std::uint8_t byte = r & 0x7F;
    // r % 0x70 keeps the result within 0x80 to 0xEF, the channel statuses. Likewise % 6 below
    // gives F1 to F6 and % 8 gives F8 to FF.
    if (kind == 11) byte = static_cast<std::uint8_t>(0x80 + r % 0x70);
    if (kind == 12) byte = 0xF0;
    if (kind == 13) byte = 0xF7;
    if (kind == 14) byte = static_cast<std::uint8_t>(0xF1 + r % 6);
    if (kind == 15) byte = static_cast<std::uint8_t>(0xF8 + r % 8);
    if (byte >= 0xF8) ++real_time;
    stream.push_back(byte);
  }
  const Parsed parsed = parse(stream, 1);
  EXPECT_EQ(parse(stream, 2), parsed);
  EXPECT_EQ(parse(stream, WHOLE), parsed);
  std::size_t real_time_seen = 0, channel = 0, sysex_seen = 0;
  for (const Bytes& m : parsed.messages) {
    // Stops the test if a message lacks a status byte, since the checks that follow depend on it.
    // Reading m[0] is possible because feed_chunk keeps no empty message.
    ASSERT_GE(m[0], 0x80);
    const bool is_sysex = m[0] == 0xF0;
    if (is_sysex) {
      ++sysex_seen;
      ASSERT_GE(m.size(), 2u);
      EXPECT_EQ(m.back(), 0xF7);
    } else {
      EXPECT_EQ(m.size(), length_of(m[0]));
    }
    if (m[0] < 0xF0) ++channel;
    if (m[0] >= 0xF8) ++real_time_seen;
    // Everything after the status must be data. For a SysEx the added 1 ends the loop before its
    // closing F7, which was checked above.
    for (std::size_t i = 1; i + (is_sysex ? 1 : 0) < m.size(); ++i) EXPECT_LT(m[i], 0x80);
  }
  EXPECT_EQ(real_time_seen, real_time);
  // These lower bounds show that the noise really produced channel messages, SysEx and dropped
  // bytes; otherwise the checks in the loop could pass with hardly anything to look at.
  EXPECT_GT(channel, 1000u);
  EXPECT_GT(sysex_seen, 10u);
  EXPECT_GT(parsed.dropped, 1000u);
}

}  // namespace
