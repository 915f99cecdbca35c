// The port: destination without a MIDI system: which port a NAME means,
// what --list-ports prints, how the interface's bytes become messages, what
// happens when a port goes away, and where a JACK port's messages go in
// time.

#include <gtest/gtest.h>

#include "midi_feed.h"

#include <optional>
#include <string>
#include <vector>

#include "host/midi_port.h"
#include "host/midi_systems.h"

namespace {

using host::MidiApi;
using Bytes = std::vector<std::uint8_t>;

// A port's index is its place in this list, counted on across the systems: 0 and 1 are ALSA's, 2
// to 5 JACK's. The names overlap on purpose: index 4 is the beginning of index 5, and "USB MIDI"
// is in 1 and 3. Changing an entry or the order changes the indices and error texts expected
// below.
host::PortListing two_systems() {
  return {{{MidiApi::alsa, true}, {MidiApi::jack, true}},
          {{MidiApi::alsa, "Midi Through:Midi Through Port-0 14:0"},
           {MidiApi::alsa, "USB MIDI:USB MIDI Port 1 20:0"},
           {MidiApi::jack, "midi-monitor:input"},
           {MidiApi::jack, "a2j:USB MIDI [20] (playback): USB MIDI Port 1"},
           {MidiApi::jack, "synth:midi_in"},
           {MidiApi::jack, "synth:midi_in_2"}}};
}

// Closes the message when an index or name matches nothing. It spells out two_systems() in order,
// so the two must be changed together.
const std::string ALL_PORTS =
    "; the ports are 0 alsa Midi Through:Midi Through Port-0 14:0, 1 alsa USB MIDI:USB MIDI Port 1 20:0, "
    "2 jack midi-monitor:input, 3 jack a2j:USB MIDI [20] (playback): USB MIDI Port 1, 4 jack synth:midi_in, "
    "5 jack synth:midi_in_2";

// Ports are compared with the two_systems() list in three ways, and the rows pin down which way
// wins when more than one would do.
TEST(PortMatchTest, ByIndexWholeNameOrUniquePartOtherwiseOneLineWithTheCandidates) {
  struct Case {
    const char* name;
    int index;  // -1: no port, the error below
    std::string error;
  };
  // Digits alone are an index, so "002" is 2 and a number too long for 64 bits is still reported
  // as a port that isn't there, in the digits given. "-1" is not digits alone and is looked up as
  // a name. "MIDI" is in JACK names too, ignoring case, yet its error lists ALSA's two only: the
  // first system with a match decides, and JACK is reached when ALSA has none, as for "[20]".
  const Case cases[] = {
      {"0", 0, ""},
      {"5", 5, ""},
      {"002", 2, ""},
      {"6", -1, "there is no MIDI output port 6" + ALL_PORTS},
      {"99999999999999999999", -1, "there is no MIDI output port 99999999999999999999" + ALL_PORTS},
      {"midi-monitor:input", 2, ""},
      {"MIDI-Monitor:INPUT", 2, ""},
      {"monitor", 2, ""},
      {"Through", 0, ""},
      // A whole name wins over the longer name it is part of.
      {"synth:midi_in", 4, ""},
      {"SYNTH:MIDI_IN", 4, ""},
      // A part on both systems: ALSA's, the first to offer one.
      {"usb midi", 1, ""},
      {"[20]", 3, ""},
      {"synth", -1,
       "synth is part of the names of several MIDI output ports: 4 jack synth:midi_in, 5 jack synth:midi_in_2; "
       "give more of the name, or the index"},
      {"MIDI", -1,
       "MIDI is part of the names of several MIDI output ports: 0 alsa Midi Through:Midi Through Port-0 14:0, "
       "1 alsa USB MIDI:USB MIDI Port 1 20:0; give more of the name, or the index"},
      {"fluid", -1, "no MIDI output port matches fluid" + ALL_PORTS},
      {"-1", -1, "no MIDI output port matches -1" + ALL_PORTS},
  };
  const host::PortListing listing = two_systems();
  for (const auto& [name, index, error] : cases) {
    SCOPED_TRACE(name);
    const auto matched = host::match_port(name, listing);
    // A port and an error exclude each other: a row with an index leaves its error text empty, and
    // a row with -1 is compared by the whole message.
    if (index >= 0) {
      ASSERT_TRUE(matched) << matched.error().message;
      EXPECT_EQ(*matched, static_cast<std::size_t>(index));
    } else {
      ASSERT_FALSE(matched);
      EXPECT_EQ(matched.error().kind, host::HostError::Kind::port);
      EXPECT_EQ(matched.error().message, error);
    }
  }
}

// With an empty list even a well-formed index gets the reason there are no ports, rather than the
// message that port 0 isn't there.
TEST(PortMatchTest, WithNoPortsTheErrorSaysWhatEachSystemAnswered) {
  const auto matched = host::match_port("0", {{{MidiApi::jack, false}}, {}});
  ASSERT_FALSE(matched);
  EXPECT_EQ(matched.error().kind, host::HostError::Kind::port);
  EXPECT_EQ(matched.error().message, "no MIDI output ports (JACK: no server running)");
}

TEST(PortListingTest, OneLineAPortOrOneLineThatThereAreNone) {
  EXPECT_EQ(host::port_listing_lines(two_systems()),
            (std::vector<std::string>{"0 alsa Midi Through:Midi Through Port-0 14:0", "1 alsa USB MIDI:USB MIDI Port 1 20:0",
                                      "2 jack midi-monitor:input", "3 jack a2j:USB MIDI [20] (playback): USB MIDI Port 1",
                                      "4 jack synth:midi_in", "5 jack synth:midi_in_2"}));
  struct Case {
    std::vector<host::PortListing::System> systems;
    std::string line;
  };
  // The flag tells a system that did not answer (false) from one that answered with no ports
  // (true). A system left out of the list isn't mentioned in the line, as the last row shows.
  const Case cases[] = {
      {{{MidiApi::alsa, false}, {MidiApi::jack, false}},
       "no MIDI output ports (ALSA: no sequencer; JACK: no server running)"},
      {{{MidiApi::alsa, false}, {MidiApi::jack, true}}, "no MIDI output ports (ALSA: no sequencer; JACK: no ports)"},
      {{{MidiApi::alsa, true}}, "no MIDI output ports (ALSA: no ports)"},
  };
  for (const auto& [systems, line] : cases) {
    EXPECT_EQ(host::port_listing_lines({systems, {}}), std::vector<std::string>{line});
  }
}

// The whole messages the run's one stream hands a port for `bytes`.
std::vector<Bytes> split_messages(const Bytes& bytes) {
  // Stands in for a port: it is handed each write along with the message that write completed, and
  // copies the bytes because a span does not own them.
  struct Collect final : host::MidiOut {
    void take(const pc::MpuWrite&, std::span<const std::uint8_t> message) override {
      // An empty span means the byte completed no message, as with the first two bytes of a
      // note-on.
      if (!message.empty()) messages.emplace_back(message.begin(), message.end());
    }
    std::vector<Bytes> messages;
  } collect;
  MidiFeed feed(collect);
  for (const std::uint8_t byte : bytes) feed.data(byte);
  return collect.messages;
}

TEST(MidiStreamTest, RunningStatusExpandedSysexWholeRealTimeAtOnce) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::vector<Bytes> messages;
  };
  // In the second row the clock comes out before the SysEx around it, which is then whole without
  // it. In the third, the new status 0xB0 discards the unfinished 0x90 0x3C. The empty list in the
  // last row is a mark for the check below, not an expectation of no messages.
  const Case cases[] = {
      {"running status", {0x90, 0x3C, 0x64, 0x3E, 0x64, 0xC1, 0x05, 0x06},
       {{0x90, 0x3C, 0x64}, {0x90, 0x3E, 0x64}, {0xC1, 0x05}, {0xC1, 0x06}}},
      {"a clock inside a SysEx", {0xF0, 0x41, 0xF8, 0x10, 0xF7}, {{0xF8}, {0xF0, 0x41, 0x10, 0xF7}}},
      {"a note cut short", {0x90, 0x3C, 0xB0, 0x7B, 0x00}, {{0xB0, 0x7B, 0x00}}},
      {"the silence", host::silence_bytes(false), {}},
  };
  for (const auto& [name, bytes, messages] : cases) {
    SCOPED_TRACE(name);
    const auto split = split_messages(bytes);
    // The silence is 16 channels times two messages, 32 in all: all notes off (0x7B) on channel 0
    // comes first, reset all controllers (0x79) on channel 15 last.
    if (messages.empty()) {
      ASSERT_EQ(split.size(), 32u);
      EXPECT_EQ(split[0], (Bytes{0xB0, 0x7B, 0x00}));
      EXPECT_EQ(split[31], (Bytes{0xBF, 0x79, 0x00}));
    } else {
      EXPECT_EQ(split, messages);
    }
  }
}

