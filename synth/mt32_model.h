#pragma once
// The MT-32 as a General MIDI engine can imitate it: takes the messages the
// module is sent, keeps its memory, and plays them on a VoiceEngine the way
// the module would sound them (routing by the system area's channel map,
// each melodic part's patch and timbre chosen by the General MIDI program
// nearest to it, key shift, fine tune, bender range, the MT-32's pan
// direction, levels, the rhythm part through the rhythm setup, reverb).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "synth/gm_map.h"

#include "synth/message_target.h"
#include "synth/module_memory.h"
#include "synth/partial_engine.h"
#include "synth/reverb.h"
#include "synth/voice_engine.h"

namespace synth {

// How the memory timbres sound: from their own partials, as the module
// sounds them, or as the General MIDI sound nearest to each.
enum class Voices { partials, gm };

// The module's own rate, at which the partial engine renders.
inline constexpr int MODULE_RATE = 32'000;

class Mt32Model final : public MessageTarget {
 public:
  // Plays on `engine`, which must outlive the model; sets it up as the
  // module is at power-on. With Voices::partials the memory timbres sound
  // on a partial engine of the model's own at MODULE_RATE, rendered by
  // render_voices(), its PCM partials playing the waves of `pcm` (which
  // must outlive the model); the presets stay on `engine`, whose own
  // reverb is then off: the model's, at `sample_rate` (the engine's rate),
  // serves the whole mix in render_effects().
  explicit Mt32Model(VoiceEngine& engine, Voices voices = Voices::gm, int sample_rate = 0,
                     const PcmSource* pcm = nullptr);
  ~Mt32Model() override;
  // One whole message, at the moment it is to sound.
  void message(std::span<const std::uint8_t> bytes) override;
  // MODULE_RATE with partial voices, else 0 (none).
  int voices_rate() const override;
  // The partial engine's sound and its reverb send.
  void render_voices(float* left, float* right, float* send, std::size_t frames) override;
  // The system area's reverb on the send, with partial voices.
  void render_effects(const float* send, float* left, float* right, std::size_t frames) override;
  const ModuleMemory& memory() const;

 private:
  // A note the model started, under the key it was played with: where it
  // sounds, so that its note-off reaches it after key shift, folding or a
  // drum key.
  struct Note {
    int channel = -1;  // -1: none
    int key = 0;
    bool no_sustain = false;  // its timbre ignores note-off
    bool partials = false;    // it sounds on the partial engine, not on a channel
  };
  // An engine value the part holds from a controller, finer than the byte
  // the module keeps for it: kept while that byte stays as the controller
  // set it.
  struct Fine {
    int stored = -1;  // the module's byte, or -1 for none
    int value = 0;    // what the engine was sent
  };
  struct Part {
    std::array<Note, 128> notes{};
    GmVoice voice;
    bool partials = false;    // its memory timbre sounds on the partial engine
    bool no_sustain = false;  // the timbre's envelope mode is "no sustain"
    bool muted = false;       // every partial of the timbre is off
    Fine level;
    Fine pan;
    int expression = 127;
    int rpn_msb = 127, rpn_lsb = 127;  // 127: none selected
  };
  // What the engine was last sent, channel by channel, so that only changes
  // reach it.
  struct Channel {
    std::array<int, 128> controllers;
    int bank = -1, program = -1;
    int drums = -1;  // -1 unknown, 0 melodic, 1 drums
    int bend_range = -1;
    int fine_tune = 1000;
    Channel() { controllers.fill(-1); }
  };
  struct State {
    std::array<Part, PART_COUNT> parts{};
    std::array<Channel, ENGINE_CHANNELS> channels{};
    std::array<int, 7> spare_timbre = {-1, -1, -1, -1, -1, -1, -1};  // memory timbre on each spare channel
    std::size_t next_spare = 0;
    float master_gain = -1.0f;
    float reverb_room = -1.0f, reverb_level = -1.0f;
  };

  // Brings the engine to what memory now holds, sending only changes.
  void sync();
  void sync_part(int part);
  void channel_message(int part, std::span<const std::uint8_t> bytes);
  void note_on(int part, int key, int velocity);
  void rhythm_note_on(int key, int velocity);
  void note_off(int part, int key);
  void control_change(int part, int controller, int value);
  void program_change(int part, int program);
  // Releases the part's notes; those of no-sustain timbres too when `all`.
  void release_notes(int part, bool all);
  // The engine channels the part sounds on: its own, and for the rhythm
  // part the spare channels its melodic memory timbres took.
  template <typename F> void for_each_channel(int part, F&& f);
  int spare_channel(int timbre, GmVoice voice);

  void send_cc(int channel, int controller, int value);
  void send_voice(int channel, GmVoice voice);
  void send_bend_range(int channel, int semitones);
  void send_fine_tune(int channel, int cents);

  // The patch's settings for a note on the partial engine.
  NoteSettings note_settings(int part, int key) const;

  VoiceEngine& engine_;
  std::unique_ptr<PartialEngine> partials_;
  std::unique_ptr<Reverb> reverb_;
  ModuleMemory memory_;
  State state_;
};

}  // namespace synth
