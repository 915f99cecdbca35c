// The file destinations: the log's format, raw bytes, errors, and the same
// log from every run of a piece on the virtual clock.

#include <gtest/gtest.h>

#include "midi_feed.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/host_turns.h"
#include "host/midi_files.h"
#include "mididrv/driver.h"
#include "mididrv/sequencer.h"
#include "mididrv/tracks.h"
#include "pc/machine.h"
#include "opened.h"
#include "pc/pc.h"

namespace {

using host_test::opened;

// The process id at the end keeps two runs of this binary from sharing a file; within one run each
// test must pick a name of its own. The name follows the directory directly, so TempDir() has to
// end in a separator.
std::string temp_path(const char* name) {
  return ::testing::TempDir() + name + std::to_string(getpid());
}

// Binary mode keeps every byte as it is on disk. A file that cannot be opened reads as an empty
// string, so comparing with "" does not prove that the file exists.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(MidiLogTest, OneLinePerByteWithTimeTickKindAndHex) {
  const std::string path = temp_path("log");
  {
    auto sink = opened(host::open_file_destination("log:" + path));
    ASSERT_TRUE(sink);
    MidiFeed feed(*sink);
    feed.write({1245, 0, true, false, 0xFF});
    feed.write({pc::PIT_INPUT_HZ, 61, false, true, 0x0A});
  }
  EXPECT_EQ(read_file(path), "1043 0 c ff\n1000000 61 d 0a\n");
  std::remove(path.c_str());
}

TEST(MidiRawTest, WritesTheDataPortBytesOnly) {
  const std::string path = temp_path("raw");
  {
    auto sink = opened(host::open_file_destination("raw:" + path));
    ASSERT_TRUE(sink);
    MidiFeed feed(*sink);
    feed.write({0, 0, true, false, 0xFF});
    feed.write({1, 0, false, true, 0x90});
    feed.write({2, 0, false, true, 0x3C});
  }
  EXPECT_EQ(read_file(path), std::string("\x90\x3C"));
  std::remove(path.c_str());
}

pc::MpuWrite data_byte(std::uint8_t byte) { return {0, 0, false, true, byte}; }

// What MidiRawSink::silence sends: all notes off and reset all controllers
// on each of the 16 channels.
std::string silence_bytes() {
  std::string bytes;
  for (int channel = 0; channel < 16; ++channel) {
    // Appending a list of chars keeps the 0x00 bytes, where a string literal would end at the
    // first one. Five bytes a channel, with status 0xB0 up to 0xBF, make 80 in all.
    bytes += {static_cast<char>(0xB0 + channel), 0x7B, 0x00, 0x79, 0x00};
  }
  return bytes;
}

TEST(MidiRawTest, AFileGetsItsBytesWhenTheBufferIsFullOrOnFlush) {
  const std::string path = temp_path("rawbuffer");
  auto sink = opened(host::open_file_destination("raw:" + path));
  ASSERT_TRUE(sink);
  MidiFeed feed(*sink);
  std::string sent;
  for (int i = 0; i < 4095; ++i) {
    const auto byte = static_cast<std::uint8_t>(i % 0x80);
    feed.write(data_byte(byte));
    sent += static_cast<char>(byte);
  }
  EXPECT_EQ(read_file(path), "") << "held back";
  feed.write(data_byte(0x7F));
  sent += '\x7F';
  EXPECT_EQ(read_file(path), sent) << "4,096 bytes fill the buffer";
  feed.write(data_byte(0x90));
  feed.write({0, 0, true, false, 0xFF});
  feed.write(data_byte(0x3C));
  EXPECT_EQ(read_file(path), sent);
  sink->flush();
  EXPECT_EQ(read_file(path), sent + "\x90\x3C");
  sink.reset();
  EXPECT_EQ(read_file(path), sent + "\x90\x3C");
  std::remove(path.c_str());
}