// Keeps what is sent; the port goes away at the message numbered `gone_at`
// (from 0), which then does not arrive.
class FakeSender final : public host::PortSender {
 public:
  // Kept outside the sender because the sink owns the sender; the test can read it here, and it
  // must outlive both.
  struct Record {
    std::vector<Bytes> sent;
    int drains = 0;
  };
  FakeSender(Record& record, int gone_at, bool drain_fails = false)
      : record_(record), gone_at_(gone_at), drain_fails_(drain_fails) {}
  std::optional<std::string> send(std::span<const std::uint8_t> message) override {
    // The number of messages kept is the number of the next one. A refused message isn't kept, so
    // the count stays at gone_at_ and later sends fail as well. With -1 the port never goes away.
    if (static_cast<int>(record_.sent.size()) == gone_at_) return "its JACK port was removed";
    record_.sent.emplace_back(message.begin(), message.end());
    return std::nullopt;
  }
  std::optional<std::string> drain() override {
    // Counted before the failure is returned, so a drain that fails still shows in the record.
    ++record_.drains;
    if (drain_fails_) return "the JACK server stopped";
    return std::nullopt;
  }

 private:
  Record& record_;
  int gone_at_;
  bool drain_fails_;
};

// Bytes go from data() through the feed to the sink, which passes whole messages to the
// FakeSender; the tests then look at record_ and notices_. A test calls open() first, since sink_
// and feed_ are null until then.
class MidiPortSinkTest : public ::testing::Test {
 protected:
  void open(int gone_at = -1, bool drain_fails = false) {
    sink_ = std::make_unique<host::MidiPortSink>(std::make_unique<FakeSender>(record_, gone_at, drain_fails),
                                                 "midi-monitor:input");
    sink_->set_notify([this](const std::string& text) { notices_.push_back(text); });
    open_feed();
  }
  void data(std::initializer_list<std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) feed_->data(byte);
  }
  // The feed is built on *sink_, so the sink must exist first.
  void open_feed() { feed_ = std::make_unique<MidiFeed>(*sink_); }

  // Members are destroyed in reverse order: the feed and the sink go before the record and the
  // notices that the sender and the callback refer to.
  FakeSender::Record record_;
  std::vector<std::string> notices_;
  std::unique_ptr<host::MidiPortSink> sink_;
  std::unique_ptr<MidiFeed> feed_;
};

