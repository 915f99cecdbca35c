// sampler_a playing into a real JACK MIDI port: each test starts a JACK
// server of its own on the dummy driver and jack_midi_dump or a receiver of
// its own, and compares what arrives with the MIDI log of the same key
// script. Also
// what a user sees when the server or the receiver goes away mid-play, and
// --list-ports and port: with and without a server.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "jack_receiver.h"
#include "jack_server.h"
#include "midi/parser.h"

extern char** environ;

namespace {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;
using std::chrono::seconds;

const std::string SAMPLER = SAMPLER_A_PATH;
const std::string FAREWELL = "We will now be returning you to your regularly scheduled program.";
// The first title's upload and three seconds of its first piece.
const std::string PIECE = "sync F1 sync F1 wait:3s Esc Esc";
// The same upload and a second of the piece: on the real clock still
// playing for four seconds when the server or the receiver goes away.
const std::string SHORT_PIECE = "sync F1 sync F1 wait:1s Esc Esc";

// A process the test started, its output and errors in files, killed
// when the test ends with it still running.
using Child = jack_test::Process;

bool on_path(const std::string& program) {
  return shell_status("command -v '" + program + "' > /dev/null 2>&1") == 0;
}

// The messages of the data-port bytes in a MIDI log, as a port gets them.
std::vector<Bytes> log_messages(const std::string& path) {
  std::istringstream lines(read_file(path));
  const auto parser = std::make_unique<midi::Parser>();
  std::vector<Bytes> messages;
  std::string time, tick, kind;
  unsigned byte = 0;
  while (lines >> time >> tick >> kind >> std::hex >> byte >> std::dec) {
    if (kind != "d") continue;
    const auto message = parser->feed(static_cast<std::uint8_t>(byte));
    if (!message.empty()) messages.emplace_back(message.begin(), message.end());
  }
  return messages;
}

// The messages jack_midi_dump printed: "   0: 90 3c 64 note on ...", the
// frame in the cycle, the bytes in hexadecimal, then a description.
std::vector<Bytes> dumped_messages(const std::string& path) {
  std::istringstream lines(read_file(path));
  std::vector<Bytes> messages;
  for (std::string line; std::getline(lines, line);) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::istringstream words(line.substr(colon + 1));
    Bytes message;
    for (std::string word; words >> word && word.size() == 2 && std::isxdigit(word[0]) && std::isxdigit(word[1]);) {
      message.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
    }
    if (!message.empty()) messages.push_back(message);
  }
  return messages;
}

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

class JackPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!on_path("jackd") || !on_path("jack_midi_dump")) {
      if (std::getenv("CI")) FAIL() << "jackd and jack_midi_dump are needed (Debian package jackd2)";
      GTEST_SKIP() << "jackd is not installed";
    }
    std::string log;
    ASSERT_TRUE(server_.start(log)) << log;
  }

  // Starts jack_midi_dump as client `client` and waits for its port.
  void start_receiver(const std::string& client = "midi-monitor") {
    receivers_.push_back(std::make_unique<Child>(std::vector<std::string>{"jack_midi_dump", client}, server_.name(),
                                                 dir_ / (client + ".dump"), dir_ / (client + ".err")));
    ASSERT_TRUE(receivers_.back()->started());
    for (int i = 0; i < 500; ++i) {
      Child list({"jack_lsp"}, server_.name(), dir_ / "lsp.out", dir_ / "lsp.err");
      list.wait(seconds(5));
      if (read_file(dir_ / "lsp.out").find(client + ":input") != std::string::npos) return;
      std::this_thread::sleep_for(milliseconds(10));
    }
    FAIL() << "the receiver's port did not appear: " << read_file(dir_ / (client + ".err"));
  }

  // What the receiver has printed, once it has printed `count` messages or
  // five seconds have passed.
  std::vector<Bytes> received(std::size_t count, const std::string& client = "midi-monitor") {
    std::vector<Bytes> messages;
    for (int i = 0; i < 500 && (messages = dumped_messages(dir_ / (client + ".dump"))).size() < count; ++i) {
      std::this_thread::sleep_for(milliseconds(10));
    }
    return messages;
  }

  // Starts sampler_a with the key script `script` and `args`.
  std::unique_ptr<Child> start(const std::string& script, std::vector<std::string> args) {
    write_file(dir_ / "keys.txt", script);
    args.insert(args.begin(), {SAMPLER, "--keys=" + (dir_ / "keys.txt")});
    return std::make_unique<Child>(args, server_.name(), dir_ / "out", dir_ / "err");
  }

  Outcome run(const std::string& script, std::vector<std::string> args) {
    return finish(*start(script, std::move(args)));
  }

  // Waits for the end of a run; one that takes a minute has hung and fails
  // the test.
  Outcome finish(Child& sampler) {
    const auto status = sampler.wait(seconds(60));
    EXPECT_TRUE(status) << "the run did not end within a minute";
    return {status.value_or(-1), read_file(dir_ / "out"), read_file(dir_ / "err")};
  }

  // The messages of the log of `script` on the virtual clock.
  std::vector<Bytes> logged(const std::string& script) {
    const Outcome r = run(script, {"--midi=log:" + (dir_ / "mpu.log")});
    EXPECT_EQ(r.status, 0) << r.err;
    return log_messages(dir_ / "mpu.log");
  }

  // Plays SHORT_PIECE on the real clock and, once the receiver has the
  // start of it, does `lose` to the server or the receiver. The run must
  // end as usual, with one notice that gives `reason`; what the receiver
  // got is the start of what was played.
  template <typename Lose>
  void lose_while_playing(Lose lose, const std::string& reason) {
    const std::vector<Bytes> expected = logged(SHORT_PIECE);
    start_receiver();
    const auto sampler = start(SHORT_PIECE, {"--realtime", "--midi=port:midi-monitor", "--midi-api=jack"});
    ASSERT_GE(received(20).size(), 20u) << "the upload reached the receiver";
    lose();
    const Outcome r = finish(*sampler);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, FAREWELL + "\n");
    EXPECT_EQ(r.err, "sampler_a: port:midi-monitor:input went away (" + reason +
                         "); its MIDI bytes are dropped from now on\n");
    const std::vector<Bytes> got = dumped_messages(dir_ / "midi-monitor.dump");
    ASSERT_LT(got.size(), expected.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin())) << "what arrived came whole and in order";
  }

  // The receivers go before the server does, so that they end cleanly.
  void TearDown() override {
    for (const auto& receiver : receivers_) receiver->stop(SIGINT);
    receivers_.clear();
  }

  // The dummy driver's own period unless `driver_args` say otherwise, as a
  // user's server has it.
  explicit JackPortTest(std::vector<std::string> driver_args = {}) : server_(std::move(driver_args)) {}

  ScratchDir dir_;
  jack_test::Server server_;
  std::vector<std::unique_ptr<Child>> receivers_;
};

// What the host sends a port as every run ends, after what the program
// sent: all-notes-off and reset-all-controllers on every channel.
std::vector<Bytes> host_silence() {
  std::vector<Bytes> messages;
  for (std::uint8_t channel = 0; channel < 16; ++channel) {
    const auto status = static_cast<std::uint8_t>(0xB0 | channel);
    messages.push_back({status, 0x7B, 0x00});
    messages.push_back({status, 0x79, 0x00});
  }
  return messages;
}

// At a small period and a large one, received by a client of the test's
// own that keeps each event's frame.
class JackPortPeriodTest : public JackPortTest, public ::testing::WithParamInterface<int> {
 protected:
  JackPortPeriodTest() : JackPortTest({"-r", "48000", "-p", std::to_string(GetParam())}) {}
};

TEST_P(JackPortPeriodTest, EveryMessageOfTheLogArrivesByteForByteAtACablesPace) {
  std::vector<Bytes> expected = logged(PIECE);
  ASSERT_GT(expected.size(), 300u);
  const auto largest = std::max_element(expected.begin(), expected.end(),
                                        [](const Bytes& a, const Bytes& b) { return a.size() < b.size(); });
  ASSERT_GE(largest->size(), 256u) << "the upload's largest bank message is among them";
  for (Bytes& message : host_silence()) expected.push_back(std::move(message));
  const jack_test::Receiver receiver(server_.name(), "midi-monitor");
  ASSERT_TRUE(receiver.ok());
  // On the virtual clock the program writes a few seconds of music in a
  // moment and ends: the destination must pace it and let the last
  // messages leave before the run ends.
  const Outcome r = run(PIECE, {"--midi=port:midi-monitor", "--midi-api=jack"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, FAREWELL + "\n");
  EXPECT_EQ(r.err, "");
  const auto got = receiver.wait_for(expected.size(), seconds(5));
  EXPECT_FALSE(receiver.overflowed());
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].bytes, expected[i]) << "message " << i;
    if (i > 0) {
      ASSERT_GE(static_cast<std::int32_t>(got[i].frame - got[i - 1].frame),
                static_cast<std::int32_t>(receiver.cable_frames(expected[i - 1].size())))
          << "message " << i << " came sooner than a cable carries the one before it";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Periods, JackPortPeriodTest, ::testing::Values(64, 1024),
                         [](const ::testing::TestParamInfo<int>& period) {
                           return std::to_string(period.param) + "Frames";
                         });

