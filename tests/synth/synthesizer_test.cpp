// The synthesizer with a fake engine: where in the audio each queued
// message lands, across blocks of any size, late, under a timeline that
// changes, through a full queue and from another thread.

#include "synth/synthesizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "fake_engine.h"
#include "pass_through.h"

namespace {

using synth_test::Call;
using synth_test::FakeEngine;
using Bytes = std::vector<std::uint8_t>;

// Takes every message whole, with the frame the engine had reached.
class RecordingTarget final : public synth::MessageTarget {
 public:
  explicit RecordingTarget(const FakeEngine& engine, std::vector<std::pair<std::uint64_t, Bytes>>& into)
      : engine_(engine), into_(into) {}
  void message(std::span<const std::uint8_t> bytes) override {
    into_.emplace_back(engine_.frames, Bytes(bytes.begin(), bytes.end()));
  }

 private:
  const FakeEngine& engine_;
  std::vector<std::pair<std::uint64_t, Bytes>>& into_;
};

Bytes note_on(int channel, int key, int velocity = 100) {
  return {static_cast<std::uint8_t>(MIDI_NOTE_ON | channel), static_cast<std::uint8_t>(key),
          static_cast<std::uint8_t>(velocity)};
}

Bytes sysex(std::size_t length, std::uint8_t fill) {
  Bytes bytes(length, fill);
  bytes.front() = MIDI_SYSEX;
  bytes.back() = MIDI_EOX;
  return bytes;
}

class SynthesizerTest : public ::testing::Test {
 protected:
  void make(int rate, bool recording = false) {
    auto engine = std::make_unique<FakeEngine>();
    fake = engine.get();
    synth::ModelFactory model = [this, recording](synth::VoiceEngine& e) -> std::unique_ptr<synth::MessageTarget> {
      if (recording) return std::make_unique<RecordingTarget>(*fake, received);
      return std::make_unique<synth_test::PassThrough>(e);
    };
    synthesizer = std::make_unique<synth::Synthesizer>(std::move(engine), model, rate);
  }

  // Renders `frames` frames in blocks of `block` (the last one shorter),
  // keeping the left channel.
  std::vector<float> render(std::size_t frames, std::size_t block) {
    std::vector<float> left;
    std::vector<float> out(2 * block);
    for (std::size_t done = 0; done < frames; done += block) {
      const std::size_t n = std::min(block, frames - done);
      synthesizer->render(out.data(), n);
      for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(out[2 * i], out[2 * i + 1]);
        left.push_back(out[2 * i]);
      }
    }
    return left;
  }

  void queue(std::uint64_t time_us, const Bytes& bytes) { synthesizer->queue(time_us, bytes); }

  FakeEngine* fake = nullptr;
  std::vector<std::pair<std::uint64_t, Bytes>> received;
  std::unique_ptr<synth::Synthesizer> synthesizer;
};

