#include "synth/fluid_engine.h"

#include <fluidsynth.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace synth {
namespace {

// FluidSynth writes its messages to the terminal unless told otherwise; the
// host owns the terminal, and a failed load is reported by our exception.
void drop_fluid_message(int, const char*, void*) {}

void silence_fluid_logging() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) {
      fluid_set_log_function(level, drop_fluid_message, nullptr);
    }
  });
}

std::uint32_t little_endian(const unsigned char* bytes) {
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

// Whether the file holds a whole SoundFont's outline: a RIFF form of kind
// sfbk no longer than the file, made of the INFO, sdta and pdta lists.
// FluidSynth's own loader refuses a file cut short too, but then hands it
// to another loader that complains on the terminal.
bool whole_riff(std::FILE* file) {
  unsigned char header[12];
  if (std::fseek(file, 0, SEEK_END) != 0) return false;
  const long file_bytes = std::ftell(file);
  std::rewind(file);
  if (std::fread(header, 1, sizeof header, file) != sizeof header) return false;
  const long form_end = 8 + static_cast<long>(little_endian(header + 4));
  if (form_end > file_bytes) return false;
  int lists = 0;
  for (long at = sizeof header; at + 12 <= form_end; ++lists) {
    unsigned char chunk[12];
    if (std::fseek(file, at, SEEK_SET) != 0 || std::fread(chunk, 1, sizeof chunk, file) != sizeof chunk) return false;
    const char* expected[] = {"INFO", "sdta", "pdta"};
    if (lists >= 3 || std::memcmp(chunk, "LIST", 4) != 0 || std::memcmp(chunk + 8, expected[lists], 4) != 0) {
      return false;
    }
    at += 8 + static_cast<long>(little_endian(chunk + 4));
    if (at > form_end) return false;
  }
  return lists == 3;
}

// The one line for the user when `soundfont` cannot be loaded.
std::string cannot_load(const std::string& soundfont, const std::string& why) {
  return "cannot load the SoundFont " + soundfont + ": " + why;
}

// Why the file cannot serve as a SoundFont, in the user's words, or empty
// when it looks like one.
std::string soundfont_problem(const std::string& soundfont) {
  std::FILE* file = std::fopen(soundfont.c_str(), "rb");
  if (file == nullptr) return std::strerror(errno);
  char first[4];
  std::string problem;
  errno = 0;
  if (std::fread(first, 1, sizeof first, file) != sizeof first) {
    problem = std::ferror(file) != 0 && errno != 0 ? std::strerror(errno) : "the file is too short";
  } else if (fluid_is_soundfont(soundfont.c_str()) == 0) {
    problem = "not a SoundFont file";
  } else if (!whole_riff(file)) {
    problem = "the file is damaged";
  }
  std::fclose(file);
  return problem;
}

// The widest block handed to FluidSynth at once (its length is an int).
constexpr std::size_t MAX_FLUID_FRAMES = 1 << 16;
// The block render_dry() renders each channel's pair in at a time.
constexpr std::size_t DRY_FRAMES = 256;
constexpr float CC_FULL = 127.0f;
constexpr int CC_REVERB_SEND = 91;
constexpr int CC_RESET_ALL = 121;
constexpr int STANDARD_KIT = 0;
constexpr int PIANO = 0;

// The settings of a synth as this engine makes them.
fluid_settings_t* make_settings(int sample_rate) {
  fluid_settings_t* s = new_fluid_settings();
  if (s == nullptr) throw std::runtime_error("cannot start the synthesizer");
  fluid_settings_setnum(s, "synth.sample-rate", sample_rate);
  fluid_settings_setint(s, "synth.polyphony", FLUID_POLYPHONY);
  fluid_settings_setint(s, "synth.midi-channels", ENGINE_CHANNELS);
  // Each channel's voices in an output pair of their own, so that
  // render_dry() can send each channel to a reverb outside by its own CC 91;
  // render() mixes the pairs back into one.
  fluid_settings_setint(s, "synth.audio-channels", ENGINE_CHANNELS);
  fluid_settings_setint(s, "synth.audio-groups", ENGINE_CHANNELS);
  // Every call comes from the rendering thread, so FluidSynth's own lock
  // would only cost time; one core renders, as the caller's thread does.
  fluid_settings_setint(s, "synth.threadsafe-api", 0);
  fluid_settings_setint(s, "synth.cpu-cores", 1);
  fluid_settings_setint(s, "synth.reverb.active", 1);
  // The model never asks for chorus.
  fluid_settings_setint(s, "synth.chorus.active", 0);
  // Locking the samples in memory needs a limit a desktop user rarely has.
  fluid_settings_setint(s, "synth.lock-memory", 0);
  fluid_settings_setnum(s, "synth.gain", FLUID_FULL_GAIN);
  return s;
}

}  // namespace

