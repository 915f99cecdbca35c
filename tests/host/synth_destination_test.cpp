// The built-in synthesizer's destination: the status line names the
// SoundFont it plays with, the one asked for or the default found.

#include "host/synth_destination.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "opened.h"
#include "synth/pcm_bank.h"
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

// A SoundFont whose samples the reader cannot take (a compressed SF3)
// leaves the PCM partials the samples of the one the set-up installs, and
// a notice saying so, rather than silence.
TEST(SynthDestinationTest, PcmPartialsOfACompressedSoundFontPlayTheSetUpsSamples) {
  const std::string setup = synth::setup_soundfont();
  if (setup.empty()) GTEST_SKIP() << "the set-up's SoundFont is not installed";
  const std::string sf3 = testing::TempDir() + "compressed_" + std::to_string(getpid()) + ".sf3";
  // The start of a compressed SoundFont: its version is 3.
  const std::string ifil = std::string("ifil") + std::string("\x04\0\0\0", 4) + std::string("\x03\0\x01\0", 4);
  const std::string info = "LIST" + std::string(1, static_cast<char>(4 + ifil.size())) + std::string(3, '\0') + "INFO" + ifil;
  std::ofstream(sf3, std::ios::binary) << "RIFF" << std::string(1, static_cast<char>(4 + info.size())) << std::string(3, '\0')
                                       << "sfbk" << info;
  const auto waves = host::load_pcm_bank(sf3);
  ASSERT_TRUE(waves) << waves.error().message;
  ASSERT_NE(waves->bank, nullptr);
  EXPECT_GT(waves->bank->wave_count(), 100);
  EXPECT_EQ(waves->notice, "cannot load the SoundFont " + sf3 +
                               ": SoundFont version is 3.01 which is not supported; PCM partials play the samples of " + setup);
  const auto own = host::load_pcm_bank(setup);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->notice, "") << "a SoundFont's own samples need no word";
  std::filesystem::remove(sf3);
}

}  // namespace