TEST_F(SynthesizerTest, EachMessageLandsAtItsFrameWhateverTheBlocks) {
  // frame = time × rate / 10^6, to the nearest frame.
  const struct {
    int rate;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> time_us_and_frame;
  } cases[] = {
      {48000, {{0, 0}, {1000, 48}, {20833, 1000}, {20844, 1001}, {1'000'000, 48000}, {1'000'010, 48000}}},
      {44100, {{10, 0}, {12, 1}, {1000, 44}, {22676, 1000}, {999'999, 44100}, {1'000'000, 44100}}},
  };
  for (const auto& [rate, times] : cases) {
    for (std::size_t block : {1u, 7u, 64u, 1000u, 4096u, 60000u}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, blocks of " << block);
      make(rate);
      std::vector<Call> expected;
      for (std::size_t i = 0; i < times.size(); ++i) {
        const auto [time_us, frame] = times[i];
        const int key = 40 + static_cast<int>(i);
        queue(time_us, note_on(1, key));
        expected.push_back({frame, "on 1 " + std::to_string(key) + " 100"});
      }
      const std::vector<float> audio = render(50000, block);
      EXPECT_EQ(fake->calls, expected);
      // The sound steps up at each note's own frame of the output.
      for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::uint64_t frame = expected[i].frame;
        EXPECT_GE(audio[frame], static_cast<float>(i + 1)) << "at frame " << frame;
        if (frame > 0 && (i == 0 || expected[i - 1].frame < frame)) {
          EXPECT_EQ(audio[frame - 1], static_cast<float>(i)) << "before frame " << frame;
        }
      }
      EXPECT_EQ(synthesizer->frames_rendered(), 50000u);
    }
  }
}

TEST_F(SynthesizerTest, MessagesOfOneFrameKeepTheirOrder) {
  make(48000);
  const Bytes messages[] = {
      {MIDI_PROGRAM_CHANGE | 2, 40},
      {MIDI_CONTROL_CHANGE | 2, CC_VOLUME, 90},
      {MIDI_PITCH_BEND | 2, 0x00, 0x50},
      note_on(2, 60),
      note_on(2, 60, 0),
      {MIDI_NOTE_OFF | 2, 61, 64},
  };
  for (const Bytes& m : messages) queue(500, m);
  render(100, 100);
  const std::vector<Call> expected = {
      {24, "prog 2 0 40"},   {24, "cc 2 7 90"},     {24, "bend 2 10240"},
      {24, "on 2 60 100"}, {24, "off 2 60"}, {24, "off 2 61"},
  };
  EXPECT_EQ(fake->calls, expected);
}

TEST_F(SynthesizerTest, TheTimelinePlacesMessagesAndALateOneSoundsAtTheBlockStart) {
  // set_timeline(origin, latency) after `rendered` frames, then one
  // message at `time_us`, at 48 kHz in blocks of 480.
  const struct {
    std::uint64_t origin_us, latency_frames, rendered, time_us, frame;
  } cases[] = {
      {0, 0, 0, 10'000, 480},               // a file: frame 0 is time 0
      {0, 2000, 0, 10'000, 2480},           // a live output's buffer ahead
      {5'000'000, 100, 0, 5'010'000, 580},  // the stream began at 5 s
      {5'000'000, 100, 0, 4'000'000, 100},  // before the origin: at the latency
      {0, 0, 960, 10'000, 960},             // already rendered: at the next block
      {0, 0, 960, 0, 960},
      {1'000'000, 0, 960, 1'020'000, 960},  // moved forward: frame 960 exactly
      {1'000'000, 0, 960, 1'020'021, 961},  // and one past it
      {0, 3000, 960, 0, 3000},              // the latency grew: later
  };
  for (const auto& [origin_us, latency_frames, rendered, time_us, frame] : cases) {
    SCOPED_TRACE(testing::Message() << origin_us << " " << latency_frames << " " << rendered << " " << time_us);
    make(48000);
    render(rendered, 480);
    synthesizer->set_timeline(origin_us, latency_frames);
    queue(time_us, note_on(0, 60));
    render(4800, 480);
    EXPECT_EQ(fake->calls, (std::vector<Call>{{frame, "on 0 60 100"}}));
  }
}

TEST_F(SynthesizerTest, AFullQueueDropsAndCountsWhatItCannotHoldAndKeepsTheRest) {
  make(48000, true);
  // Sixteen of the longest SysEx do not fit in the ring of 1 MiB; fifteen
  // do. Each record is the message after a 12-byte header.
  const std::size_t longest = 64 * 1024 + 2;
  const std::size_t ring = std::size_t{1} << 20, header = 12;
  for (int i = 0; i < 16; ++i) queue(0, sysex(longest, static_cast<std::uint8_t>(i)));
  EXPECT_EQ(synthesizer->dropped_messages(), 1u);
  queue(0, sysex(longest + 1, 0x55));
  EXPECT_EQ(synthesizer->dropped_messages(), 2u);
  // A message that fills the ring to its last byte is taken; after it,
  // not even the shortest fits.
  const Bytes last = sysex(ring - 15 * (header + longest) - header, 0x66);
  queue(0, last);
  EXPECT_EQ(synthesizer->dropped_messages(), 2u) << "the message that exactly fills the ring";
  queue(0, {MIDI_PROGRAM_CHANGE, 1});
  EXPECT_EQ(synthesizer->dropped_messages(), 3u);
  render(10, 10);
  ASSERT_EQ(received.size(), 16u);
  for (std::size_t i = 0; i < 15; ++i) EXPECT_EQ(received[i].second, sysex(longest, static_cast<std::uint8_t>(i)));
  EXPECT_EQ(received[15].second, last);
  // Emptied, it takes messages again.
  queue(0, note_on(0, 1));
  render(10, 10);
  EXPECT_EQ(received.back().second, note_on(0, 1));
  EXPECT_EQ(synthesizer->dropped_messages(), 3u);
}

TEST_F(SynthesizerTest, MessagesComeWholeWhenTheRingWrapsAround) {
  make(48000, true);
  std::vector<Bytes> sent;
  std::uint64_t time_us = 0;
  // Three times round the ring, in rounds of messages of odd lengths.
  for (int round = 0; round < 100; ++round) {
    for (int i = 0; i < 10; ++i) {
      sent.push_back(sysex(3001 + static_cast<std::size_t>(round * 7 + i), static_cast<std::uint8_t>(round + i)));
      queue(time_us, sent.back());
      time_us += 100;
    }
    render(48, 48);
  }
  render(48000, 4800);
  ASSERT_EQ(received.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(received[i].second, sent[i]) << "message " << i;
  EXPECT_EQ(synthesizer->dropped_messages(), 0u);
}

TEST_F(SynthesizerTest, AProducerAndARendererOnTwoThreadsLoseAndReorderNothing) {
  make(48000, true);
  constexpr std::uint64_t LATENCY_FRAMES = 256;
  synthesizer->set_timeline(0, LATENCY_FRAMES);
  constexpr int COUNT = 20000;
  constexpr std::uint64_t STEP_US = 100;
  auto frame_of = [](int i) { return static_cast<std::uint64_t>(i) * STEP_US * 48 / 1000 + LATENCY_FRAMES; };
  auto message_for = [](int i) {
    if (i % 100 == 99) return sysex(4000 + static_cast<std::size_t>(i % 13), static_cast<std::uint8_t>(i));
    return note_on(i % 16, i % 128, 1 + (i / 128) % 127);
  };
  // The two keep within a few thousand frames of each other, as the
  // machine keeps near the audio's clock, however either is scheduled: the
  // producer waits while its next message is due more than AHEAD frames
  // past the renderer, so that the queue never holds more than AHEAD
  // frames of messages (some 60 KiB), and the renderer waits while it is
  // more than BEHIND frames past the producer's next message, so that both
  // messages due in a block to come and late ones are fed. Neither waits
  // for the other at once, so they never wait for each other for good.
  constexpr std::uint64_t AHEAD = 5000, BEHIND = 2000;
  std::atomic<int> next{0};  // the producer's next message; COUNT when all are queued
  std::thread producer([&] {
    for (int i = 0; i < COUNT; ++i) {
      while (frame_of(i) > synthesizer->frames_rendered() + AHEAD) std::this_thread::yield();
      synthesizer->queue(static_cast<std::uint64_t>(i) * STEP_US, message_for(i));
      next.store(i + 1, std::memory_order_release);
    }
  });
  std::thread renderer([&] {
    std::vector<float> out(2 * 256);
    for (;;) {
      // Read before the block, so that a block rendered after the last
      // message was queued feeds it.
      const int queued = next.load(std::memory_order_acquire);
      if (queued < COUNT && synthesizer->frames_rendered() > frame_of(queued) + BEHIND) {
        std::this_thread::yield();
        continue;
      }
      synthesizer->render(out.data(), 256);
      if (queued == COUNT && synthesizer->frames_rendered() > frame_of(COUNT - 1)) break;
    }
  });
  producer.join();
  renderer.join();
  EXPECT_EQ(synthesizer->dropped_messages(), 0u);
  ASSERT_EQ(received.size(), static_cast<std::size_t>(COUNT));
  for (int i = 0; i < COUNT; ++i) {
    const auto& [frame, bytes] = received[static_cast<std::size_t>(i)];
    ASSERT_EQ(bytes, message_for(i)) << "message " << i;
    // Never early; late only when the renderer had passed its frame.
    ASSERT_GE(frame, frame_of(i)) << "message " << i;
  }
}

}  // namespace

// A target with voices of its own at 32 kHz: each note on channel 2 adds a
// level of 1 to its voices from its own voice frame on (a quarter of it to
// their send); other notes go to the engine. Its effects add nothing and
// keep the send they were given.
class VoicedTarget final : public synth::MessageTarget {
 public:
  VoicedTarget(synth::VoiceEngine& engine, std::vector<float>& sends) : engine_(engine), sends_(sends) {}
  void message(std::span<const std::uint8_t> bytes) override {
    if (bytes.size() < 3 || (bytes[0] & MIDI_KIND_MASK) != MIDI_NOTE_ON) return;
    if ((bytes[0] & ~MIDI_KIND_MASK) == 2) {
      ++level_;
    } else {
      engine_.note_on(bytes[0] & ~MIDI_KIND_MASK, bytes[1], bytes[2]);
    }
  }
  int voices_rate() const override { return 32'000; }
  void render_voices(float* left, float* right, float* send, std::size_t frames) override {
    for (std::size_t i = 0; i < frames; ++i) {
      left[i] += static_cast<float>(level_);
      right[i] += static_cast<float>(level_);
      send[i] += 0.25f * static_cast<float>(level_);
    }
  }
  void render_effects(const float* send, float*, float*, std::size_t frames) override {
    sends_.insert(sends_.end(), send, send + frames);
  }

 private:
  synth::VoiceEngine& engine_;
  std::vector<float>& sends_;
  int level_ = 0;
};

// The voices at the module's rate are resampled to the output's; the
// synthesizer takes messages in far enough ahead that a voice's note and
// the engine's still sound at their own output frames, and the file that
// renders behind by that much hears both where the log puts them.
TEST_F(SynthesizerTest, VoicesAtTheirOwnRateSoundAtTheirFramesOfTheOutput) {
  for (const int rate : {48000, 44100, 32000}) {
    for (const std::size_t block : {64u, 1000u}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, blocks of " << block);
      std::vector<float> sends;
      auto engine = std::make_unique<FakeEngine>();
      synth::Synthesizer voiced(
          std::move(engine), [&sends](synth::VoiceEngine& e) { return std::make_unique<VoicedTarget>(e, sends); },
          rate);
      const std::uint64_t ahead = voiced.lookahead_frames();
      if (rate == 32000) {
        EXPECT_EQ(ahead, 0u) << "nothing to resample";
      } else {
        EXPECT_GT(ahead, 0u);
        EXPECT_LT(ahead * 1000 / static_cast<std::uint64_t>(rate), 12u) << "ms ahead";
      }
      // A voice's note at 100 ms, the engine's at 200 ms, each queued just
      // in time, as a file renders: once the output has reached its frame
      // less the lookahead, and not before.
      const std::pair<std::uint64_t, Bytes> notes[] = {{100'000, note_on(2, 60)}, {200'000, note_on(1, 60)}};
      std::vector<float> left;
      std::vector<float> out(2 * block);
      const auto render_to = [&](std::uint64_t target) {
        while (voiced.frames_rendered() < target) {
          const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block, target - voiced.frames_rendered()));
          voiced.render(out.data(), n);
          for (std::size_t i = 0; i < n; ++i) left.push_back(out[2 * i]);
        }
      };
      for (const auto& [time_us, bytes] : notes) {
        render_to(time_us * static_cast<std::uint64_t>(rate) / 1'000'000 - ahead);
        voiced.queue(time_us, bytes);
      }
      render_to(static_cast<std::uint64_t>(rate) * 3 / 10);
      const auto frame_at = [&](double level) {
        return static_cast<std::int64_t>(std::find_if(left.begin(), left.end(), [&](float x) { return x >= level; }) - left.begin());
      };
      const std::int64_t voice = rate / 10, engine_note = rate / 5;
      EXPECT_LE(std::abs(frame_at(0.5) - voice), 2) << "the voice's step, through the resampler";
      EXPECT_EQ(frame_at(1.5), engine_note) << "the engine's, to the frame";
      EXPECT_NEAR(left[static_cast<std::size_t>(engine_note) - 100], 1.0f, 0.01f) << "the voice holds its level";
      ASSERT_GE(sends.size(), static_cast<std::size_t>(engine_note));
      EXPECT_NEAR(sends[static_cast<std::size_t>(engine_note) - 100], 0.25f, 0.01f) << "its send reaches the effects";
    }
  }
}