TEST(MidiRawTest, APipeGetsEveryByteAtOnce) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
  {
    host::MidiRawSink sink(fds[1], "pipe");
    MidiFeed feed(sink);
    char got[16];
    feed.write(data_byte(0x90));
    feed.write({0, 0, true, false, 0x3F});
    feed.write(data_byte(0x3C));
    EXPECT_EQ(read(fds[0], got, sizeof got), 2);
    EXPECT_EQ(std::string(got, 2), "\x90\x3C");
    sink.silence(feed.parser());
    const std::string silence = silence_bytes();
    char all[128];
    ASSERT_EQ(read(fds[0], all, sizeof all), static_cast<ssize_t>(silence.size()));
    EXPECT_EQ(std::string(all, silence.size()), silence);
  }
  close(fds[0]);
}

// After a stop the run goes on, and the bytes after the silence must read
// as the program meant them: the running status, or the message the silence
// cut into, comes again before the next data byte; nothing comes when a
// status byte is next, nor after the silence that ends a run.
TEST(MidiRawTest, AfterTheSilenceOfAStopTheStreamIsTakenUpWhereItWas) {
  const std::string F0 = "\xF0", F7 = "\xF7";
  const struct {
    const char* name;
    std::string before, after;  // the bytes sent around the silence
    std::string again;          // what goes out between the silence and `after`
  } cases[] = {
      {"running status", "\x90\x3C\x40", "\x3E\x40", "\x90"},
      {"a note-on cut after its key", "\x91\x3C", "\x40\x3E\x40", "\x91\x3C"},
      {"a note-on by running status cut after its key", "\x92\x3C\x40\x3E", "\x40", "\x92\x3E"},
      {"a program change by running status", "\xC3\x05", "\x06", "\xC3"},
      {"a SysEx cut", F0 + "\x41\x10", "\x16" + F7, F0 + "\x41\x10"},
      {"a status byte next", "\x90\x3C\x40", "\x80\x3C\x40", ""},
      {"a real-time byte first", "\x90\x3C\x40", "\xF8\x3E\x40", "\xF8\x90"},
      {"after a SysEx", F0 + "\x41" + F7, "\x3E\x40", ""},
      {"the end of the run", "\x90\x3C\x40", "", ""},
  };
  for (const auto& [name, before, after, again] : cases) {
    SCOPED_TRACE(name);
    for (const bool device : {false, true}) {
      SCOPED_TRACE(device ? "a device" : "a file");
      const std::string path = temp_path("takeup");
      std::string got;
      int fds[2] = {-1, -1};
      {
        std::unique_ptr<host::Destination> sink;
        if (device) {
          ASSERT_EQ(pipe(fds), 0);
          ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
          sink = std::make_unique<host::MidiRawSink>(fds[1], "pipe");
        } else {
          sink = opened(host::open_file_destination("raw:" + path));
          ASSERT_TRUE(sink);
        }
        MidiFeed feed(*sink);
        for (const char b : before) feed.write(data_byte(static_cast<std::uint8_t>(b)));
        sink->silence(feed.parser());
        for (const char b : after) feed.write(data_byte(static_cast<std::uint8_t>(b)));
        sink->flush();
      }
      if (device) {
        char all[512];
        const ssize_t n = read(fds[0], all, sizeof all);
        got.assign(all, n > 0 ? static_cast<std::size_t>(n) : 0);
        close(fds[0]);
      } else {
        got = read_file(path);
        std::remove(path.c_str());
      }
      const bool open = before.find('\xF0') != std::string::npos && before.find('\xF7') == std::string::npos;
      const std::string silence = (open ? F7 : "") + silence_bytes();
      const std::string want = again.starts_with("\xF8") ? before + silence + "\xF8" + again.substr(1) + after.substr(1)
                                                          : before + silence + again + after;
      EXPECT_EQ(got, want);
    }
  }
}

