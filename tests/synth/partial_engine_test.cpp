// The partial engine: notes of memory timbres through the pool, the part's
// pan and level, note-off, the hold pedal and "no sustain"; and the MT-32
// model handing the notes of memory timbres to it.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "fake_engine.h"
#include "support.h"
#include "synth/module_memory.h"
#include "synth/mt32_model.h"
#include "synth/partial_engine.h"
#include "synth/pcm_source.h"

namespace {

constexpr int RATE = 32'000;

// A neutral sawtooth partial: the played pitch, full sustain, a short
// release.
std::array<std::uint8_t, synth::PARTIAL_SIZE> neutral_partial() {
  return {36, 50, 11, 1, 1, 0, 0, 7,                           // WG
          0,  0,  0,  0, 0, 0, 0, 50, 50, 50, 50, 50,           // pitch envelope
          60, 0,  30,                                          // LFO
          70, 0,  11, 64, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100, 100, 100, 100,  // TVF
          90, 60, 0,  12, 0, 12, 0, 0, 0, 0, 0, 0, 25, 100, 100, 100, 100};  // TVA
}

// A timbre of `partials` (1..4) neutral partials, structure 0 for both
// pairs; `no_sustain` sets its envelope mode.
std::array<std::uint8_t, synth::TIMBRE_SIZE> timbre(int partials, bool no_sustain = false) {
  std::array<std::uint8_t, synth::TIMBRE_SIZE> record{};
  for (std::size_t i = 0; i < synth::TIMBRE_NAME_LENGTH; ++i) record[i] = 'T';
  record[synth::TIMBRE_PARTIAL_MUTE] = static_cast<std::uint8_t>((1 << partials) - 1);
  record[synth::TIMBRE_ENVELOPE_MODE] = no_sustain ? 1 : 0;
  const auto partial = neutral_partial();
  for (std::size_t p = 0; p < synth::PARTIAL_COUNT; ++p) {
    std::copy(partial.begin(), partial.end(), record.begin() + synth::TIMBRE_COMMON_SIZE + p * synth::PARTIAL_SIZE);
  }
  return record;
}

struct Rendered {
  std::vector<float> left, right, send;
  double rms_left() const { return rms(left); }
  double rms_right() const { return rms(right); }
  static double rms(const std::vector<float>& v) {
    double sum = 0;
    for (const float x : v) sum += double{x} * x;
    return v.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(v.size()));
  }
};

Rendered render(synth::PartialEngine& engine, double seconds) {
  const auto frames = static_cast<std::size_t>(seconds * RATE);
  Rendered out{std::vector<float>(frames), std::vector<float>(frames), std::vector<float>(frames)};
  engine.render(out.left.data(), out.right.data(), out.send.data(), frames);
  return out;
}

class PartialEngineTest : public ::testing::Test {
 protected:
  PartialEngineTest() {
    const synth::ModuleMemory power_on;
    engine.set_system(power_on.system());
    // Room for every partial on part 1.
    std::array<std::uint8_t, synth::SYSTEM_SIZE> system{};
    std::copy(power_on.system().begin(), power_on.system().end(), system.begin());
    std::fill_n(system.begin() + synth::SYSTEM_PARTIAL_RESERVE, synth::PART_COUNT, 0);
    system[synth::SYSTEM_PARTIAL_RESERVE] = 32;
    engine.set_system(system);
    for (int part = 0; part < synth::PART_COUNT; ++part) engine.set_part(part, 100, 127, 7);
  }
  synth::PartialEngine engine{RATE};
};

TEST_F(PartialEngineTest, ThePoolSoundsThirtyTwoOnePartialNotesAndEightOfFourPartials) {
  const auto one = timbre(1);
  for (int key = 40; key < 40 + 33; ++key) engine.note_on(0, key, 100, one, {});
  EXPECT_EQ(engine.sounding_notes(), 32);
  EXPECT_EQ(engine.used_partials(), 32);
  engine.all_sound_off();
  EXPECT_EQ(engine.sounding_notes(), 0);
  const auto four = timbre(4);
  for (int key = 40; key < 40 + 9; ++key) engine.note_on(0, key, 100, four, {});
  EXPECT_EQ(engine.sounding_notes(), 8);
  EXPECT_EQ(engine.used_partials(), 32);
}