TEST_F(MidiPortSinkTest, AMessageLeavesWithItsLastByteAndCommandBytesStay) {
  open();
  feed_->write({0, 0, true, false, 0xFF});
  feed_->write({0, 0, true, false, 0x3F});
  data({0xF0, 0x41, 0x10});
  EXPECT_TRUE(record_.sent.empty());
  data({0xF8});
  EXPECT_EQ(record_.sent, (std::vector<Bytes>{{0xF8}})) << "a real-time byte goes at once, even inside a SysEx";
  // 0xF7 completes the SysEx, the second message sent; the note-on still lacks its velocity.
  data({0xF7, 0x90, 0x3C});
  EXPECT_EQ(record_.sent.size(), 2u);
  data({0x64});
  EXPECT_EQ(record_.sent, (std::vector<Bytes>{{0xF8}, {0xF0, 0x41, 0x10, 0xF7}, {0x90, 0x3C, 0x64}}));
  // Sending does not drain; that is left to flush().
  EXPECT_EQ(record_.drains, 0);
  sink_->flush();
  EXPECT_EQ(record_.drains, 1);
  EXPECT_TRUE(notices_.empty());
}

TEST_F(MidiPortSinkTest, AMutedPartIsHeldBackAndItsSoundingNotesLetGo) {
  open();
  host::PartMutes mutes;
  sink_->use_mutes(mutes, [](int part) -> std::optional<int> { return part + 1; });
  data({0x91, 0x3C, 0x64, 0x92, 0x30, 0x64});
  // Part 1 is on channel 1, status 0x91. Its key 0x3C is sounding, so the change sends 0x81 0x3C
  // 0x40 at once; its later note-on for 0x3E is dropped, while part 2 on 0x92 plays on.
  mutes.toggle(1);
  sink_->mutes_changed(0, feed_->parser());
  data({0x91, 0x3E, 0x64, 0x92, 0x32, 0x64});
  EXPECT_EQ(record_.sent, (std::vector<Bytes>{{0x91, 0x3C, 0x64}, {0x92, 0x30, 0x64}, {0x81, 0x3C, 0x40}, {0x92, 0x32, 0x64}}));
}

