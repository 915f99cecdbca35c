// sampler_a's built-in synthesizer playing live into a JACK server of the
// test's own (dummy driver): the default destination finds JACK, plays
// through it, and a server that dies mid-play costs only the sound.

#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <thread>

#include "e2e_support.h"
#include "jack_server.h"

namespace {

const std::string SAMPLER = SAMPLER_A_PATH;
const std::string FAREWELL = "We will now be returning you to your regularly scheduled program.";

TEST(SynthJackTest, PlaysThroughJackAndGoesOnWhenTheServerDies) {
  JACK_TEST_REQUIRE_SERVER();
  jack_test::Server server;
  std::string log;
  ASSERT_TRUE(server.start(log)) << log;
  ScratchDir dir;
  // QUESSARIL's upload and theme on the real clock, with no option but the
  // script: the default destination and audio output.
  write_file(dir / "keys.txt", "sync F2 sync F1 wait:6s Esc sync Esc");
  jack_test::Process sampler({SAMPLER, "--keys=" + (dir / "keys.txt"), "--realtime"}, server.name(), dir / "out",
                             dir / "err");
  std::this_thread::sleep_for(jack_test::seconds(2));
  jack_test::Process ports({"jack_lsp"}, server.name(), dir / "ports", dir / "ports.err");
  ASSERT_EQ(ports.wait(jack_test::seconds(10)), 0);
  EXPECT_NE(jack_test::file_text(dir / "ports").find("sampler_a:outport 0"), std::string::npos)
      << "our audio client is on the server: " << jack_test::file_text(dir / "ports");
  server.kill_now();
  const auto status = sampler.wait(jack_test::seconds(60));
  ASSERT_TRUE(status) << "the run hung after the server died";
  EXPECT_EQ(*status, 0) << jack_test::file_text(dir / "err");
  EXPECT_EQ(read_file(dir / "out"), FAREWELL + "\n");
  const std::string err = read_file(dir / "err");
  const std::string notice =
      "sampler_a: the JACK audio output went away (the JACK server stopped); nothing is heard from now on\n";
  const std::size_t told = err.find(notice);
  EXPECT_NE(told, std::string::npos) << err;
  EXPECT_EQ(err.find(notice, told + 1), std::string::npos) << "told once: " << err;
}

}  // namespace