TEST_F(JackPortTest, AServerKilledWhilePlayingLeavesTheRunToItsEnd) {
  lose_while_playing([&] { server_.kill_now(); }, "the JACK server stopped");
}

TEST_F(JackPortTest, AReceiverKilledWhilePlayingLeavesTheRunToItsEnd) {
  lose_while_playing([&] { receivers_.back()->stop(SIGKILL); }, "its JACK port was removed");
}

// A server that hangs says nothing: the run sees its cycles stop, and its
// end does not wait for the server either.
TEST_F(JackPortTest, AServerThatHangsWhilePlayingLeavesTheRunToItsEnd) {
  lose_while_playing([&] { kill(server_.pid(), SIGSTOP); }, "the JACK server stopped running its cycles");
  kill(server_.pid(), SIGCONT);
}

TEST_F(JackPortTest, ListPortsShowsTheReceiversPort) {
  start_receiver();
  Outcome r = run("", {"--list-ports", "--midi-api=jack"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "0 jack midi-monitor:input\n");
  EXPECT_EQ(r.err, "");
  // Without --midi-api, after ALSA's ports where there is a sequencer.
  r = run("", {"--list-ports"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(" jack midi-monitor:input\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
}

TEST_F(JackPortTest, APortThatIsNotThereOrNotOneStopsTheRunBeforeItStarts) {
  start_receiver();
  start_receiver("midi-monitor-2");
  struct Case {
    const char* name;
    std::string line;  // the start of the one line on standard error
  };
  const Case cases[] = {
      {"nosuchport", "sampler_a: port:nosuchport: no MIDI output port matches nosuchport; the ports are "},
      {"monitor", "sampler_a: port:monitor: monitor is part of the names of several MIDI output ports: "},
      {"2", "sampler_a: port:2: there is no MIDI output port 2; the ports are "},
  };
  for (const auto& [name, line] : cases) {
    SCOPED_TRACE(name);
    const Outcome r = run("sync Esc", {std::string("--midi=port:") + name, "--midi-api=jack",
                                   "--screen=" + (dir_ / "screen.txt")});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err.rfind(line, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("midi-monitor:input"), std::string::npos) << "the candidates are named: " << r.err;
    EXPECT_NE(r.err.find("midi-monitor-2:input"), std::string::npos) << "the candidates are named: " << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::ifstream(dir_ / "screen.txt")) << "the run did not start";
  }
}

// Needs no server: the one it names is not running.
TEST(NoJackServerTest, ListPortsSaysThereAreNoneAndPortStopsTheRun) {
  ScratchDir dir;
  const jack_test::Server unstarted;  // a name no server runs under
  const std::string server = unstarted.name();
  write_file(dir / "keys.txt", "sync Esc");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  const Case cases[] = {
      {{"--list-ports", "--midi-api=jack"}, 0, "no MIDI output ports (JACK: no server running)\n", ""},
      {{"--keys=" + (dir / "keys.txt"), "--midi=port:midi-monitor", "--midi-api=jack"}, 4, "",
       "sampler_a: port:midi-monitor: no MIDI output ports (JACK: no server running)\n"},
  };
  for (const auto& [args, status, out, err] : cases) {
    SCOPED_TRACE(args[0]);
    std::vector<std::string> argv = {SAMPLER};
    argv.insert(argv.end(), args.begin(), args.end());
    Child sampler(argv, server, dir / "out", dir / "err");
    EXPECT_EQ(sampler.wait(seconds(30)), status);
    EXPECT_EQ(read_file(dir / "out"), out);
    EXPECT_EQ(read_file(dir / "err"), err);
  }
  // Whatever ALSA offers here, nothing but our lines is written.
  Child sampler({SAMPLER, "--list-ports"}, server, dir / "out", dir / "err");
  EXPECT_EQ(sampler.wait(seconds(30)), 0);
  EXPECT_EQ(read_file(dir / "err"), "");
  const std::string listed = read_file(dir / "out");
  EXPECT_TRUE(listed == "no MIDI output ports (ALSA: no sequencer; JACK: no server running)\n" ||
              listed == "no MIDI output ports (ALSA: no ports; JACK: no server running)\n" ||
              listed.rfind("0 alsa ", 0) == 0)
      << listed;
}

}  // namespace
