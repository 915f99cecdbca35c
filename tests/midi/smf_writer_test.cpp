// The Standard MIDI File writer: the file's bytes, delta times, rounding to
// the millisecond, SysEx events, what it leaves out, the end of the track,
// and a parsed stream read back from the file.

#include "midi/smf_writer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "hardware/hardware.h"
#include "midi/parser.h"
#include "streams.h"

namespace {

using midi_test::Bytes;

// --- A small reader, to check the files the writer makes -------------------------------------

struct Event {
  // Time from the start of the track, not the delta: read_smf adds up the deltas as it goes, those
  // of skipped meta events included.
  std::uint64_t time_ms;
  Bytes message;  // a SysEx from F0 to its end, a channel message with its status
  // Lets a test compare whole event lists with one EXPECT_EQ, times and bytes together.
  bool operator==(const Event&) const = default;
};

// What read_smf found. When error is set the other fields hold their defaults, so the tests assert
// an empty error before they look at the rest.
struct SmfFile {
  std::string error;  // empty when the file is well formed
  std::uint16_t format = 0;
  std::uint16_t tracks = 0;
  std::uint16_t division = 0;
  std::uint32_t tempo_us = 0;  // from a tempo event at time 0
  std::vector<Event> events;
  std::uint64_t end_ms = 0;  // the end-of-track event's time
};

// A cursor over the file's bytes. Only vlq checks for the end by itself; be, byte, tag and take
// read on regardless, so a caller must ask has first.
class Reader {
 public:
  explicit Reader(const Bytes& bytes) : bytes_(bytes) {}
  // The subtraction cannot wrap as long as at_ never passes the end, which holds when each
  // unchecked read follows a has for its size.
  bool has(std::size_t n) const { return bytes_.size() - at_ >= n; }
  // Reads n bytes, highest first, with n at most 4 to fit the result: 03 E8 gives 3 << 8 | 0xE8 =
  // 1000.
  std::uint32_t be(int n) {
    std::uint32_t value = 0;
    for (int i = 0; i < n; ++i) value = value << 8 | bytes_[at_++];
    return value;
  }
  std::uint8_t byte() { return bytes_[at_++]; }
  std::string tag() {
    const std::string t(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
                        bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + 4));
    at_ += 4;
    return t;
  }
  // A variable-length quantity of at most four bytes; false when it is longer
  // or runs off the end.
  bool vlq(std::uint32_t& value) {
    value = 0;
    for (int i = 0; i < 4 && has(1); ++i) {
      const std::uint8_t b = byte();
      // Seven bits a byte, highest group first, the top bit set when more follow: 81 00 gives 1,
      // then 1 << 7 | 0 = 128. Four bytes hold at most 0x0FFFFFFF.
      value = value << 7 | (b & 0x7Fu);
      if ((b & 0x80) == 0) return true;
    }
    return false;
  }
  Bytes take(std::size_t n) {
    const Bytes out(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
                    bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
    at_ += n;
    return out;
  }
  std::size_t left() const { return bytes_.size() - at_; }

 private:
  // A reference, not a copy: the bytes must outlive the reader.
  const Bytes& bytes_;
  std::size_t at_ = 0;
};

// Starts from a fresh SmfFile, so whatever was read before the fault was met is dropped and no
// half-read file reaches a test.
SmfFile broken(const char* why) {
  SmfFile f;
  f.error = why;
  return f;
}

// Reads a format 0 file; times are in ticks, which the writer makes
// milliseconds.
SmfFile read_smf(const Bytes& bytes) {
  SmfFile f;
  Reader r(bytes);
  // The size test must come first, as the reads after it are unchecked. The 14 bytes are the tag,
  // the four-byte length and the six bytes of format, track count and division. The reads move the
  // cursor, so their order matters too.
  if (!r.has(14) || r.tag() != "MThd" || r.be(4) != 6) return broken("no header");
  f.format = static_cast<std::uint16_t>(r.be(2));
  f.tracks = static_cast<std::uint16_t>(r.be(2));
  f.division = static_cast<std::uint16_t>(r.be(2));
  if (!r.has(8) || r.tag() != "MTrk" || r.be(4) != r.left()) return broken("no track, or its length is wrong");
  std::uint64_t time = 0;
  // Zero stands for no running status; a real status has its top bit set, so the two cannot be
  // confused.
  std::uint8_t running = 0;
  while (r.left() > 0) {
    std::uint32_t delta = 0;
    // A delta time must have an event after it, so one more byte is asked for before the status is
    // read.
    if (!r.vlq(delta) || !r.has(1)) return broken("a bad delta time");
    time += delta;
    const std::uint8_t status = r.byte();
    std::uint32_t length = 0;
    if (status == 0xFF) {
      if (!r.has(1)) return broken("a cut meta event");
      const std::uint8_t type = r.byte();
      if (!r.vlq(length) || !r.has(length)) return broken("a cut meta event");
      // Taken whatever the type, so a text or marker event is stepped over while its delta stays
      // in time. That is how a gap bridged by empty text events still adds up.
      const Bytes data = r.take(length);
      // Accepted only at time 0 and before any stored event, so that one tempo covers the whole
      // track. The three bytes are highest first: 0F 42 40 is 1,000,000.
      if (type == 0x51) {
        if (time != 0 || !f.events.empty() || length != 3) return broken("a tempo event not at the start");
        f.tempo_us = static_cast<std::uint32_t>(data[0] << 16 | data[1] << 8 | data[2]);
      } else if (type == 0x2F) {
        // The end event has no data and must use up the track's last byte. This branch holds the
        // only return of a well-formed file.
        if (length != 0 || r.left() != 0) return broken("the end of the track is not at its end");
        f.end_ms = time;
        return f;
      }
    } else if (status == 0xF0) {
      if (!r.vlq(length) || !r.has(length)) return broken("a cut SysEx event");
      // The file's length leaves out the F0, so it is put back here and the event compares equal
      // to the message given to the writer.
      Bytes message = {0xF0};
      const Bytes data = r.take(length);
      message.insert(message.end(), data.begin(), data.end());
      f.events.push_back({time, message});
      // A SysEx ends running status: a data byte where the next status belongs is then refused.
      running = 0;
    } else if (status >= 0xF1) {
      // FF and F0 were taken above, which leaves F1 to FE. An F7 event is refused here as well.
      return broken("an event no file holds");
    } else {
      Bytes message;
      if (status < 0x80) {  // running status
        if (running == 0) return broken("data with no running status");
        // The byte just read is already the first data byte, so the message starts with two bytes:
        // the remembered status and this one.
        message = {running, status};
      } else {
        message = {status};
        running = status;
      }
      // In both branches running now holds this message's status. Program change (Cn) and channel
      // pressure (Dn) have one data byte, the others two.
      const std::size_t whole = (running & 0xF0) == 0xC0 || (running & 0xF0) == 0xD0 ? 2 : 3;
      // The message holds one or two bytes here and whole is two or three, so the difference is
      // never negative. A program change under running status is already complete and needs none.
      if (!r.has(whole - message.size())) return broken("a cut channel message");
      while (message.size() < whole) message.push_back(r.byte());
      f.events.push_back({time, message});
    }
  }
  return broken("no end of track");
}

const Bytes NOTE = {0x90, 0x3C, 0x40};

// The header, the track's length prefix and the tempo event before the
// first stored event.
constexpr std::size_t FIRST_EVENT = 14 + 8 + 7;

// The bytes of the file's events after the tempo, the end of track left out.
Bytes events_of(const Bytes& file) { return Bytes(file.begin() + FIRST_EVENT, file.end() - 4); }

// --- The writer -----------------------------------------------------------------------------------

TEST(SmfWriterTest, AnEmptyRecordingIsAHeaderATempoAndTheEnd) {
  const midi::SmfWriter writer;
  // A tick is a millisecond because 1,000,000 µs a quarter is divided into 1000 ticks. The track
  // length 11 is the 7 bytes of the tempo event and the 4 of the end.
  EXPECT_EQ(writer.file(0), (Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x03, 0xE8,  // format 0, 1 track, 1000
                                   'M', 'T', 'r', 'k', 0, 0, 0, 11,                       //
                                   0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,              // 1,000,000 µs a quarter
                                   0x00, 0xFF, 0x2F, 0x00}));
  EXPECT_EQ(writer.events(), 0u);
  EXPECT_EQ(writer.last_time_us(), 0u);
}