TEST_F(PartialEngineTest, ANoteSoundsUntilReleasedAndThenDiesAway) {
  engine.note_on(0, 60, 100, timbre(1), {});
  EXPECT_GT(render(engine, 0.5).rms_left(), 0.01) << "it sounds while the key is down";
  EXPECT_EQ(engine.sounding_notes(), 1);
  engine.note_off(0, 60);
  render(engine, 2.0);
  EXPECT_EQ(engine.sounding_notes(), 0) << "its release ran out";
  EXPECT_EQ(engine.used_partials(), 0);
  EXPECT_EQ(render(engine, 0.1).rms_left(), 0.0);
}

TEST_F(PartialEngineTest, NoSustainIgnoresNoteOffUntilTheProgramChanges) {
  auto record = timbre(1, true);
  // A decay of about 1.7 s, then the release: it runs its course by itself.
  record[synth::TIMBRE_COMMON_SIZE + 0x34] = 70;
  engine.note_on(0, 60, 100, record, {});
  engine.note_off(0, 60);
  render(engine, 0.5);
  EXPECT_EQ(engine.sounding_notes(), 1) << "the note-off did not end it";
  engine.release_part(0, true);
  EXPECT_EQ(engine.sounding_notes(), 0) << "a program change ends it";
  engine.note_on(0, 60, 100, record, {});
  render(engine, 3.0);
  EXPECT_EQ(engine.sounding_notes(), 0) << "its envelopes ran out by themselves";
}

TEST_F(PartialEngineTest, TheHoldPedalKeepsNotesUntilItGoesUp) {
  engine.hold(0, true);
  engine.note_on(0, 60, 100, timbre(1), {});
  engine.note_off(0, 60);
  render(engine, 1.0);
  EXPECT_EQ(engine.sounding_notes(), 1);
  engine.hold(0, false);
  render(engine, 2.0);
  EXPECT_EQ(engine.sounding_notes(), 0);
}

// A note whose reverb switch is on reaches the reverb's send at the level
// it is heard; one whose switch is off sounds dry alone.
TEST_F(PartialEngineTest, TheReverbSwitchSendsTheNoteToTheReverb) {
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on);
    engine.all_sound_off();
    synth::NoteSettings settings;
    settings.reverb = on;
    engine.note_on(0, 60, 100, timbre(1), settings);
    const Rendered out = render(engine, 0.3);
    const double dry = out.rms_left();
    EXPECT_GT(dry, 0.01);
    if (on) {
      EXPECT_NEAR(Rendered::rms(out.send), dry, 0.05 * dry) << "the centred note, sent whole";
    } else {
      EXPECT_EQ(Rendered::rms(out.send), 0.0);
    }
  }
}

TEST_F(PartialEngineTest, ThePanpotPlacesTheNoteAndTheLevelScalesIt) {
  const struct {
    int panpot;
    bool left, right;
  } cases[] = {{14, true, false}, {7, true, true}, {0, false, true}};
  for (const auto& [panpot, left, right] : cases) {
    SCOPED_TRACE(panpot);
    engine.all_sound_off();
    engine.set_part(0, 100, 127, panpot);
    engine.note_on(0, 60, 100, timbre(1), {});
    const Rendered out = render(engine, 0.3);
    EXPECT_EQ(out.rms_left() > 1e-4, left);
    EXPECT_EQ(out.rms_right() > 1e-4, right);
  }
  engine.all_sound_off();
  engine.set_part(0, 100, 127, 7);
  engine.note_on(0, 60, 100, timbre(1), {});
  const double full = render(engine, 0.3).rms_left();
  engine.set_part(0, 50, 127, 7);
  EXPECT_NEAR(render(engine, 0.3).rms_left() / full, 0.5, 0.05) << "the level reaches a sounding note";
}

// A source of two PCM waves: 0 a one-shot of 0.1 s, 1 a loop, both a
// 500 Hz sine recorded at key 71 (B4, 493.9 Hz nearly).
class SinePcm final : public synth::PcmSource {
 public:
  SinePcm() {
    for (std::size_t i = 0; i < samples_.size(); ++i) {
      samples_[i] = static_cast<float>(std::sin(2.0 * 3.141592653589793 * 500.0 * static_cast<double>(i) / RATE));
    }
    const std::span<const float> all(samples_);
    waves_[0] = {all, RATE, 71.0f + 12.0f * static_cast<float>(std::log2(500.0 / 493.883)), false, 0, 0};
    waves_[1] = waves_[0];
    waves_[1].loops = true;
    waves_[1].loop_start = 0;
    waves_[1].loop_end = samples_.size();  // 50 whole periods
  }
  const synth::PcmWave* wave(int number) const override {
    return number >= 0 && number < 2 ? &waves_[static_cast<std::size_t>(number)] : nullptr;
  }

