#include "synth/gm_translator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>

#include "hardware/hardware.h"
#include "synth/mt32_model.h"
#include "synth/voice_engine.h"

namespace synth {
namespace {

// General MIDI's drum channel, channel 10 counted from 1.
constexpr int GM_DRUM_CHANNEL = 9;
constexpr int NONE = -1;
constexpr int CENTS_PER_SEMITONE = 100;
constexpr int NULL_RPN = 127;
constexpr std::uint8_t RPN_BENDER_RANGE = 0;
constexpr std::uint8_t RPN_FINE_TUNE = 1;

std::uint8_t status(std::uint8_t kind, int channel) { return static_cast<std::uint8_t>(kind | channel); }
std::uint8_t data(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 127)); }

}  // namespace

// The engine the model plays on: each call becomes the messages that ask a
// General MIDI player for what FluidSynth is asked for.
class GmTranslator::Writer final : public VoiceEngine {
 public:
  explicit Writer(Output output) : output_(std::move(output)) {
    for (Channel& c : channels_) c.written_cc.fill(NONE);
    channels_[GM_DRUM_CHANNEL].drums = true;
    for (auto& keys : target_) keys.fill(NONE);
    for (auto& keys : owner_) keys.fill(NONE);
  }

  void note_on(int channel, int key, int velocity) override {
    const int to = file_channel(channel);
    const auto k = static_cast<std::size_t>(key);
    // A player would let the earlier note go at the new strike; the file
    // says so, so that every note-on has its note-off.
    if (const int earlier = owner_[static_cast<std::size_t>(to)][k]; earlier != NONE) {
      send({status(MIDI_NOTE_OFF, to), data(key), MIDI_RELEASE_VELOCITY});
      target_[static_cast<std::size_t>(earlier)][k] = NONE;
    }
    send_voice(to);
    send({status(MIDI_NOTE_ON, to), data(key), data(velocity)});
    owner_[static_cast<std::size_t>(to)][k] = channel;
    target_[static_cast<std::size_t>(channel)][k] = to;
  }

  void note_off(int channel, int key) override {
    const auto k = static_cast<std::size_t>(key);
    int& to = target_[static_cast<std::size_t>(channel)][k];
    if (to == NONE) return;
    int& owner = owner_[static_cast<std::size_t>(to)][k];
    if (owner == channel) {
      send({status(MIDI_NOTE_OFF, to), data(key), MIDI_RELEASE_VELOCITY});
      owner = NONE;
    }
    to = NONE;
  }

  void control_change(int channel, int controller, int value) override {
    Channel& c = channels_[static_cast<std::size_t>(channel)];
    if (controller == CC_VOLUME) {
      c.volume = value;
      send_scaled(channel);
    } else if (controller == CC_REVERB_SEND) {
      c.reverb_send = value;
      send_scaled(channel);
    } else {
      send_cc(channel, controller, value);
    }
  }

  void program_change(int channel, int bank, int program) override {
    channels_[static_cast<std::size_t>(channel)].wanted = {bank, program};
  }

  void pitch_bend(int channel, int value) override {
    const int v = std::clamp(value, 0, MIDI_BEND_MAX);
    send({status(MIDI_PITCH_BEND, channel), data(v & 0x7F), data(v >> 7)});
  }

  void pitch_bend_range(int channel, int semitones) override {
    send_rpn(channel, RPN_BENDER_RANGE, semitones, 0);
  }

  // The fine tune RPN: 8192 is in tune, 0 and 16383 a semitone down and up.
  void fine_tune(int channel, int cents) override {
    const int v = std::clamp(MIDI_BEND_CENTRE + cents * MIDI_BEND_CENTRE / CENTS_PER_SEMITONE, 0, MIDI_BEND_MAX);
    send_rpn(channel, RPN_FINE_TUNE, v >> 7, v & 0x7F);
  }

  void set_drums(int channel, bool drums) override { channels_[static_cast<std::size_t>(channel)].drums = drums; }

  void master_gain(float gain) override {
    gain_ = std::clamp(gain, 0.0f, 1.0f);
    for (int channel = 0; channel < ENGINE_CHANNELS; ++channel) send_scaled(channel);
  }

  // A General MIDI file has no say in the room; the level scales each
  // channel's send, as the engine's wet level scales what they send.
  void reverb(float /*room*/, float level) override {
    reverb_level_ = std::clamp(level, 0.0f, 1.0f);
    for (int channel = 0; channel < ENGINE_CHANNELS; ++channel) send_scaled(channel);
  }