TEST(SmfWriterTest, ASmallFileByteForByte) {
  midi::SmfWriter writer;
  std::uint64_t ms = 0;
  // Takes the gap since the message before and keeps the running total, so the numbers in the
  // calls are the deltas expected in the file. They sit on both sides of the points where a delta
  // grows by a byte: 127 and 128, 16383 and 16384.
  const auto add = [&](std::uint64_t delta_ms, const Bytes& message) {
    ms += delta_ms;
    writer.add(ms * 1000, message);
  };
  add(0, NOTE);
  add(127, {0x80, 0x3C, 0x00});
  add(128, {0xC0, 0x05});
  add(16383, {0xB0, 0x07, 0x64});
  add(16384, {0xB0, 0x0A, 0x20});  // the same status again is stored in full
  add(0, {0xF0, 0x7D, 0x01, 0xF7});
  EXPECT_EQ(writer.events(), 6u);
  EXPECT_EQ(writer.last_time_us(), ms * 1000);
  // The end lies the largest four-byte delta after the last event, so it is reached without a
  // bridging text event.
  EXPECT_EQ(writer.file((ms + 0x0FFFFFFF) * 1000),
            (Bytes{'M',  'T',  'h',  'd',  0,    0,    0,    6,    0,    0,    0,    1,    0x03, 0xE8,
                   'M',  'T',  'r',  'k',  0,    0,    0,    43,                                      //
                   0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,                                          //
                   0x00, 0x90, 0x3C, 0x40,                                                            // 0
                   0x7F, 0x80, 0x3C, 0x00,                                                            // 127
                   0x81, 0x00, 0xC0, 0x05,                                                            // 128
                   0xFF, 0x7F, 0xB0, 0x07, 0x64,                                                      // 16383
                   0x81, 0x80, 0x00, 0xB0, 0x0A, 0x20,                                                // 16384
                   0x00, 0xF0, 0x03, 0x7D, 0x01, 0xF7,                                                //
                   0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x2F, 0x00}));                                       // 0x0FFFFFFF
}