// A raw device is heard: once a part is muted, its bytes go out as whole
// messages, each with its status, the muted part's note-ons held back and
// its sounding notes let go; until then they go out exactly as they came.
TEST(MidiRawTest, AMutedPartIsHeldBackFromADeviceFromTheEndOfTheMessageUnderWay) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
  std::string out;
  {
    host::PartMutes mutes;
    host::MidiRawSink sink(fds[1], "pipe");
    MidiFeed feed(sink);
    // Parts 1 and 2 on channels 1 and 2 (counted from 0).
    sink.use_mutes(mutes, [](int part) -> std::optional<int> { return part + 1; });
    for (const int b : {0x91, 0x3C, 0x64, 0x3E}) feed.write(data_byte(static_cast<std::uint8_t>(b)));
    mutes.toggle(1);
    sink.mutes_changed(0, feed.parser());  // in the middle of the second note-on, by running status
    for (const int b : {0x64, 0x40, 0x64, 0x92, 0x30, 0x64, 0x32, 0x64}) feed.write(data_byte(static_cast<std::uint8_t>(b)));
    char got[64];
    const ssize_t n = read(fds[0], got, sizeof got);
    ASSERT_GT(n, 0);
    out.assign(got, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  EXPECT_EQ(out, std::string("\x91\x3C\x64\x3E\x64"      // as they came, to the end of the message under way
                             "\x81\x3C\x40\x81\x3E\x40"  // the muted part's notes let go
                             "\x92\x30\x64\x92\x32\x64",  // its next note-on held back; part 2 whole
                             17));
}

TEST(MidiRawTest, SilenceFirstWritesOutWhatIsHeld) {
  const std::string path = temp_path("rawsilence");
  auto sink = opened(host::open_file_destination("raw:" + path));
  ASSERT_TRUE(sink);
  MidiFeed feed(*sink);
  feed.write(data_byte(0x91));
  feed.write(data_byte(0x3C));
  sink->silence(feed.parser());
  EXPECT_EQ(read_file(path), "\x91\x3C" + silence_bytes());
  sink.reset();
  EXPECT_EQ(read_file(path), "\x91\x3C" + silence_bytes());
  std::remove(path.c_str());
}

TEST(MidiFileDestinationTest, AnExistingFileIsReplaced) {
  for (const std::string kind : {"raw", "log"}) {
    SCOPED_TRACE(kind);
    const std::string path = temp_path(("replaced" + kind).c_str());
    std::ofstream(path) << std::string(200, 'x');
    {
      auto sink = opened(host::open_file_destination(kind + ":" + path));
      ASSERT_TRUE(sink);
      MidiFeed feed(*sink);
      feed.write({0, 0, false, true, 0x40});
    }
    EXPECT_EQ(read_file(path), kind == "raw" ? std::string("\x40") : std::string("0 0 d 40\n"));
    std::remove(path.c_str());
  }
}

TEST(MidiFileDestinationTest, UnwritablePathsAndUnknownKindsAreErrors) {
  for (const auto& [destination, message] : std::vector<std::pair<std::string, std::string>>{
           {"log:/nonexistent-dir/x.log",
            "cannot write the MIDI log /nonexistent-dir/x.log: No such file or directory"},
           {"raw:/nonexistent-dir/x", "cannot write raw MIDI to /nonexistent-dir/x: No such file or directory"},
           {"log:", "not a file destination: log:"},
           {"tape:x", "not a file destination: tape:x"},
       }) {
    const auto sink = host::open_file_destination(destination);
    ASSERT_FALSE(sink) << destination;
    EXPECT_EQ(sink.error().kind, host::HostError::Kind::output) << destination;
    EXPECT_EQ(sink.error().message, message);
  }
}

TEST(MidiFileDestinationTest, AFullDiskIsAFailureThatSaysWhichFile) {
  // The log would no longer be whole: the write that fails is the log's
  // failure, which ends the run. It is buffered, so the failure comes
  // within a few kilobytes.
  auto sink = opened(host::open_file_destination("log:/dev/full"));
  ASSERT_TRUE(sink);
  MidiFeed feed(*sink);
  int written = 0;
  for (; written < 100'000 && !sink->failure(); ++written) feed.write({0, 0, false, true, 0x90});
  ASSERT_TRUE(sink->failure()) << "the full device took every byte";
  EXPECT_LT(written, 10'000);
  EXPECT_EQ(*sink->failure(), "cannot write the MIDI log /dev/full: No space left on device");
}

TEST(MidiRawTest, ADeviceThatRefusesItsBytesIsDroppedWithOneNotice) {
  std::vector<std::string> notices;
  auto sink =
      opened(host::open_file_destination("raw:/dev/full", [&](const std::string& text) { notices.push_back(text); }));
  ASSERT_TRUE(sink);
  MidiFeed feed(*sink);
  for (int i = 0; i < 10; ++i) feed.write({0, 0, false, true, 0x90});
  sink->silence(feed.parser());
  sink->flush();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "raw:/dev/full can no longer be written (No space left on device); its MIDI bytes are dropped from now on");
  EXPECT_FALSE(sink->failure()) << "not an error: the run goes on";
}

TEST(MidiRawTest, SilenceClosesAnOpenSystemExclusiveMessageFirst) {
  // A timing clock may fall inside the message: it does not end it.
  const std::vector<std::vector<std::uint8_t>> cases = {{0xF0, 0x41, 0x10}, {0xF0, 0x41, 0xF8, 0x10}};
  for (const auto& before : cases) {
    SCOPED_TRACE(before.size());
    const std::string path = temp_path("silence");
    {
      auto sink = opened(host::open_file_destination("raw:" + path));
      ASSERT_TRUE(sink);
      MidiFeed feed(*sink);
      for (const std::uint8_t b : before) feed.data(b);
      sink->silence(feed.parser());
    }
    const std::string raw = read_file(path);
    ASSERT_EQ(raw.size(), before.size() + 1u + 16u * 5u);
    EXPECT_EQ(raw.substr(before.size(), 6), std::string("\xF7\xB0\x7B\x00\x79\x00", 6));
    EXPECT_EQ(raw.substr(raw.size() - 5), std::string("\xBF\x7B\x00\x79\x00", 5));
    std::remove(path.c_str());
  }
}

// A short piece with a random choice, a chord and slides, played from power
// on to shut-down on the virtual clock.
std::string play_piece_to_log() {
  reset_driver_state();
  const std::string path = temp_path("piece");
  auto sink = opened(host::open_file_destination("log:" + path));
  host::MidiStream stream({sink.get()});
  host::HostTurns turns(stream, nullptr);
  pc::Machine::Config config;
  config.host = &turns;
  pc::Machine machine(config);
  pc::AttachScope attached(machine);
  std::uint8_t piece[] = {
      CMD_PROGRAM, 5, CMD_VELOCITY, 90, CMD_LOOP_INNER, 0,
      CMD_RANDOM, 2, 60, 67, 0, 0, 10,
      CMD_CHORD, 3, 48, 52, 55, 12, CMD_VOLUME_SLIDE, 2, 0xFE, 0, 6,
      CMD_LOOP_INNER, 5, CMD_VOLUME_SLIDE, 0, 0, 0, 0,
  };
  EXPECT_EQ(driver_init(), 0);
  start_track(track_set.tracks[2], piece, nullptr);
  EXPECT_TRUE(play_until_idle(10 * 61));
  all_sound_off();
  driver_shutdown();
  stream.take(machine.produced_midi());
  sink.reset();
  std::string log = read_file(path);
  std::remove(path.c_str());
  return log;
}

TEST(MidiLogTest, APieceOnTheVirtualClockLogsTheSameEveryRun) {
  const std::string first = play_piece_to_log();
  // Compares the whole text, times and ticks included, so a random choice or a slide step that
  // differed between runs would fail here.
  EXPECT_EQ(play_piece_to_log(), first);
  // The time is left open, but the tick must be 0 and the byte the command 0xFF, the MPU-401
  // reset.
  EXPECT_TRUE(std::regex_search(first, std::regex("^\\d+ 0 c ff\n")));
  // 0x93 is a note-on for channel 3 counted from 0, which is where the track at index 2 plays.
  EXPECT_NE(first.find(" d 93\n"), std::string::npos) << "the piece played on channel 3";
}

}  // namespace