 private:
  std::array<float, RATE / 10> samples_{};
  std::array<synth::PcmWave, 2> waves_{};
};

// A PCM partial (structure 3, the upper partial PCM, the lower muted)
// plays its wave at the key's pitch through the TVA; a one-shot wave ends
// the note with it, a looped one sounds on.
TEST(PartialEnginePcmTest, APcmPartialPlaysItsWaveAndAOneShotEndsTheNote) {
  const SinePcm pcm;
  for (const int wave : {0, 1}) {
    SCOPED_TRACE(wave);
    synth::PartialEngine engine(RATE, &pcm);
    engine.set_part(0, 100, 127, 7);
    auto record = timbre(1);
    record[synth::TIMBRE_STRUCTURE_12] = 2;  // P + S
    record[synth::TIMBRE_COMMON_SIZE + synth::PARTIAL_PCM_WAVE] = static_cast<std::uint8_t>(wave);
    engine.note_on(0, 71, 100, record, {});
    const Rendered first = render(engine, 0.05);
    EXPECT_GT(first.rms_left(), 0.01) << "the wave sounds";
    // Its pitch: zero crossings upwards over the first 50 ms.
    int crossings = 0;
    for (std::size_t i = 1; i < first.left.size(); ++i) crossings += first.left[i - 1] < 0 && first.left[i] >= 0;
    EXPECT_NEAR(crossings / 0.05, 493.9, 40.0);
    render(engine, 0.2);
    EXPECT_EQ(engine.sounding_notes(), wave == 0 ? 0 : 1);
  }
}

// A memory timbre on part 1 sounds on the partial engine with partial
// voices, on the General MIDI engine without.
TEST(Mt32ModelVoicesTest, MemoryTimbresSoundFromTheirPartialsOrAsGeneralMidi) {
  using synth_test::Bytes;
  using synth_test::dt1;
  const auto record = timbre(1);
  const Bytes upload(record.begin(), record.end());
  for (const synth::Voices voices : {synth::Voices::partials, synth::Voices::gm}) {
    SCOPED_TRACE(voices == synth::Voices::partials ? "partials" : "gm");
    synth_test::FakeEngine gm;
    synth::Mt32Model model(gm, voices, RATE);
    model.message(dt1({0x08, 0x00, 0x00}, upload));           // memory timbre 1
    model.message(dt1({0x03, 0x00, 0x00}, {2, 0}));           // part 1 plays it
    gm.names.clear();
    const Bytes on = {0x91, 60, 100};
    model.message(on);
    std::vector<float> left(RATE / 4), right(RATE / 4), send(RATE / 4);
    model.render_voices(left.data(), right.data(), send.data(), left.size());
    const double heard = Rendered::rms(left);
    const bool gm_note = std::any_of(gm.names.begin(), gm.names.end(),
                                     [](const std::string& call) { return call.rfind("on ", 0) == 0; });
    EXPECT_EQ(heard > 0.01, voices == synth::Voices::partials);
    EXPECT_EQ(gm_note, voices == synth::Voices::gm);
  }
}

}  // namespace

namespace {

// With partial voices the model's reverb serves the whole mix: the
// engine's own is turned off, and the send the model is given (the
// engine's and the voices') rings on after it as the system area's reverb
// level says, not at all at level 0.
TEST(Mt32ModelVoicesTest, OneReverbOfTheModelsServesTheMixAndTheEnginesIsOff) {
  using synth_test::dt1;
  for (const int level : {3, 0}) {
    SCOPED_TRACE(testing::Message() << "reverb level " << level);
    synth_test::FakeEngine gm;
    synth::Mt32Model model(gm, synth::Voices::partials, RATE);
    model.message(dt1({0x10, 0x00, 0x02}, {5, static_cast<std::uint8_t>(level)}));  // reverb time 5, level
    for (const std::string& call : gm.names) {
      if (call.rfind("reverb ", 0) == 0) {
        EXPECT_EQ(call.substr(call.size() - 6), " 0.000") << "the engine's reverb is off";
      }
    }
    std::vector<float> send(RATE / 2), left(RATE / 2), right(RATE / 2);
    std::fill_n(send.begin(), RATE / 100, 0.5f);  // a 10 ms burst
    model.render_effects(send.data(), left.data(), right.data(), send.size());
    const double tail = Rendered::rms(std::vector<float>(left.begin() + RATE / 5, left.end()));
    EXPECT_EQ(tail > 1e-4, level > 0);
  }
}

}  // namespace
