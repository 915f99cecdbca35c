#pragma once
// A voice engine that sounds nothing but records each call with the frame
// it came at: the number of frames it had been asked to render before. Its
// sound is a level that steps up by one at each note on, on both channels,
// so a test sees in the audio where a note began.

#include <cstdint>
#include <cstdio>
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
    record("on", channel, key, velocity);
    ++level;
  }
  void note_off(int channel, int key) override { record("off", channel, key); }
  void control_change(int channel, int controller, int value) override { record("cc", channel, controller, value); }
  void program_change(int channel, int bank, int program) override { record("prog", channel, bank, program); }
  void pitch_bend(int channel, int value) override { record("bend", channel, value); }
  void pitch_bend_range(int channel, int semitones) override { record("range", channel, semitones); }
  void fine_tune(int channel, int cents) override { record("tune", channel, cents); }
  void set_drums(int channel, bool drums) override { record("drums", channel, drums ? 1 : 0); }
  void master_gain(float gain) override { add(format("gain %.3f", gain)); }
  void reverb(float room, float wet) override { add(format("reverb %.3f %.3f", room, wet)); }
  void all_sound_off() override { add("silence"); }
  void reset() override { add("reset"); }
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
  // The same calls without their frames, for tests that need no time.
  std::vector<std::string> names;

 private:
  template <typename... T>
  static std::string format(const char* f, T... values) {
    char text[64];
    std::snprintf(text, sizeof text, f, static_cast<double>(values)...);
    return text;
  }
  template <typename... Args>
  void record(const char* name, Args... args) {
    std::string what = name;
    ((what += ' ', what += std::to_string(args)), ...);
    add(what);
  }
  void add(const std::string& what) {
    calls.push_back({frames, what});
    names.push_back(what);
  }
};

}  // namespace synth_test
