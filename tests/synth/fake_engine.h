#pragma once
// A voice engine that sounds nothing but records each call with the frame
// it came at: the number of frames it had been asked to render before. Its
// sound is a level that steps up by one at each note on, on both channels,
// so a test sees in the audio where a note began.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "synth/voice_engine.h"

namespace synth_test {

struct Call {
  std::uint64_t frame;
  std::string what;
  bool operator==(const Call&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Call& call) { return out << call.what << " @" << call.frame; }

class FakeEngine final : public synth::VoiceEngine {
 public:
  void note_on(int channel, int key, int velocity) override {
    record("note_on", channel, key, velocity);
    ++level;
  }
  void note_off(int channel, int key) override { record("note_off", channel, key); }
  void control_change(int channel, int controller, int value) override { record("cc", channel, controller, value); }
  void program_change(int channel, int bank, int program) override { record("program", channel, bank, program); }
  void pitch_bend(int channel, int value) override { record("bend", channel, value); }
  void pitch_bend_range(int channel, int semitones) override { record("bend_range", channel, semitones); }
  void fine_tune(int channel, int cents) override { record("fine_tune", channel, cents); }
  void set_drums(int channel, bool drums) override { record("drums", channel, drums ? 1 : 0); }
  void master_gain(float) override { record("gain"); }
  void reverb(float, float) override { record("reverb"); }
  void all_sound_off() override { record("all_sound_off"); }
  void render(float* left, float* right, std::size_t count) override {
    for (std::size_t i = 0; i < count; ++i) {
      left[i] += static_cast<float>(level);
      right[i] += static_cast<float>(level);
    }
    frames += count;
  }

  std::uint64_t frames = 0;
  int level = 0;
  std::vector<Call> calls;

 private:
  template <typename... Args>
  void record(const char* name, Args... args) {
    std::string what = name;
    ((what += " " + std::to_string(args)), ...);
    calls.push_back({frames, what});
  }
};

}  // namespace synth_test
