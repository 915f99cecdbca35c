// The built-in synthesizer's destination: the status line names the
// SoundFont it plays with, the one asked for or the default found.

#include "host/synth_destination.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "opened.h"
#include "synth/synthesizer.h"

namespace {

using host_test::opened;

TEST(SynthDestinationTest, TheStatusLineNamesTheSoundFontItPlaysWith) {
  const std::string wav = testing::TempDir() + "synth_destination_" + std::to_string(getpid()) + ".wav";
  const std::string default_name = std::filesystem::path(synth::default_soundfont()).filename().string();
  const struct {
    std::optional<std::string> soundfont;
    std::string audio, described;
  } cases[] = {
      {"/usr/share/sounds/sf2/TimGM6mb.sf2", "file:" + wav, "synth (TimGM6mb.sf2) into " + wav},
      {std::nullopt, "file:" + wav, "synth (" + default_name + ") into " + wav},
  };
  for (const auto& [soundfont, audio, described] : cases) {
    SCOPED_TRACE(audio);
    const auto destination = opened(host::SynthDestination::open({audio, soundfont, true}, host::notice_on_stderr));
    ASSERT_NE(destination, nullptr);
    EXPECT_EQ(destination->describe(), described);
  }
  std::filesystem::remove(wav);
}

}  // namespace
