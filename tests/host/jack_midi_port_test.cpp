// The port: destination on a JACK server of the test's own (dummy driver),
// at a small and a large period, received by a client of the test's own
// that keeps each event's bytes and frame: every message arrives whole and
// in order, each at its own frame one period after it was handed over,
// never faster than a MIDI cable carries it.

#include <gtest/gtest.h>

#include "midi_feed.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/midi_port.h"
#include "midi/parser.h"
#include "jack_receiver.h"
#include "jack_server.h"
#include "opened.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using host_test::opened;

class JackMidiPortTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    JACK_TEST_REQUIRE_SERVER();
    std::string log;
    ASSERT_TRUE(server_.start(log)) << log;
    if (const char* old = std::getenv("JACK_DEFAULT_SERVER")) old_server_ = old;
    setenv("JACK_DEFAULT_SERVER", server_.name().c_str(), 1);
    receiver_ = std::make_unique<jack_test::Receiver>(server_.name(), "midi-monitor");
    ASSERT_TRUE(receiver_->ok());
    ASSERT_EQ(receiver_->period(), static_cast<std::uint32_t>(GetParam()));
    port_ = opened(host::open_port_destination("midi-monitor", host::MidiApi::jack, "port-test",
                                               [this](const std::string& line) { notices_.push_back(line); }));
    ASSERT_TRUE(port_);
    feed_ = std::make_unique<MidiFeed>(*port_);
  }
  void TearDown() override {
    feed_.reset();
    port_.reset();
    receiver_.reset();
    if (old_server_) {
      setenv("JACK_DEFAULT_SERVER", old_server_->c_str(), 1);
    } else {
      unsetenv("JACK_DEFAULT_SERVER");
    }
  }

  // Hands `message` to the port byte by byte, as the interface does; it
  // leaves with its last byte. Returns the frames just before and after.
  std::pair<std::uint32_t, std::uint32_t> send(const Bytes& message) {
    for (std::size_t i = 0; i + 1 < message.size(); ++i) feed_->data(message[i]);
    const std::uint32_t before = jack_frame_time(receiver_->client());
    feed_->data(message.back());
    return {before, jack_frame_time(receiver_->client())};
  }

  jack_test::Server server_{{"-r", "48000", "-p", std::to_string(GetParam())}};
  std::optional<std::string> old_server_;
  std::unique_ptr<jack_test::Receiver> receiver_;
  std::unique_ptr<host::Destination> port_;
  std::unique_ptr<MidiFeed> feed_;
  std::vector<std::string> notices_;
};

