#include "synth/mt32_model.h"

#include <algorithm>

#include "hardware/hardware.h"

namespace synth {
namespace {

// Engine channels: melodic part n plays on channel n, the rhythm part on
// General MIDI's drum channel, and the rest are spare for the rhythm
// part's melodic memory timbres.
constexpr int RHYTHM_CHANNEL = 9;
constexpr std::array<int, 7> SPARE_CHANNELS = {8, 10, 11, 12, 13, 14, 15};
constexpr int part_channel_of(int part) { return part == RHYTHM_PART ? RHYTHM_CHANNEL : part; }

constexpr int FULL = 127;
constexpr int MAX_BENDER_RANGE = 24;
// The keys a melodic part sounds; others are folded in by octaves.
constexpr int LOWEST_KEY = 12;
constexpr int HIGHEST_KEY = 108;

// The module's panpot (14 left .. 0 right) as a General MIDI pan (0 left).
constexpr int gm_pan(int panpot) { return ((14 - panpot) * FULL + 7) / 14; }
// A level of 0..100 as a General MIDI volume.
constexpr int gm_level(int level) { return (level * FULL + 50) / 100; }
constexpr int reverb_send(bool on) { return on ? FULL : 0; }

// How large each reverb mode sounds at its longest time.
constexpr float ROOM_SIZE[4] = {0.6f, 1.0f, 0.8f, 0.5f};  // room, hall, plate, tap delay

int fold(int key) {
  while (key < LOWEST_KEY) key += 12;
  while (key > HIGHEST_KEY) key -= 12;
  return key;
}

// The engine value a Fine holds for the byte memory has now, or `coarse`
// when the byte has changed since a controller set it.
int fine_value(int stored, int fine_stored, int fine, int coarse) {
  return stored == fine_stored ? fine : coarse;
}

}  // namespace

Mt32Model::Mt32Model(VoiceEngine& engine, Voices voices, int sample_rate, const PcmSource* pcm)
    : engine_(engine),
      partials_(voices == Voices::partials ? std::make_unique<PartialEngine>(MODULE_RATE, pcm) : nullptr),
      reverb_(voices == Voices::partials ? std::make_unique<Reverb>(sample_rate) : nullptr) {
  sync();
}

Mt32Model::~Mt32Model() = default;

int Mt32Model::voices_rate() const { return partials_ ? MODULE_RATE : 0; }

void Mt32Model::render_voices(float* left, float* right, float* send, std::size_t frames) {
  if (partials_) partials_->render(left, right, send, frames);
}

void Mt32Model::render_effects(const float* send, float* left, float* right, std::size_t frames) {
  if (reverb_) reverb_->process(send, send, left, right, frames);
}

NoteSettings Mt32Model::note_settings(int part, int key) const {
  const auto temp = memory_.patch_temp(part);
  NoteSettings settings;
  // The key shift, with a key outside the module's range folded in.
  settings.key_shift = part == RHYTHM_PART ? 0 : fold(key + temp[PATCH_KEY_SHIFT] - 24) - key;
  settings.fine_tune_cents = temp[PATCH_FINE_TUNE] - 50;
  settings.bender_range = temp[PATCH_BENDER_RANGE];
  settings.reverb = temp[PATCH_REVERB_SWITCH] != 0;
  return settings;
}

const ModuleMemory& Mt32Model::memory() const { return memory_; }

void Mt32Model::message(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  const std::uint8_t status = bytes[0];
  if (status == MIDI_SYSEX) {
    if (!memory_.message(bytes)) return;
    if (bytes.size() > 7 && std::equal(std::begin(MT32_RESET_ADDRESS), std::end(MT32_RESET_ADDRESS), bytes.begin() + 5)) {
      // Back to power-on: silence, and the engine set up afresh.
      engine_.all_sound_off();
      if (partials_) partials_->all_sound_off();
      if (reverb_) reverb_->clear();
      state_ = State{};
    }
    sync();
    return;
  }
  if (!(status & MIDI_STATUS_BIT) || status >= MIDI_SYSEX) return;
  const int channel = status & ~MIDI_KIND_MASK;
  for (int part = 0; part < PART_COUNT; ++part) {
    if (memory_.part_channel(part) == channel) channel_message(part, bytes);
  }
}

void Mt32Model::channel_message(int part, std::span<const std::uint8_t> bytes) {
  const int kind = bytes[0] & MIDI_KIND_MASK;
  const int data1 = bytes.size() > 1 ? bytes[1] : 0;
  const int data2 = bytes.size() > 2 ? bytes[2] : 0;
  switch (kind) {
    case MIDI_NOTE_ON:
      if (data2 == 0) {
        note_off(part, data1);
      } else if (part == RHYTHM_PART) {
        rhythm_note_on(data1, data2);
      } else {
        note_on(part, data1, data2);
      }
      break;
    case MIDI_NOTE_OFF:
      note_off(part, data1);
      break;
    case MIDI_CONTROL_CHANGE:
      control_change(part, data1, data2);
      break;
    case MIDI_PROGRAM_CHANGE:
      if (part != RHYTHM_PART) program_change(part, data1);
      break;
    case MIDI_PITCH_BEND:
      for_each_channel(part, [&](int channel) { engine_.pitch_bend(channel, data1 | (data2 << 7)); });
      if (partials_) {
        partials_->bend(part, static_cast<float>((data1 | (data2 << 7)) - MIDI_BEND_CENTRE) / MIDI_BEND_CENTRE);
      }
      break;
    default:  // aftertouch is not acted upon
      break;
  }
}

void Mt32Model::note_on(int part, int key, int velocity) {
  Part& p = state_.parts[static_cast<std::size_t>(part)];
  if (p.muted) return;
  const int channel = part_channel_of(part);
  const int shift = memory_.patch_temp(part)[PATCH_KEY_SHIFT] - 24;
  const int engine_key = p.voice.drum ? p.voice.number : fold(key + shift);
  Note& note = p.notes[static_cast<std::size_t>(key)];
  // Striking a key that still sounds ends its earlier note first.
  if (note.channel >= 0) engine_.note_off(note.channel, note.key);
  if (p.partials) {
    partials_->note_on(part, key, velocity, memory_.timbre_temp(part), note_settings(part, key));
    note = {-1, key, p.no_sustain, true};
    return;
  }
  engine_.note_on(channel, engine_key, velocity);
  note = {channel, engine_key, p.no_sustain};
}

// Each key plays what the rhythm setup gives it, at the key's own level,
// pan and reverb. Rhythm timbres and drum-like memory timbres sound on the
// drum channel; melodic memory timbres on a spare channel, at the key
// played.
void Mt32Model::rhythm_note_on(int key, int velocity) {
  const auto entry = memory_.rhythm_key(key);
  if (!entry) return;
  const int timbre = (*entry)[RHYTHM_TIMBRE];
  int channel = RHYTHM_CHANNEL;
  int engine_key = key;
  bool no_sustain = true;  // the rhythm timbres' sounds end by themselves
  if (timbre >= RHYTHM_TIMBRE_FIRST + RHYTHM_TIMBRE_COUNT) return;
  if (timbre >= RHYTHM_TIMBRE_FIRST) {
    engine_key = rhythm_drum_key(timbre - RHYTHM_TIMBRE_FIRST);
  } else {
    const auto record = memory_.memory_timbre(timbre);
    if ((record[TIMBRE_PARTIAL_MUTE] & 0x0F) == 0) return;
    if (partials_) {
      // The key's own level and pan, the timbre at the key played.
      NoteSettings settings = note_settings(RHYTHM_PART, key);
      settings.key_panpot = (*entry)[RHYTHM_PANPOT];
      settings.key_level = (*entry)[RHYTHM_OUTPUT_LEVEL];
      settings.reverb = (*entry)[RHYTHM_REVERB_SWITCH] != 0;
      Note& note = state_.parts[RHYTHM_PART].notes[static_cast<std::size_t>(key)];
      if (note.channel >= 0 && !note.no_sustain) engine_.note_off(note.channel, note.key);
      partials_->note_on(RHYTHM_PART, key, velocity, record, settings);
      note = {-1, key, record[TIMBRE_ENVELOPE_MODE] == 1, true};
      return;
    }
    const GmVoice voice = timbre_voice(record);
    no_sustain = record[TIMBRE_ENVELOPE_MODE] == 1 && voice_ends_by_itself(voice);
    if (voice.drum) {
      engine_key = voice.number;
    } else {
      channel = spare_channel(timbre, voice);
    }
  }
  send_cc(channel, CC_PAN, gm_pan((*entry)[RHYTHM_PANPOT]));
  send_cc(channel, CC_REVERB_SEND, reverb_send((*entry)[RHYTHM_REVERB_SWITCH]));
  Note& note = state_.parts[RHYTHM_PART].notes[static_cast<std::size_t>(key)];
  if (note.channel >= 0 && !note.no_sustain) engine_.note_off(note.channel, note.key);
  engine_.note_on(channel, engine_key, std::max(1, velocity * (*entry)[RHYTHM_OUTPUT_LEVEL] / 100));
  note = {channel, engine_key, no_sustain};
}

void Mt32Model::note_off(int part, int key) {
  Note& note = state_.parts[static_cast<std::size_t>(part)].notes[static_cast<std::size_t>(key)];
  if (note.partials) {
    // The partial engine knows which of its notes ignore note-off.
    partials_->note_off(part, key);
    note = {};
    return;
  }
  // A no-sustain note runs its envelope out; it stays known so that a new
  // strike or a program change can still end it.
  if (note.channel < 0 || note.no_sustain) return;
  engine_.note_off(note.channel, note.key);
  note = {};
}

void Mt32Model::release_notes(int part, bool all) {
  if (partials_) partials_->release_part(part, all);
  for (Note& note : state_.parts[static_cast<std::size_t>(part)].notes) {
    if (note.partials) {
      note = {};
      continue;
    }
    if (note.channel < 0 || (note.no_sustain && !all)) continue;
    engine_.note_off(note.channel, note.key);
    note = {};
  }
}

void Mt32Model::program_change(int part, int program) {
  // The notes of the old timbre end, those that would run on too: the
  // engine's new program may not end them by itself.
  release_notes(part, true);
  memory_.program_change(part, program);
  sync_part(part);
}

void Mt32Model::control_change(int part, int controller, int value) {
  Part& p = state_.parts[static_cast<std::size_t>(part)];
  switch (controller) {
    case CC_MODULATION:
    case CC_HOLD:
      for_each_channel(part, [&](int c) { send_cc(c, controller, value); });
      if (partials_ && controller == CC_MODULATION) partials_->modulation(part, value);
      if (partials_ && controller == CC_HOLD) partials_->hold(part, value >= 64);
      break;
    case CC_VOLUME: {
      const auto level = static_cast<std::uint8_t>(value * 100 / FULL);
      memory_.set_patch_temp(part, PATCH_TEMP_OUTPUT_LEVEL, level);
      p.level = {level, value};
      sync_part(part);
      break;
    }
    case CC_PAN: {
      if (part == RHYTHM_PART) break;  // its keys keep their own pans
      const auto panpot = static_cast<std::uint8_t>(value / 9);
      memory_.set_patch_temp(part, PATCH_TEMP_PANPOT, panpot);
      p.pan = {panpot, FULL - value};  // the module's pan runs from right to left
      sync_part(part);
      break;
    }
    case CC_EXPRESSION:
      p.expression = value;
      for_each_channel(part, [&](int c) { send_cc(c, CC_EXPRESSION, value); });
      sync_part(part);
      break;
    case CC_RPN_MSB:
      p.rpn_msb = value;
      break;
    case CC_RPN_LSB:
      p.rpn_lsb = value;
      break;
    case CC_DATA_ENTRY:
      if (p.rpn_msb == 0 && p.rpn_lsb == 0) {
        memory_.set_patch_temp(part, PATCH_BENDER_RANGE, static_cast<std::uint8_t>(std::min(value, MAX_BENDER_RANGE)));
        sync_part(part);
      }
      break;
    case CC_RESET_ALL_CONTROLLERS:
      // Volume, pan and bender range stay.
      p.expression = FULL;
      for_each_channel(part, [&](int c) {
        send_cc(c, CC_MODULATION, 0);
        send_cc(c, CC_EXPRESSION, FULL);
        send_cc(c, CC_HOLD, 0);
        engine_.pitch_bend(c, MIDI_BEND_CENTRE);
      });
      if (partials_) {
        partials_->modulation(part, 0);
        partials_->hold(part, false);
        partials_->bend(part, 0.0f);
      }
      sync_part(part);
      break;
    case CC_ALL_NOTES_OFF:
      release_notes(part, false);
      break;
    default:
      if (controller >= CC_OMNI_OFF && controller <= CC_POLY_ON) {
        for_each_channel(part, [&](int c) { send_cc(c, CC_HOLD, 0); });
        release_notes(part, false);
      }
      break;
  }
}

template <typename F>
void Mt32Model::for_each_channel(int part, F&& f) {
  f(part_channel_of(part));
  if (part != RHYTHM_PART) return;
  for (std::size_t i = 0; i < SPARE_CHANNELS.size(); ++i) {
    if (state_.spare_timbre[i] >= 0) f(SPARE_CHANNELS[i]);
  }
}

// The spare channel that plays memory timbre `timbre` on the rhythm part,
// set to `voice`: the one it has, or the next in turn, whose notes end
// first.
int Mt32Model::spare_channel(int timbre, GmVoice voice) {
  for (std::size_t i = 0; i < SPARE_CHANNELS.size(); ++i) {
    if (state_.spare_timbre[i] != timbre) continue;
    send_voice(SPARE_CHANNELS[i], voice);  // the timbre may have been uploaded anew
    return SPARE_CHANNELS[i];
  }
  const std::size_t i = state_.next_spare;
  state_.next_spare = (i + 1) % SPARE_CHANNELS.size();
  const int channel = SPARE_CHANNELS[i];
  for (Note& note : state_.parts[RHYTHM_PART].notes) {
    if (note.channel != channel) continue;
    engine_.note_off(note.channel, note.key);
    note = {};
  }
  state_.spare_timbre[i] = timbre;
  send_voice(channel, voice);
  const Part& rhythm = state_.parts[RHYTHM_PART];
  const int level = memory_.patch_temp(RHYTHM_PART)[PATCH_TEMP_OUTPUT_LEVEL];
  send_cc(channel, CC_VOLUME, fine_value(level, rhythm.level.stored, rhythm.level.value, gm_level(level)));
  send_cc(channel, CC_EXPRESSION, rhythm.expression);
  return channel;
}

void Mt32Model::sync() {
  const auto system = memory_.system();
  const float gain = static_cast<float>(system[SYSTEM_MASTER_VOLUME]) / 100.0f;
  if (gain != state_.master_gain) engine_.master_gain(state_.master_gain = gain);
  const float room = ROOM_SIZE[system[SYSTEM_REVERB_MODE]] * static_cast<float>(system[SYSTEM_REVERB_TIME] + 1) / 8.0f;
  // With voices of its own, the model's reverb serves the whole mix and
  // the engine's is off.
  const float level = reverb_ ? 0.0f : static_cast<float>(system[SYSTEM_REVERB_LEVEL]) / 7.0f;
  if (reverb_) reverb_->set(system[SYSTEM_REVERB_MODE], system[SYSTEM_REVERB_TIME], system[SYSTEM_REVERB_LEVEL]);
  if (room != state_.reverb_room || level != state_.reverb_level) {
    engine_.reverb(state_.reverb_room = room, state_.reverb_level = level);
  }
  if (partials_) partials_->set_system(system);
  for (int part = 0; part < PART_COUNT; ++part) sync_part(part);
}

void Mt32Model::sync_part(int part) {
  Part& p = state_.parts[static_cast<std::size_t>(part)];
  const auto temp = memory_.patch_temp(part);
  const int channel = part_channel_of(part);
  const int level = temp[PATCH_TEMP_OUTPUT_LEVEL];
  if (partials_) partials_->set_part(part, level, p.expression, temp[PATCH_TEMP_PANPOT]);
  if (part == RHYTHM_PART) {
    send_voice(channel, {true, 0});
    for_each_channel(part, [&](int c) {
      send_cc(c, CC_VOLUME, fine_value(level, p.level.stored, p.level.value, gm_level(level)));
    });
    send_cc(channel, CC_EXPRESSION, p.expression);
    return;
  }
  const auto record = memory_.timbre_temp(part);
  const int group = temp[PATCH_TIMBRE_GROUP];
  if (group == GROUP_MEMORY) {
    p.voice = timbre_voice(record);
    // Ignoring note-offs is left to voices that end by themselves; any
    // other would sound on for ever.
    p.no_sustain = record[TIMBRE_ENVELOPE_MODE] == 1 && voice_ends_by_itself(p.voice);
    p.muted = (record[TIMBRE_PARTIAL_MUTE] & 0x0F) == 0;
    p.partials = partials_ != nullptr;
    if (p.partials) p.no_sustain = record[TIMBRE_ENVELOPE_MODE] == 1;
  } else if (group == GROUP_RHYTHM) {
    // A rhythm timbre on a melodic part: its drum, one-shot.
    const int number = std::min<int>(temp[PATCH_TIMBRE_NUMBER], RHYTHM_TIMBRE_COUNT - 1);
    p.voice = {true, rhythm_drum_key(number)};
    p.no_sustain = true;
    p.muted = false;
    p.partials = false;
  } else {
    p.voice = preset_voice(group * 64 + temp[PATCH_TIMBRE_NUMBER]);
    p.no_sustain = false;
    p.muted = false;
    p.partials = false;
  }
  send_voice(channel, p.voice);
  send_bend_range(channel, temp[PATCH_BENDER_RANGE]);
  send_fine_tune(channel, temp[PATCH_FINE_TUNE] - 50);
  send_cc(channel, CC_VOLUME, fine_value(level, p.level.stored, p.level.value, gm_level(level)));
  const int panpot = temp[PATCH_TEMP_PANPOT];
  send_cc(channel, CC_PAN, fine_value(panpot, p.pan.stored, p.pan.value, gm_pan(panpot)));
  send_cc(channel, CC_EXPRESSION, p.expression);
  send_cc(channel, CC_REVERB_SEND, reverb_send(temp[PATCH_REVERB_SWITCH]));
}

void Mt32Model::send_cc(int channel, int controller, int value) {
  int& sent = state_.channels[static_cast<std::size_t>(channel)].controllers[static_cast<std::size_t>(controller)];
  if (sent == value) return;
  sent = value;
  engine_.control_change(channel, controller, value);
}

// A drum voice makes the channel a drum channel with the standard kit; the
// note then picks the drum.
void Mt32Model::send_voice(int channel, GmVoice voice) {
  Channel& c = state_.channels[static_cast<std::size_t>(channel)];
  const int drums = voice.drum ? 1 : 0;
  if (c.drums != drums) engine_.set_drums(channel, (c.drums = drums) != 0);
  const int bank = voice.drum ? DRUM_BANK : 0;
  const int program = voice.drum ? 0 : voice.number;
  if (c.bank == bank && c.program == program) return;
  c.bank = bank;
  c.program = program;
  engine_.program_change(channel, bank, program);
}

void Mt32Model::send_bend_range(int channel, int semitones) {
  int& sent = state_.channels[static_cast<std::size_t>(channel)].bend_range;
  if (sent != semitones) engine_.pitch_bend_range(channel, sent = semitones);
}

void Mt32Model::send_fine_tune(int channel, int cents) {
  int& sent = state_.channels[static_cast<std::size_t>(channel)].fine_tune;
  if (sent != cents) engine_.fine_tune(channel, sent = cents);
}

}  // namespace synth
