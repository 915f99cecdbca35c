// The export's rendering threads: whatever a job throws (memory or a
// thread it cannot have) is that job's failure, one line naming its file,
// and the other jobs are rendered all the same; the process goes on.

#include "host/audio_renderer.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include "host/synth_destination.h"
#include "opened.h"

namespace {

using host_test::opened;

// A silent engine that throws `fault` on the first render of all the
// engines the test makes.
class FaultyEngine final : public synth::VoiceEngine {
 public:
  FaultyEngine(std::atomic<int>& renders, void (*fault)()) : renders_(renders), fault_(fault) {}
  void note_on(int, int, int) override {}
  void note_off(int, int) override {}
  void control_change(int, int, int) override {}
  void program_change(int, int, int) override {}
  void pitch_bend(int, int) override {}
  void pitch_bend_range(int, int) override {}
  void fine_tune(int, int) override {}
  void set_drums(int, bool) override {}
  void master_gain(float) override {}
  void reverb(float, float) override {}
  void all_sound_off() override {}
  void reset() override {}
  void render(float*, float*, std::size_t) override {
    if (renders_++ == 0) fault_();
  }

 private:
  std::atomic<int>& renders_;
  void (*fault_)();
};

sf_count_t frames_in(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return -1;
  sf_close(file);
  return info.frames;
}

TEST(AudioRendererTest, AJobThatThrowsFailsWithItsFileAndTheOthersAreRendered) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("audio-renderer-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const struct {
    const char* what;
    void (*fault)();
    std::string why;
  } faults[] = {
      {"memory", [] { throw std::bad_alloc(); }, std::bad_alloc().what()},
      {"a thread", [] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); },
       std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)).what()},
  };
  for (const auto& [what, fault, why] : faults) {
    SCOPED_TRACE(what);
    std::atomic<int> renders{0};
    int made = 0;
    auto renderer = opened(host::AudioRenderer::start(
        [&] {
          ++made;
          return std::make_unique<FaultyEngine>(renders, fault);
        },
        1));
    ASSERT_NE(renderer, nullptr);
    const std::string first = (dir / "first.wav").string();
    const std::string second = (dir / "second.wav").string();
    // The first job, also the longest, meets the fault whichever the one
    // worker takes first.
    renderer->add({first, {}, pc::us_to_ticks(500'000), std::nullopt});
    renderer->add({second, {}, pc::us_to_ticks(100'000), std::nullopt});
    EXPECT_EQ(renderer->finish(), "cannot write " + first + ": " + why);
    const std::uint64_t end_us = pc::ticks_to_us(pc::us_to_ticks(100'000)) + host::AUDIO_FILE_TAIL_US;
    EXPECT_EQ(frames_in(second), static_cast<sf_count_t>(host::frame_of(end_us, host::AUDIO_FILE_RATE)));
    EXPECT_EQ(made, 2) << "the engine that threw is made anew";
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