// The silence goes out between whole messages; after a stop the run goes
// on, the message under way and the running status where they were.
TEST_F(MidiPortSinkTest, SilenceSilencesEveryChannelAndLeavesTheStreamToGoOn) {
  open();
  // A complete note-on, then a SysEx left open when the silence comes.
  data({0x90, 0x3C, 0x40, 0xF0, 0x41, 0x10, 0x16});
  record_.sent.clear();
  sink_->silence(feed_->parser());
  // No 0xF7 comes first, unlike on a raw device: the port has been sent nothing of the open SysEx,
  // so there is nothing to close.
  ASSERT_EQ(record_.sent, host::silence_messages());
  record_.sent.clear();
  data({0x12, 0xF7, 0x91, 0x3C, 0x40, 0x3E, 0x40});
  sink_->silence(feed_->parser());
  // Two data bytes with no status: they make a message only if 0x91 is still the running status
  // after the silence.
  data({0x3E, 0x00});
  const auto silence = host::silence_messages();
  std::vector<Bytes> want = {{0xF0, 0x41, 0x10, 0x16, 0x12, 0xF7}, {0x91, 0x3C, 0x40}, {0x91, 0x3E, 0x40}};
  want.insert(want.end(), silence.begin(), silence.end());
  want.push_back({0x91, 0x3E, 0x00});
  EXPECT_EQ(record_.sent, want);
}

TEST_F(MidiPortSinkTest, APortThatGoesAwayIsNoticedOnceAndGetsNothingMore) {
  // Message 0 arrives; message 1, the note-on for 0x3E by running status, is refused.
  open(1);
  data({0x90, 0x3C, 0x64, 0x3E, 0x64});
  ASSERT_EQ(notices_, std::vector<std::string>{"port:midi-monitor:input went away (its JACK port was removed); its "
                                               "MIDI bytes are dropped from now on"});
  data({0x40, 0x64, 0xF8});
  sink_->silence(feed_->parser());
  sink_->flush();
  EXPECT_EQ(record_.sent, (std::vector<Bytes>{{0x90, 0x3C, 0x64}}));
  // The fake would refuse later messages anyway, so it is the missing drain and the single notice
  // that show the sink has stopped using its sender.
  EXPECT_EQ(record_.drains, 0);
  EXPECT_TRUE(sink_->gone());
  EXPECT_EQ(notices_.size(), 1u);
  EXPECT_FALSE(sink_->failure()) << "a port that went away is not a failed output";
}

TEST_F(MidiPortSinkTest, APortLostWhileDrainingIsNoticedToo) {
  open(-1, true);
  data({0x90, 0x3C, 0x64});
  sink_->flush();
  sink_->flush();
  // The second flush no longer reaches the sender.
  EXPECT_EQ(record_.drains, 1);
  EXPECT_EQ(notices_, std::vector<std::string>{"port:midi-monitor:input went away (the JACK server stopped); its MIDI "
                                               "bytes are dropped from now on"});
}