std::string soundfont_error(const std::string& soundfont) {
  silence_fluid_logging();
  const std::string problem = soundfont_problem(soundfont);
  return problem.empty() ? problem : cannot_load(soundfont, problem);
}

// The synth that loaded the SoundFont keeps it whenever no other synth
// plays it: reset() makes a new synth and moves the loaded SoundFont over
// to it, so that it is loaded once however many pieces the engine renders.
struct FluidEngine::Fluid {
  fluid_settings_t* settings = nullptr;  // the loader's
  fluid_synth_t* loader = nullptr;
  fluid_settings_t* fresh_settings = nullptr;  // those of the synths reset() makes
  fluid_synth_t* synth = nullptr;              // the one that plays: the loader until the first reset
  fluid_sfont_t* sfont = nullptr;
  int soundfont_id = -1;
  // render_dry()'s channel pairs: left and right of channel c at 2c, 2c + 1.
  std::vector<float> dry = std::vector<float>(2 * ENGINE_CHANNELS * DRY_FRAMES);
  // Each channel's share of its mono sum in the send, read from the synth
  // again after a change of the send, a reset of the controllers or of
  // the engine.
  std::array<float, ENGINE_CHANNELS> sends{};
  bool sends_changed = true;

  // Lets the playing synth go, the SoundFont back with the loader.
  void drop_fresh_synth() {
    if (synth == nullptr || synth == loader) return;
    fluid_synth_remove_sfont(synth, sfont);
    delete_fluid_synth(synth);
    synth = loader;
    soundfont_id = fluid_synth_add_sfont(loader, sfont);
  }

  ~Fluid() {
    drop_fresh_synth();
    if (loader != nullptr) delete_fluid_synth(loader);
    if (settings != nullptr) delete_fluid_settings(settings);
    if (fresh_settings != nullptr) delete_fluid_settings(fresh_settings);
  }
};

FluidEngine::FluidEngine(const std::string& soundfont, int sample_rate) : fluid_(std::make_unique<Fluid>()) {
  silence_fluid_logging();
  fluid_->settings = make_settings(sample_rate);
  // FluidSynth converts a SoundFont's samples in an OpenMP loop, whose
  // threads then spin on every core for a while, waiting for work that
  // never comes: they would cost more processor time than the rendering.
  // One thread loads the samples well enough.
  omp_set_num_threads(1);
  fluid_->loader = new_fluid_synth(fluid_->settings);
  if (fluid_->loader == nullptr) throw std::runtime_error("cannot start the synthesizer");
  fluid_->synth = fluid_->loader;
  fluid_->soundfont_id = fluid_synth_sfload(fluid_->synth, soundfont.c_str(), 1);
  if (fluid_->soundfont_id == FLUID_FAILED) {
    throw std::runtime_error(cannot_load(soundfont, "the file is damaged"));
  }
  fluid_->sfont = fluid_synth_get_sfont_by_id(fluid_->synth, fluid_->soundfont_id);
  // Linear interpolation renders a fifth faster than FluidSynth's default
  // fourth-order one, and General MIDI samples are seldom shifted far
  // enough for the difference to be heard.
  fluid_synth_set_interp_method(fluid_->synth, -1, FLUID_INTERP_LINEAR);
  fluid_->fresh_settings = make_settings(sample_rate);
}

void FluidEngine::reset() {
  // A synth made afresh, as the constructor makes one, with the SoundFont
  // already loaded: FluidSynth's own system reset leaves channel settings
  // and effect parameters behind.
  fluid_->drop_fresh_synth();
  fluid_synth_t* synth = new_fluid_synth(fluid_->fresh_settings);
  if (synth == nullptr) throw std::runtime_error("cannot start the synthesizer");
  fluid_synth_remove_sfont(fluid_->loader, fluid_->sfont);
  fluid_->synth = synth;
  fluid_->soundfont_id = fluid_synth_add_sfont(synth, fluid_->sfont);
  fluid_synth_program_reset(synth);
  fluid_synth_set_interp_method(synth, -1, FLUID_INTERP_LINEAR);
  fluid_->sends_changed = true;
}

FluidEngine::~FluidEngine() = default;

void FluidEngine::note_on(int channel, int key, int velocity) {
  fluid_synth_noteon(fluid_->synth, channel, key, velocity);
}

void FluidEngine::note_off(int channel, int key) { fluid_synth_noteoff(fluid_->synth, channel, key); }