TEST(SmfWriterTest, AMarkerIsAMetaEventTimedAsAMessageIs) {
  midi::SmfWriter writer;
  writer.add(1'000, NOTE);
  // 3,400 µs rounds to 3 ms, 2 after the note at 1 ms.
  writer.add_marker(3'400, "loopStart");
  writer.add_marker(2'000, "loopEnd");  // no earlier than the one before
  writer.add(5'000, Bytes{0x80, 0x3C, 0x00});
  EXPECT_EQ(writer.events(), 2u) << "markers are not messages";
  EXPECT_EQ(writer.file(0), (Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x03, 0xE8,  //
                                   'M', 'T', 'r', 'k', 0, 0, 0, 43,                       //
                                   0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,              //
                                   0x01, 0x90, 0x3C, 0x40,                                // 1 ms
                                   0x02, 0xFF, 0x06, 9, 'l', 'o', 'o', 'p', 'S', 't', 'a', 'r', 't',  // 3 ms
                                   0x00, 0xFF, 0x06, 7, 'l', 'o', 'o', 'p', 'E', 'n', 'd',            // 3 ms
                                   0x02, 0x80, 0x3C, 0x00,                                            // 5 ms
                                   0x00, 0xFF, 0x2F, 0x00}));
}

TEST(SmfWriterTest, DeltaTimesAreVariableLengthQuantitiesAndLongGapsAreBridged) {
  const std::vector<std::pair<std::uint64_t, Bytes>> cases = {
      {0, {0x00}},
      {1, {0x01}},
      {127, {0x7F}},
      {128, {0x81, 0x00}},
      {16383, {0xFF, 0x7F}},
      {16384, {0x81, 0x80, 0x00}},
      {2097151, {0xFF, 0xFF, 0x7F}},
      {2097152, {0x81, 0x80, 0x80, 0x00}},
      {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
      // Past what four bytes hold: an empty text event carries the most,
      // the event the rest.
      {0x0FFFFFFFull + 5, {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00, 0x05}},
      {2 * 0x0FFFFFFFull, {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const auto& [delta_ms, delta_bytes] : cases) {
    SCOPED_TRACE(delta_ms);
    midi::SmfWriter writer;
    // The first note is at 1 ms rather than 0, so the delta under test is measured from an event
    // and not from the start of the track.
    writer.add(1000, NOTE);
    writer.add((1 + delta_ms) * 1000, Bytes{0xC0, 0x05});
    Bytes expected = {0x01, 0x90, 0x3C, 0x40};
    expected.insert(expected.end(), delta_bytes.begin(), delta_bytes.end());
    expected.insert(expected.end(), {0xC0, 0x05});
    const Bytes file = writer.file(0);
    EXPECT_EQ(events_of(file), expected);
    // The byte comparison fixes how a gap is split; reading the file back shows that the parts
    // still add up to the right time.
    const SmfFile read = read_smf(file);
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(read.events, (std::vector<Event>{{1, NOTE}, {1 + delta_ms, {0xC0, 0x05}}}));
  }
}

TEST(SmfWriterTest, TimesRoundToTheNearestMillisecondAndNeverGoBack) {
  // Halves round up, as (time_us + 500) / 1000 does: 499 gives 0 and 500 gives 1.
  for (const auto& [time_us, time_ms] : std::vector<std::pair<std::uint64_t, std::uint64_t>>{
           {0, 0}, {499, 0}, {500, 1}, {1499, 1}, {1500, 2}, {59'999'999, 60'000}, {3'600'000'499, 3'600'000}}) {
    midi::SmfWriter writer;
    writer.add(time_us, NOTE);
    const SmfFile read = read_smf(writer.file(0));
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(read.events, (std::vector<Event>{{time_ms, NOTE}})) << time_us << " µs";
    // The writer reports its last time in unrounded microseconds.
    EXPECT_EQ(writer.last_time_us(), time_us);
  }
  midi::SmfWriter writer;
  // An earlier time is raised to the latest so far before rounding: 3,000 becomes 5,000, and the
  // final 0 becomes 5,600, which rounds to 6 ms.
  for (const std::uint64_t time_us : {5'000u, 3'000u, 5'400u, 5'600u, 0u}) writer.add(time_us, NOTE);
  const SmfFile read = read_smf(writer.file(0));
  ASSERT_EQ(read.error, "");
  EXPECT_EQ(read.events, (std::vector<Event>{{5, NOTE}, {5, NOTE}, {5, NOTE}, {6, NOTE}, {6, NOTE}}));
  EXPECT_EQ(writer.last_time_us(), 5'600u);
}

TEST(SmfWriterTest, ASysExEventCountsTheBytesAfterItsStart) {
  // With the closing F7, 199 bytes follow the F0. That is past 127, so the length takes two bytes:
  // 1 × 128 + 71 is 81 47.
  Bytes long_data(198, 0x11);
  Bytes long_sysex = {0xF0};
  long_sysex.insert(long_sysex.end(), long_data.begin(), long_data.end());
  long_sysex.push_back(0xF7);
  Bytes long_event = {0x00, 0xF0, 0x81, 0x47};  // 199 bytes follow
  long_event.insert(long_event.end(), long_data.begin(), long_data.end());
  long_event.push_back(0xF7);
  const Bytes display = midi_test::data_set(0x20, 0x00, 0x00, Bytes(20, ' '));
  Bytes display_event = {0x00, 0xF0, 0x1D};  // 8 + 20 + 1 + 1 - 1
  // Skips the message's own F0, which display_event already holds ahead of the length.
  display_event.insert(display_event.end(), display.begin() + 1, display.end());
  for (const auto& [message, event] : std::vector<std::pair<Bytes, Bytes>>{
           {{0xF0, 0xF7}, {0x00, 0xF0, 0x01, 0xF7}}, {display, display_event}, {long_sysex, long_event}}) {
    midi::SmfWriter writer;
    writer.add(0, message);
    const Bytes file = writer.file(0);
    EXPECT_EQ(events_of(file), event);
    const SmfFile read = read_smf(file);
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(read.events, (std::vector<Event>{{0, message}}));
  }
}

TEST(SmfWriterTest, RealTimeAndSystemCommonMessagesAndNonMessagesAreLeftOut) {
  midi::SmfWriter writer;
  const Bytes nothing;
  for (const Bytes& message : std::vector<Bytes>{{0xF8}, {0xFA}, {0xFE}, {0xFF}, {0xF1, 0x21}, {0xF2, 0x10, 0x20},
                                                 {0xF3, 0x05}, {0xF6}, {0xF4}, {0xF7}, {0x3C, 0x40}, nothing}) {
    writer.add(50'000, message);
  }
  EXPECT_EQ(writer.events(), 0u);
  // A message left out does not move the clock either, although each was offered at 50,000 µs.
  EXPECT_EQ(writer.last_time_us(), 0u);
  EXPECT_EQ(writer.file(0), midi::SmfWriter().file(0));
  writer.add(20'000, NOTE);  // not held back to the time of what was left out
  const SmfFile read = read_smf(writer.file(0));
  ASSERT_EQ(read.error, "");
  EXPECT_EQ(read.events, (std::vector<Event>{{20, NOTE}}));
  EXPECT_EQ(writer.events(), 1u);
}

TEST(SmfWriterTest, TheTrackEndsAtTheEndTimeOrAtTheLastEvent) {
  struct Case {
    std::vector<std::uint64_t> events_us;
    std::uint64_t end_us;
    std::uint64_t end_ms;
  };
  // The end is the later of the given time and the last event, rounded like an event: 10,400 µs
  // stays at 10 ms, 10,600 gives 11. In the last case the gap before the end is itself too long
  // for four bytes and must be bridged.
  for (const auto& [events_us, end_us, end_ms] : std::vector<Case>{
           {{}, 0, 0},
           {{}, 1'500, 2},
           {{10'000}, 5'000, 10},
           {{10'000}, 10'400, 10},
           {{10'000}, 10'600, 11},
           {{10'000, 30'000}, 25'000, 30},
           {{10'000, 30'000}, 95'000'000, 95'000},
           {{1'000}, (1 + 0x0FFFFFFFull + 7) * 1000, 1 + 0x0FFFFFFFull + 7},
       }) {
    midi::SmfWriter writer;
    for (const std::uint64_t t : events_us) writer.add(t, NOTE);
    const SmfFile read = read_smf(writer.file(end_us));
    ASSERT_EQ(read.error, "") << end_us;
    EXPECT_EQ(read.end_ms, end_ms) << end_us;
    EXPECT_EQ(read.events.size(), events_us.size());
    EXPECT_EQ(read.format, 0);
    EXPECT_EQ(read.tracks, 1);
    EXPECT_EQ(read.division, midi::SMF_DIVISION);
    EXPECT_EQ(read.tempo_us, midi::SMF_TEMPO_US);
  }
}

TEST(SmfWriterTest, AParsedStreamReadsBackWithTheSameMessagesAndTimes) {
  // Each byte at the time the interface takes it: 320 µs a byte on the
  // wire, with a pause of a little over 0.37 s after every 64th.
  const midi_test::StreamBuilder built = midi_test::mt32_upload_and_notes();
  // Byte 0 comes at 1,000,000 µs; byte 64 at 1,000,000 + 20,480 + 370,123 = 1,390,603, which
  // rounds to 1,391 ms.
  const auto byte_time_us = [](std::size_t i) { return 1'000'000 + i * 320 + (i / 64) * 370'123; };
  midi::Parser parser;
  midi::SmfWriter writer;
  std::vector<Event> expected;
  for (std::size_t i = 0; i < built.stream.size(); ++i) {
    const std::span<const std::uint8_t> message = parser.feed(built.stream[i]);
    if (message.empty()) continue;
    // A message is timed by the byte that completes it, not by its first.
    writer.add(byte_time_us(i), message);
    // The stream has timing clocks inside other messages. The writer leaves them out, so they are
    // not expected back.
    if (message[0] != MIDI_REAL_TIME) expected.push_back({(byte_time_us(i) + 500) / 1000, {message.begin(), message.end()}});
  }
  const std::uint64_t end_us = byte_time_us(built.stream.size()) + 2'000'000;
  EXPECT_EQ(parser.dropped(), 0u);
  EXPECT_EQ(writer.events(), expected.size());
  // The stream's last byte completes its last message, a controller change, so the two times
  // agree.
  EXPECT_EQ(writer.last_time_us(), byte_time_us(built.stream.size() - 1));
  const SmfFile read = read_smf(writer.file(end_us));
  ASSERT_EQ(read.error, "");
  EXPECT_EQ(read.events, expected);
  EXPECT_EQ(read.end_ms, (end_us + 500) / 1000);
}

}  // namespace