// A MIDI cable carries 31,250 bits a second and ten bits a byte, so 3,125 bytes a second; 48,000 /
// 3,125 gives the 15.36 frames.
TEST(CablePaceTest, AMessageStartsWhenHandedOverOrWhenTheOneBeforeItHasLeftTheCable) {
  // 48 kHz: a byte takes 15.36 frames on a cable.
  host::CablePace pace(48000);
  EXPECT_EQ(pace.departure(1000, 3), 1000u);  // the cable is free until 1046.08
  EXPECT_EQ(pace.departure(1010, 3), 1046u);  // until 1092.16
  EXPECT_EQ(pace.departure(1050, 3), 1092u);  // until 1138.24: the fractions add up
  // 1139 is past 1138.24, so the message starts at once. Its 256 bytes take 3,932.16 frames, which
  // is how long the next one has to wait.
  EXPECT_EQ(pace.departure(1139, 256), 1139u);
  EXPECT_EQ(pace.departure(1140, 1), 1139u + 3932u);
  // Across the wrap of JACK's frame count.
  host::CablePace wrapping(48000);
  // This frame is 16 before the wrap, so three bytes end at 30.08 after it. Compared as plain
  // numbers, 30 would seem long past at 0xFFFFFFF8 and the second message would start too soon.
  EXPECT_EQ(wrapping.departure(0xFFFFFFF0u, 3), 0xFFFFFFF0u);
  EXPECT_EQ(wrapping.departure(0xFFFFFFF8u, 3), 30u);
  EXPECT_EQ(wrapping.departure(100, 3), 100u);
  // The process callback's pace of the frames the messages were written at:
  // back to back, the fractions add up as they do for the sender's stamps;
  // written later, the message starts afresh.
  host::CablePace written(48000);
  written.occupy(1000, 3);
  // The whole frame from free_at() is handed back as the next start. Were the fraction lost each
  // time, 25 messages would end at 2150 instead of 2152.
  for (int i = 1; i < 25; ++i) written.occupy(*written.free_at(), 3);
  EXPECT_EQ(written.free_at(), 1000u + 1152u);  // 25 × 46.08 frames
  written.occupy(3000, 3);
  EXPECT_EQ(written.free_at(), 3046u);
}

TEST(CycleOffsetTest, AMessageLandsOnePeriodAfterItsFrameInOrderAndNeverEarly) {
  struct Case {
    std::uint32_t stamp, cycle_start, frames;
    // An empty not_before sets no limit; an empty offset means the message is not for this cycle.
    std::optional<std::uint32_t> not_before, offset;
  };
  // The offset is stamp + frames - cycle_start: 1000 + 64 - 1024 = 40. A busy cable moves it
  // later, 1074 - 1024 = 50, and a result of 64 or more is past the cycle's end. A negative one
  // becomes 0. Across the wrap, 0xFFFFFFF0 + 64 is 48, and 48 - 16 = 32.
  const Case cases[] = {
      {960, 1024, 64, {}, 0},      // handed over at the start of the period before
      {1000, 1024, 64, {}, 40},    // within it
      {1023, 1024, 64, {}, 63},    // at its end
      {1000, 1024, 64, 1074, 50},  // the cable is busy until 1074
      {1000, 1024, 64, 1088, {}},  // until the next cycle
      {1000, 1024, 64, 900, 40},   // long free
      {1024, 1024, 64, {}, {}},    // handed over in this period: the next cycle takes it
      {5000, 1024, 64, {}, {}},
      {100, 1024, 64, {}, 0},  // late: at once
      {100, 1024, 64, 1000, 0},
      {0xFFFFFFF0u, 16, 64, {}, 32},  // across the wrap
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::cycle_offset(c.stamp, c.cycle_start, c.frames, c.not_before), c.offset)
        << c.stamp << " in the cycle from " << c.cycle_start;
  }
}

TEST(AlsaAddressTest, TheClientAndPortAtTheEndOfRtMidisName) {
  EXPECT_EQ(host::alsa_address("Midi Through:Midi Through Port-0 14:0"), (std::pair{14, 0}));
  EXPECT_EQ(host::alsa_address("USB MIDI:USB MIDI Port 1 128:3"), (std::pair{128, 3}));
  // Refused are names with no number pair at the end, with one half of the pair missing, or with a
  // port number that is far too large.
  for (const char* name : {"midi-monitor:input", "USB MIDI:USB MIDI Port 1", "a b:", "x :3", "x 1:99999999"}) {
    EXPECT_FALSE(host::alsa_address(name)) << name;
  }
}

}  // namespace