void FluidEngine::control_change(int channel, int controller, int value) {
  fluid_synth_cc(fluid_->synth, channel, controller, value);
  // The send, or a reset of the controllers, which may reset it.
  if (controller == CC_REVERB_SEND || controller == CC_RESET_ALL) fluid_->sends_changed = true;
}

void FluidEngine::program_change(int channel, int bank, int program) {
  fluid_synth_t* synth = fluid_->synth;
  const int id = fluid_->soundfont_id;
  if (fluid_synth_program_select(synth, channel, id, bank, program) == FLUID_OK) return;
  if (bank == DRUM_BANK) {
    fluid_synth_program_select(synth, channel, id, DRUM_BANK, STANDARD_KIT);
  } else {
    fluid_synth_program_select(synth, channel, id, 0, program);
  }
}

void FluidEngine::pitch_bend(int channel, int value) { fluid_synth_pitch_bend(fluid_->synth, channel, value); }

void FluidEngine::pitch_bend_range(int channel, int semitones) {
  fluid_synth_pitch_wheel_sens(fluid_->synth, channel, semitones);
}

void FluidEngine::fine_tune(int channel, int cents) {
  // A channel generator is added to every voice of the channel, those
  // sounding included, as the fine tune RPN does.
  fluid_synth_set_gen(fluid_->synth, channel, GEN_FINETUNE, static_cast<float>(cents));
}

void FluidEngine::set_drums(int channel, bool drums) {
  fluid_synth_set_channel_type(fluid_->synth, channel, drums ? CHANNEL_TYPE_DRUM : CHANNEL_TYPE_MELODIC);
  program_change(channel, drums ? DRUM_BANK : 0, drums ? STANDARD_KIT : PIANO);
}

void FluidEngine::master_gain(float gain) {
  fluid_synth_set_gain(fluid_->synth, std::clamp(gain, 0.0f, 1.0f) * FLUID_FULL_GAIN);
}

void FluidEngine::reverb(float room, float level) {
  fluid_synth_t* synth = fluid_->synth;
  if (level <= 0.0f) {
    fluid_synth_reverb_on(synth, -1, 0);
    return;
  }
  fluid_synth_set_reverb_group_roomsize(synth, -1, std::clamp(room, 0.0f, 1.0f));
  fluid_synth_set_reverb_group_level(synth, -1, std::min(level, 1.0f));
  fluid_synth_reverb_on(synth, -1, 1);
}

void FluidEngine::all_sound_off() { fluid_synth_all_sounds_off(fluid_->synth, -1); }

void FluidEngine::render(float* left, float* right, std::size_t frames) {
  while (frames > 0) {
    const std::size_t n = std::min(frames, MAX_FLUID_FRAMES);
    // The dry sound and the effects (reverb, then the unused chorus) are
    // all added into the caller's two buffers.
    float* dry[] = {left, right};
    float* effects[] = {left, right, left, right};
    fluid_synth_process(fluid_->synth, static_cast<int>(n), 4, effects, 2, dry);
    left += n;
    right += n;
    frames -= n;
  }
}

void FluidEngine::render_dry(float* left, float* right, float* send, std::size_t frames) {
  fluid_synth_t* synth = fluid_->synth;
  if (fluid_->sends_changed) {
    for (int c = 0; c < ENGINE_CHANNELS; ++c) {
      int value = 0;
      fluid_synth_get_cc(synth, c, CC_REVERB_SEND, &value);
      fluid_->sends[static_cast<std::size_t>(c)] = 0.5f * static_cast<float>(value) / CC_FULL;
    }
    fluid_->sends_changed = false;
  }
  while (frames > 0) {
    const std::size_t n = std::min(frames, DRY_FRAMES);
    std::array<float*, 2 * ENGINE_CHANNELS> pairs{};
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      pairs[i] = fluid_->dry.data() + i * DRY_FRAMES;
      std::fill_n(pairs[i], n, 0.0f);
    }
    // No effects buffers: the dry sound alone, whatever the engine's own
    // reverb is set to.
    fluid_synth_process(synth, static_cast<int>(n), 0, nullptr, static_cast<int>(pairs.size()), pairs.data());
    for (int c = 0; c < ENGINE_CHANNELS; ++c) {
      const float* l = pairs[static_cast<std::size_t>(2 * c)];
      const float* r = pairs[static_cast<std::size_t>(2 * c + 1)];
      const float amount = fluid_->sends[static_cast<std::size_t>(c)];
      for (std::size_t i = 0; i < n; ++i) {
        left[i] += l[i];
        right[i] += r[i];
      }
      if (amount > 0.0f) {
        for (std::size_t i = 0; i < n; ++i) send[i] += amount * (l[i] + r[i]);
      }
    }
    left += n;
    right += n;
    send += n;
    frames -= n;
  }
}

}  // namespace synth
