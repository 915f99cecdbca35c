// The recorder: what it closes when the recording ends, as the module reads
// the stream (running status, a note-on with velocity 0, all notes off, the
// hold pedal), and a file written as it goes that is whole after every
// flush and at the end, byte for byte the file kept in memory.

#include "host/recording.h"

#include <gtest/gtest.h>

#include "midi_feed.h"
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/destination.h"
#include "midi/smf_writer.h"
#include "opened.h"
#include "pc/mpu401.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using host_test::opened;

constexpr std::uint64_t END_US = 5'000'000;

Bytes read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Feeds `bytes` to the data port, a millisecond apart.
void play(host::MidiRecorder& recorder, const Bytes& bytes) {
  pc::Ticks time = 0;
  MidiFeed feed(recorder);
  for (const std::uint8_t byte : bytes) feed.data(byte, time += pc::us_to_ticks(1000));
}

TEST(RecorderTest, TheEndClosesEveryNoteThatSoundsAndLiftsTheHoldPedal) {
  const struct {
    const char* name;
    Bytes played;
    Bytes closing;  // the messages the end adds, in order
  } cases[] = {
      {"notes under running status, one struck twice", {0x90, 0x3C, 0x40, 0x3E, 0x40, 0x3C, 0x50}, {0x80, 0x3C, 0x40, 0x80, 0x3E, 0x40}},
      {"a note-on with velocity 0 releases", {0x91, 0x3C, 0x40, 0x3C, 0x00}, {}},
      {"a note-off releases", {0x92, 0x3C, 0x40, 0x82, 0x3C, 0x10}, {}},
      {"a real-time byte inside a message", {0x93, 0x3C, 0xF8, 0x40}, {0x83, 0x3C, 0x40}},
      {"all notes off ends its own channel's notes only",
       {0x94, 0x30, 0x40, 0x95, 0x31, 0x40, 0xB4, 0x7B, 0x00},
       {0x85, 0x31, 0x40}},
      {"a pedal held down after its note was released", {0xB6, 0x40, 0x7F, 0x96, 0x3C, 0x40, 0x3C, 0x00}, {0xB6, 0x40, 0x00}},
      {"a pedal lifted", {0xB7, 0x40, 0x7F, 0x40, 0x3F}, {}},
      {"resetting the controllers lifts the pedal", {0xB8, 0x40, 0x7F, 0x79, 0x00}, {}},
      {"a mode message ends the notes and lifts the pedal", {0x99, 0x24, 0x40, 0xB9, 0x40, 0x7F, 0x7D, 0x00}, {}},
      {"a SysEx ends running status", {0x9A, 0x3C, 0x40, 0xF0, 0x41, 0xF7, 0x3E, 0x40}, {0x8A, 0x3C, 0x40}},
  };
  for (const auto& [name, played, closing] : cases) {
    SCOPED_TRACE(name);
    host::MidiRecorder recorder;
    play(recorder, played);
    ASSERT_TRUE(recorder.end(END_US));
    // The same file written by hand: what was played, then what closes it
    // at the end.
    midi::SmfWriter expected;
    midi::Parser parser;
    pc::Ticks time = 0;
    for (const std::uint8_t byte : played) {
      time += pc::us_to_ticks(1000);
      expected.add(pc::ticks_to_us(time), parser.feed(byte));
    }
    for (std::size_t at = 0; at < closing.size(); at += 3) {
      expected.add(END_US, std::span<const std::uint8_t>(closing).subspan(at, 3));
    }
    EXPECT_EQ(recorder.file(END_US), expected.file(END_US));
    EXPECT_TRUE(recorder.end(END_US + 1000)) << "twice: nothing more to close";
    EXPECT_EQ(recorder.file(END_US), expected.file(END_US));
  }
}

TEST(RecorderTest, TheClosingComesAfterTheLastMessageWhenTheEndIsEarlier) {
  host::MidiRecorder recorder;
  const std::uint8_t note[] = {0x90, 0x3C, 0x40};
  recorder.record(END_US, note);
  recorder.end(1000);
  midi::SmfWriter expected;
  expected.add(END_US, note);
  const std::uint8_t off[] = {0x80, 0x3C, 0x40};
  expected.add(END_US, off);
  EXPECT_EQ(recorder.file(), expected.file(0));
}