TEST_P(JackMidiPortTest, MessagesHandedOverApartLandApartOnePeriodLater) {
  EXPECT_EQ(receiver_->senders(), std::vector<std::string>{"port-test-" + std::to_string(getpid()) + ":MIDI out"});
  const std::uint32_t period = receiver_->period();
  // Three milliseconds apart: seven in a period of 1024 frames, one every
  // other period of 64.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> handed;
  std::vector<Bytes> sent;
  for (std::uint8_t i = 0; i < 24; ++i) {
    sent.push_back({0x91, static_cast<std::uint8_t>(0x30 + i), 0x64});
    handed.push_back(send(sent.back()));
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  port_->flush();
  const auto events = receiver_->wait_for(sent.size(), std::chrono::seconds(5));
  ASSERT_EQ(events.size(), sent.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE("message " + std::to_string(i));
    EXPECT_EQ(events[i].bytes, sent[i]);
    // JACK's frame estimate between cycles may be a few frames off.
    constexpr std::int32_t SLACK = 8;
    const auto early = static_cast<std::int32_t>(events[i].frame - (handed[i].first + period));
    const auto late = static_cast<std::int32_t>(events[i].frame - (handed[i].second + period));
    EXPECT_GE(early, -SLACK) << "it landed before it was handed over, less a period";
    EXPECT_LE(late, SLACK) << "it landed later than a period after it was handed over";
    if (i > 0) {
      EXPECT_GT(events[i].frame, events[i - 1].frame) << "each at a frame of its own";
    }
  }
  EXPECT_EQ(notices_, std::vector<std::string>{});
}

TEST_P(JackMidiPortTest, AFloodOfMessagesArrivesWholeAtACablesPace) {
  // What a program on the virtual clock writes in a moment: a bank's
  // largest system-exclusive message amid notes, over and over.
  std::vector<Bytes> sent;
  for (int round = 0; round < 8; ++round) {
    Bytes sysex = {0xF0, 0x41, 0x10, 0x16, 0x12, 0x08, 0x00, static_cast<std::uint8_t>(round)};
    while (sysex.size() < 255) sysex.push_back(static_cast<std::uint8_t>((sysex.size() * 7) & 0x7F));
    sysex.push_back(0xF7);
    sent.push_back(sysex);
    for (std::uint8_t note = 0; note < 40; ++note) {
      sent.push_back({static_cast<std::uint8_t>(0x90 | (note % 9)), static_cast<std::uint8_t>(0x24 + note), 0x40});
    }
  }
  for (const Bytes& message : sent) send(message);
  port_->flush();
  const auto events = receiver_->wait_for(sent.size(), std::chrono::seconds(5));
  EXPECT_FALSE(receiver_->overflowed());
  ASSERT_EQ(events.size(), sent.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    ASSERT_EQ(events[i].bytes, sent[i]) << "message " << i;
    if (i > 0) {
      EXPECT_GE(static_cast<std::int32_t>(events[i].frame - events[i - 1].frame),
                static_cast<std::int32_t>(receiver_->cable_frames(sent[i - 1].size())))
          << "message " << i << " came sooner than a cable carries the one before it";
    }
  }
  EXPECT_EQ(notices_, std::vector<std::string>{});
}

// A message no buffer of the server takes, the first of the run and later:
// it is dropped with one notice, and the messages around it arrive.
TEST_P(JackMidiPortTest, AMessageLargerThanTheServersBuffersIsDroppedAndTheRestArrive) {
  Bytes sysex(midi::SYSEX_LIMIT, 0x11);
  sysex.front() = 0xF0;
  sysex.back() = 0xF7;
  std::vector<Bytes> sent;
  for (int round = 0; round < 2; ++round) {
    send(sysex);
    for (std::uint8_t note = 0; note < 8; ++note) {
      sent.push_back({0x93, static_cast<std::uint8_t>(0x40 + note + 8 * round), 0x64});
      send(sent.back());
    }
  }
  port_->flush();
  const auto events = receiver_->wait_for(sent.size(), std::chrono::seconds(5));
  ASSERT_EQ(events.size(), sent.size());
  for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].bytes, sent[i]) << "message " << i;
  const std::size_t largest = receiver_->largest_event();
  ASSERT_LT(largest, sysex.size()) << "this server's MIDI buffers take any message";
  EXPECT_EQ(notices_, std::vector<std::string>{"port:midi-monitor:input cannot carry a MIDI message of more than " +
                                               std::to_string(largest) + " bytes; such messages are dropped"});
}

// The end of a run: what was sent last reaches the receiver before our
// client closes, however soon after it the port is closed.
TEST_P(JackMidiPortTest, TheLastMessagesArriveWhenThePortClosesAtOnce) {
  std::vector<Bytes> sent;
  for (std::uint8_t note = 0; note < 32; ++note) {
    sent.push_back({0x94, static_cast<std::uint8_t>(0x30 + note), 0x50});
    send(sent.back());
  }
  port_.reset();
  // The receiver's own cycle may still be storing the last of them.
  const auto events = receiver_->wait_for(sent.size(), std::chrono::seconds(1));
  ASSERT_EQ(events.size(), sent.size());
  for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].bytes, sent[i]) << "message " << i;
  EXPECT_EQ(notices_, std::vector<std::string>{});
}

// A server that hangs once everything has left: the end of the run waits
// for it no longer than it takes to see that it runs no cycles, and says so.
TEST_P(JackMidiPortTest, AServerThatHangsAfterTheLastMessageDoesNotHoldTheEnd) {
  send({0x92, 0x40, 0x64});
  ASSERT_EQ(receiver_->wait_for(1, std::chrono::seconds(5)).size(), 1u);
  kill(server_.pid(), SIGSTOP);
  const auto start = std::chrono::steady_clock::now();
  port_->flush();
  port_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  kill(server_.pid(), SIGCONT);
  EXPECT_EQ(notices_, std::vector<std::string>{"port:midi-monitor:input went away (the JACK server stopped running "
                                               "its cycles); its MIDI bytes are dropped from now on"});
}

INSTANTIATE_TEST_SUITE_P(Periods, JackMidiPortTest, ::testing::Values(64, 1024),
                         [](const ::testing::TestParamInfo<int>& period) {
                           return std::to_string(period.param) + "Frames";
                         });

}  // namespace