  void all_sound_off() override {
    for (int to = 0; to < ENGINE_CHANNELS; ++to) {
      for (int key = 0; key < 128; ++key) {
        int& owner = owner_[static_cast<std::size_t>(to)][static_cast<std::size_t>(key)];
        if (owner == NONE) continue;
        send({status(MIDI_NOTE_OFF, to), data(key), MIDI_RELEASE_VELOCITY});
        owner = NONE;
      }
    }
    for (auto& keys : target_) keys.fill(NONE);
    for (int channel = 0; channel < ENGINE_CHANNELS; ++channel) {
      send({status(MIDI_CONTROL_CHANGE, channel), CC_ALL_SOUND_OFF, 0});
    }
  }

  // Only a renderer that plays one piece after another resets; a file
  // cannot take back what it holds, so here a reset stops every sound.
  void reset() override { all_sound_off(); }
  void render(float*, float*, std::size_t) override {}

 private:
  struct Voice {
    int bank = NONE, program = NONE;
    bool operator==(const Voice&) const = default;
  };
  struct Channel {
    bool drums = false;
    Voice wanted;   // what the engine was last asked for
    Voice written;  // what the file last selected
    int volume = NONE;       // the engine's volume, before the master volume
    int reverb_send = NONE;  // the engine's send, before the reverb level
    std::array<int, 128> written_cc{};
  };

  // Drum sounds play on the drum channel, whichever part plays them.
  int file_channel(int channel) const {
    return channel == GM_DRUM_CHANNEL || channels_[static_cast<std::size_t>(channel)].drums ? GM_DRUM_CHANNEL
                                                                                             : channel;
  }

  void send(std::initializer_list<std::uint8_t> message) {
    output_(std::span<const std::uint8_t>(message.begin(), message.size()));
  }

  void send_cc(int channel, int controller, int value) {
    channels_[static_cast<std::size_t>(channel)].written_cc[static_cast<std::size_t>(controller)] = value;
    send({status(MIDI_CONTROL_CHANGE, channel), data(controller), data(value)});
  }

  // The volume and reverb send as a player hears them: a General MIDI
  // volume sounds about 40·log10(value/127) dB, so the value times the
  // square root of the master gain is as much quieter as the engine's gain
  // makes the channel.
  void send_scaled(int channel) {
    const Channel& c = channels_[static_cast<std::size_t>(channel)];
    const auto scaled = [&](std::uint8_t controller, int value, float by) {
      if (value == NONE) return;
      const int v = static_cast<int>(std::lround(static_cast<float>(value) * by));
      if (c.written_cc[controller] != v) send_cc(channel, controller, v);
    };
    scaled(CC_VOLUME, c.volume, std::sqrt(gain_));
    scaled(CC_REVERB_SEND, c.reverb_send, reverb_level_);
  }

  void send_rpn(int channel, std::uint8_t parameter, int msb, int lsb) {
    send({status(MIDI_CONTROL_CHANGE, channel), CC_RPN_MSB, 0});
    send({status(MIDI_CONTROL_CHANGE, channel), CC_RPN_LSB, parameter});
    send({status(MIDI_CONTROL_CHANGE, channel), CC_DATA_ENTRY, data(msb)});
    send({status(MIDI_CONTROL_CHANGE, channel), CC_DATA_ENTRY_LSB, data(lsb)});
    send({status(MIDI_CONTROL_CHANGE, channel), CC_RPN_MSB, NULL_RPN});
    send({status(MIDI_CONTROL_CHANGE, channel), CC_RPN_LSB, NULL_RPN});
  }

  // Before a note on `to`: the bank and program its channel was last
  // asked for, when the file does not have them yet. The drum channel
  // takes a kit by its program alone.
  void send_voice(int to) {
    Channel& c = channels_[static_cast<std::size_t>(to)];
    if (c.wanted.program == NONE || c.wanted == c.written) return;
    c.written = c.wanted;
    if (to != GM_DRUM_CHANNEL) {
      send({status(MIDI_CONTROL_CHANGE, to), CC_BANK_SELECT, data(c.wanted.bank)});
      send({status(MIDI_CONTROL_CHANGE, to), CC_BANK_SELECT_LSB, 0});
    }
    send({status(MIDI_PROGRAM_CHANGE, to), data(c.wanted.program)});
  }

  Output output_;
  std::array<Channel, ENGINE_CHANNELS> channels_{};
  // Where each engine channel's key sounds in the file, and which engine
  // channel each file channel's key sounds for.
  std::array<std::array<int, 128>, ENGINE_CHANNELS> target_{};
  std::array<std::array<int, 128>, ENGINE_CHANNELS> owner_{};
  float gain_ = 1.0f;
  float reverb_level_ = 1.0f;
};

GmTranslator::GmTranslator(Output output)
    : writer_(std::make_unique<Writer>(std::move(output))), model_(std::make_unique<Mt32Model>(*writer_)) {}

GmTranslator::~GmTranslator() = default;

void GmTranslator::message(std::span<const std::uint8_t> bytes) { model_->message(bytes); }

}  // namespace synth