// Notes every 10 ms for three seconds, then SysEx of 1000 bytes, many in a
// second: flushes by time, then by size.
std::vector<std::pair<std::uint64_t, Bytes>> notes_then_sysex() {
  std::vector<std::pair<std::uint64_t, Bytes>> messages;
  for (std::uint64_t t = 0; t < 3'000'000; t += 10'000) {
    messages.push_back({t, {0x90, static_cast<std::uint8_t>(0x30 + t / 10'000 % 40), 0x40}});
  }
  Bytes sysex(1000, 0x11);
  sysex.front() = 0xF0;
  sysex.back() = 0xF7;
  for (std::uint64_t t = 3'000'000; t < 3'500'000; t += 1'000) messages.push_back({t, sysex});
  return messages;
}

TEST(RecorderTest, AFileWrittenAsItGoesIsWholeAfterEveryFlushAndAtTheEnd) {
  const std::string path = ::testing::TempDir() + "recording" + std::to_string(getpid()) + ".mid";
  auto streamed = opened(host::MidiRecorder::open_file(path));
  ASSERT_TRUE(streamed);
  host::MidiRecorder kept;
  EXPECT_EQ(read_bytes(path), kept.file()) << "an empty recording from the start";
  std::size_t flushes = 0;
  std::uintmax_t size = std::filesystem::file_size(path);
  for (const auto& [time_us, message] : notes_then_sysex()) {
    streamed->record(time_us, message);
    kept.record(time_us, message);
    if (std::filesystem::file_size(path) == size) continue;
    ++flushes;
    size = std::filesystem::file_size(path);
    ASSERT_EQ(read_bytes(path), kept.file()) << "after the message at " << time_us << " µs";
  }
  // At 1 s, 2 s and 3 s, then about every 64 KiB of the 500 KB of SysEx.
  EXPECT_GE(flushes, 3u + 7u);
  EXPECT_LE(flushes, 3u + 8u);
  ASSERT_TRUE(streamed->end(4'000'000));
  kept.end(4'000'000);
  EXPECT_EQ(read_bytes(path), kept.file(4'000'000)) << "the notes closed at the end";
  std::remove(path.c_str());
}

// A flush that the disk takes only part of leaves the file as it was at
// the flush before, byte for byte. A limit on the file's size, in a child
// process, stands for the full disk: the write that crosses it is cut
// short there, and the next one fails.
TEST(RecorderTest, AFlushThatFailsPartWayLeavesTheFileOfTheFlushBefore) {
  const std::string path = ::testing::TempDir() + "recording-limit" + std::to_string(getpid()) + ".mid";
  // The file after each flush, unlimited; the limit falls inside the
  // fourth, in the SysEx.
  std::vector<Bytes> flushed;
  {
    auto recorder = opened(host::MidiRecorder::open_file(path));
    ASSERT_TRUE(recorder);
    flushed.push_back(read_bytes(path));
    for (const auto& [time_us, message] : notes_then_sysex()) {
      recorder->record(time_us, message);
      if (std::filesystem::file_size(path) != flushed.back().size()) flushed.push_back(read_bytes(path));
    }
  }
  ASSERT_GT(flushed.size(), 5u);
  const std::size_t limit = flushed[3].size() + 1000;
  ASSERT_LT(limit, flushed[4].size());
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // 0: the write failed as it should, and the run would end there.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit size{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &size) != 0) _exit(10);
    auto result = host::MidiRecorder::open_file(path);
    if (!result) _exit(11);
    auto& recorder = *result;
    for (const auto& [time_us, message] : notes_then_sysex()) {
      recorder->record(time_us, message);
      if (recorder->failure()) {
        const bool named = recorder->failure() == "cannot write the recording " + path + ": File too large";
        _exit(named && !recorder->end(END_US) ? 0 : 12);
      }
    }
    _exit(13);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(read_bytes(path), flushed[3]);
  std::remove(path.c_str());
}

TEST(RecorderTest, AFileThatCannotBeWrittenNamesItself) {
  for (const auto& [path, message] : std::vector<std::pair<std::string, std::string>>{
           {"/dev/full", "cannot write the recording /dev/full: No space left on device"},
           {"/no/such/dir/r.mid", "cannot write the recording /no/such/dir/r.mid: No such file or directory"},
       }) {
    const auto recorder = host::MidiRecorder::open_file(path);
    ASSERT_FALSE(recorder) << path;
    EXPECT_EQ(recorder.error().kind, host::HostError::Kind::output);
    EXPECT_EQ(recorder.error().message, message);
  }
}

}  // namespace
