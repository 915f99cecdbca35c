// The host's errors: each kind exits with the status the host interface
// documents, and a result keeps its error when it is handed on.

#include "host/host_error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/synth_destination.h"

namespace {

using Kind = host::HostError::Kind;

TEST(HostErrorTest, EveryKindExitsWithItsDocumentedStatus) {
  // Before anything starts: a bad command line or key script, or no
  // terminal to run in, is 2; a destination or file that cannot be opened
  // or written is 4.
  const std::pair<Kind, int> documented[] = {
      {Kind::usage, 2},     {Kind::terminal, 2},    {Kind::output, 4}, {Kind::port, 4},
      {Kind::soundfont, 4}, {Kind::synthesizer, 4}, {Kind::audio, 4},
  };
  for (const auto& [kind, status] : documented) {
    SCOPED_TRACE(static_cast<int>(kind));
    EXPECT_EQ(host::exit_status(kind), status);
    EXPECT_EQ(std::count_if(std::begin(host::EXIT_STATUSES), std::end(host::EXIT_STATUSES),
                            [kind](const auto& entry) { return entry.first == kind; }),
              1)
        << "listed once";
  }
  EXPECT_EQ(std::size(host::EXIT_STATUSES), std::size(documented)) << "a kind without a documented status";
}

// The synthesizer's open hands its result on as a destination's.
TEST(HostErrorTest, AResultHandedOnKeepsItsValueOrItsError) {
  struct Base {
    virtual ~Base() = default;
  };
  struct Derived : Base {};
  host::Result<std::unique_ptr<Derived>> made = std::make_unique<Derived>();
  const host::Result<std::unique_ptr<Base>> made_base = std::move(made);
  ASSERT_TRUE(made_base);
  EXPECT_NE(*made_base, nullptr);

  host::Result<std::unique_ptr<Derived>> failed = host::HostError{Kind::port, "port:x: it went away"};
  const host::Result<std::unique_ptr<Base>> failed_base = std::move(failed);
  ASSERT_FALSE(failed_base);
  EXPECT_EQ(failed_base.error().kind, Kind::port);
  EXPECT_EQ(failed_base.error().message, "port:x: it went away");
}

TEST(HostErrorTest, ASoundFontThatIsNoneIsASoundFontError) {
  const std::string text = ::testing::TempDir() + "text.sf2";
  std::ofstream(text) << "This is not a SoundFont, only some text.\n";
  for (const auto& [chosen, message] : std::vector<std::pair<std::string, std::string>>{
           {"/no/such.sf2", "cannot load the SoundFont /no/such.sf2: No such file or directory"},
           {text, "cannot load the SoundFont " + text + ": not a SoundFont file"},
       }) {
    const auto usable = host::usable_soundfont(chosen);
    ASSERT_FALSE(usable) << chosen;
    EXPECT_EQ(usable.error().kind, Kind::soundfont);
    EXPECT_EQ(usable.error().message, message);
  }
  std::remove(text.c_str());
}

}  // namespace
