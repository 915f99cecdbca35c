#include "synth/pcm_bank.h"

#include <libinstpatch/libinstpatch.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <tuple>

namespace synth {
namespace {

// The key and velocity an instrument's or a drum's sample is chosen at: a
// middle velocity, as the module's samples have one loudness.
constexpr int SELECT_VELOCITY = 64;
// A stored loop shorter than this is no loop to repeat a wave by.
constexpr std::int64_t MIN_LOOP_FRAMES = 8;
// The unit of the coarse sample offsets: 32768 frames.
constexpr std::int64_t COARSE_OFFSET_FRAMES = 32768;
// The form samples are read in: mono floats (full scale ±1.0).
constexpr int FLOAT_MONO = static_cast<int>(IPATCH_SAMPLE_FLOAT) | static_cast<int>(IPATCH_SAMPLE_MONO) |
                           static_cast<int>(IPATCH_SAMPLE_ENDIAN_HOST);
// At most this many voices of one preset sound one key.
constexpr guint16 MAX_VOICES = 64;

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

struct HandleClose {
  void operator()(IpatchFileHandle* handle) const { ipatch_file_close(handle); }
};

[[noreturn]] void fail(const std::string& soundfont, const std::string& why) {
  throw std::runtime_error("cannot load the SoundFont " + soundfont + ": " + why);
}

// What the library says while it reads a file (it logs why it refuses
// some), kept from the terminal to become the error's reason.
class LibraryMessages {
 public:
  LibraryMessages()
      : id_(g_log_set_handler(nullptr, static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING |
                                                                   G_LOG_LEVEL_MESSAGE),
                              &LibraryMessages::keep, this)) {}
  ~LibraryMessages() { g_log_remove_handler(nullptr, id_); }
  LibraryMessages(const LibraryMessages&) = delete;
  LibraryMessages& operator=(const LibraryMessages&) = delete;

  // The reason `error` gives, freeing it; else the first thing the library
  // said; else `otherwise`.
  std::string reason(GError* error, const char* otherwise) const {
    if (error != nullptr) {
      std::string message = error->message;
      g_error_free(error);
      return message;
    }
    return first_.empty() ? otherwise : first_;
  }

 private:
  static void keep(const gchar*, GLogLevelFlags, const gchar* message, gpointer self) {
    auto& messages = *static_cast<LibraryMessages*>(self);
    if (messages.first_.empty() && message != nullptr) messages.first_ = message;
  }
  guint id_;
  std::string first_;
};

// Keeps the outline of the SoundFont read last for the rest of the process.
// libinstpatch frees an outline one object at a time, unlinking each from
// its parent, which takes longer than reading the file did; a program reads
// its SoundFont once, so the outline is let go only when another replaces it.
void keep_outline(GPtr<IpatchSF2> sf2) {
  static std::mutex lock;
  // Never destroyed, so that nothing frees the outline as the process ends.
  static auto* const kept = new GPtr<IpatchSF2>();
  const std::lock_guard hold(lock);
  *kept = std::move(sf2);
}

void init_library() {
  static std::once_flag once;
  std::call_once(once, [] { ipatch_init(); });
}

int generator(const IpatchSF2Voice& voice, int id) { return voice.gen_array.values[id].sword; }

// The sample offset generator `fine` plus its coarse partner, in frames.
std::int64_t offset(const IpatchSF2Voice& voice, int fine, int coarse) {
  return generator(voice, fine) + COARSE_OFFSET_FRAMES * generator(voice, coarse);
}

bool zone_loops(const IpatchSF2Voice& voice) {
  const int modes = generator(voice, IPATCH_SF2_GEN_SAMPLE_MODES);
  return modes == IPATCH_SF2_GEN_SAMPLE_MODE_LOOP || modes == IPATCH_SF2_GEN_SAMPLE_MODE_LOOP_RELEASE;
}

// How far, in semitones, the SoundFont shifts the voice's sample at `key`.
double pitch_shift(const IpatchSF2Voice& voice, int key) {
  const int override_root = generator(voice, IPATCH_SF2_GEN_ROOT_NOTE_OVERRIDE);
  const int root = override_root >= 0 ? override_root : voice.root_note;
  const double cents = (key - root) * generator(voice, IPATCH_SF2_GEN_SCALE_TUNE) +
                       100.0 * generator(voice, IPATCH_SF2_GEN_COARSE_TUNE) +
                       generator(voice, IPATCH_SF2_GEN_FINE_TUNE_OVERRIDE) + voice.fine_tune;
  return cents / 100.0;
}

// Where one voice's sample plays, in frames of its sample data.
struct Span {
  std::int64_t start = 0, end = 0, loop_start = 0, loop_end = 0;
};

Span voice_span(const IpatchSF2Voice& voice) {
  const auto size = static_cast<std::int64_t>(voice.sample_size);
  Span s;
  s.start = std::clamp<std::int64_t>(
      offset(voice, IPATCH_SF2_GEN_SAMPLE_START, IPATCH_SF2_GEN_SAMPLE_COARSE_START), 0, size);
  s.end = std::clamp<std::int64_t>(
      size + offset(voice, IPATCH_SF2_GEN_SAMPLE_END, IPATCH_SF2_GEN_SAMPLE_COARSE_END), s.start, size);
  // The zone's loop where it loops, else the loop the sample stores (a wave
  // may repeat where the zone does not); the whole sample where neither
  // fits.
  s.loop_start = voice.loop_start;
  s.loop_end = voice.loop_end;
  if (zone_loops(voice)) {
    s.loop_start += offset(voice, IPATCH_SF2_GEN_SAMPLE_LOOP_START, IPATCH_SF2_GEN_SAMPLE_COARSE_LOOP_START);
    s.loop_end += offset(voice, IPATCH_SF2_GEN_SAMPLE_LOOP_END, IPATCH_SF2_GEN_SAMPLE_COARSE_LOOP_END);
  }
  const bool usable = s.loop_start >= s.start && s.loop_end <= s.end && s.loop_end - s.loop_start >= MIN_LOOP_FRAMES;
  if (!usable) s.loop_start = s.start, s.loop_end = s.end;
  return s;
}

// The voice that plays a wave, of those a preset sounds at one key: the
// left or only channel, one that loops as the wave does, the loudest.
const IpatchSF2Voice* choose_voice(IpatchSF2VoiceCache* cache, int key, bool wave_loops,
                                   const std::map<IpatchSampleData*, int>& channels) {
  int select[2] = {key, SELECT_VELOCITY};
  guint16 indexes[MAX_VOICES];
  const int count = ipatch_sf2_voice_cache_select(cache, select, indexes, MAX_VOICES);
  const IpatchSF2Voice* best = nullptr;
  std::tuple<bool, bool, int> best_rank;
  for (int i = 0; i < count; ++i) {
    const IpatchSF2Voice* voice = IPATCH_SF2_VOICE_CACHE_GET_VOICE(cache, indexes[i]);
    if (voice->sample_data == nullptr || voice->sample_size == 0) continue;
    const auto channel = channels.find(voice->sample_data);
    const bool right = channel != channels.end() && channel->second == IPATCH_SF2_SAMPLE_CHANNEL_RIGHT;
    const std::tuple<bool, bool, int> rank = {!right, zone_loops(*voice) == wave_loops,
                                              -generator(*voice, IPATCH_SF2_GEN_ATTENUATION)};
    if (best == nullptr || rank > best_rank) best = voice, best_rank = rank;
  }
  return best;
}

}  // namespace

PcmBank PcmBank::load(const std::string& soundfont) {
  init_library();
  const LibraryMessages messages;
  GError* error = nullptr;
  std::unique_ptr<IpatchFileHandle, HandleClose> handle(ipatch_file_identify_open(soundfont.c_str(), &error));
  if (!handle) fail(soundfont, messages.reason(error, "not a SoundFont file"));
  if (!IPATCH_IS_SF2_FILE(handle->file)) fail(soundfont, "not a SoundFont file");
  // The reader takes the handle over, and closes it.
  const GPtr<IpatchSF2Reader> reader(ipatch_sf2_reader_new(handle.release()));
  GPtr<IpatchSF2> sf2(ipatch_sf2_reader_load(reader.get(), &error));
  if (!sf2) fail(soundfont, messages.reason(error, "the file is damaged"));
  if (sf2->ver_major >= 3) fail(soundfont, "a compressed SoundFont (version 3), which is not supported");

  // Which sample data is the right half of a stereo pair.
  std::map<IpatchSampleData*, int> channels;
  for (GSList* p = sf2->samples; p != nullptr; p = p->next) {
    const auto* sample = static_cast<IpatchSF2Sample*>(p->data);
    if (sample->sample_data != nullptr) channels[sample->sample_data] = sample->channel;
  }

  // Each preset's voices, made once however many waves it plays.
  std::map<std::pair<int, int>, GPtr<IpatchSF2VoiceCache>> caches;
  auto voices_of = [&](int bank, int program) -> IpatchSF2VoiceCache* {
    auto [it, made] = caches.try_emplace({bank, program});
    if (!made) return it->second.get();
    const GPtr<IpatchSF2Preset> preset(ipatch_sf2_find_preset(sf2.get(), nullptr, bank, program, nullptr));
    if (!preset) return nullptr;
    GPtr<IpatchSF2VoiceCache> cache(ipatch_sf2_voice_cache_new(nullptr, 0));
    GError* convert_error = nullptr;
    if (!ipatch_convert_objects(G_OBJECT(preset.get()), G_OBJECT(cache.get()), &convert_error)) {
      g_clear_error(&convert_error);
      return nullptr;
    }
    it->second = std::move(cache);
    return it->second.get();
  };

  PcmBank bank;
  // Where each piece of sample data already read lies in samples_, so that
  // waves sharing a sample share its frames.
  std::map<std::tuple<IpatchSampleData*, std::int64_t, std::int64_t>, std::size_t> read;
  struct Placed {
    std::size_t offset, size;
  };
  std::array<Placed, PCM_WAVE_COUNT> placed{};
  for (int number = 0; number < PCM_WAVE_COUNT; ++number) {
    const PcmWaveInfo& info = pcm_wave(number);
    const int key = info.voice.drum ? info.voice.number : info.root_key;
    IpatchSF2VoiceCache* cache = info.voice.drum ? voices_of(128, 0) : voices_of(0, info.voice.number);
    const IpatchSF2Voice* voice = cache != nullptr ? choose_voice(cache, key, info.loops, channels) : nullptr;
    if (voice == nullptr) continue;
    const Span span = voice_span(*voice);
    if (span.end - span.start < 2) continue;
    const auto size = static_cast<std::size_t>(span.end - span.start);
    auto [at, fresh] = read.try_emplace({voice->sample_data, span.start, span.end}, bank.samples_.size());
    if (fresh) {
      IpatchSampleStore* store = ipatch_sample_data_get_native_sample(voice->sample_data);
      bank.samples_.resize(at->second + size);
      GError* read_error = nullptr;
      if (store == nullptr ||
          !ipatch_sample_read_transform(IPATCH_SAMPLE(store), static_cast<guint>(span.start), static_cast<guint>(size),
                                        bank.samples_.data() + at->second,
                                        FLOAT_MONO,
                                        IPATCH_SAMPLE_UNITY_CHANNEL_MAP, &read_error)) {
        g_clear_error(&read_error);
        bank.samples_.resize(at->second);
        read.erase(at);
        continue;
      }
    }
    placed[static_cast<std::size_t>(number)] = {at->second, size};
    PcmWave& wave = bank.waves_[static_cast<std::size_t>(number)];
    wave.sample_rate = static_cast<int>(voice->rate);
    // The pitch at which the wave sounds as the SoundFont plays the key it
    // was chosen at: the instrument's own key, a drum's fixed pitch.
    wave.root_key = static_cast<float>(info.root_key - pitch_shift(*voice, key));
    wave.loops = info.loops;
    wave.loop_start = static_cast<std::size_t>(span.loop_start - span.start);
    wave.loop_end = static_cast<std::size_t>(span.loop_end - span.start);
    bank.found_[static_cast<std::size_t>(number)] = true;
  }
  // The frames are all in place now; samples_ no longer moves.
  for (int number = 0; number < PCM_WAVE_COUNT; ++number) {
    const auto n = static_cast<std::size_t>(number);
    if (bank.found_[n]) bank.waves_[n].samples = {bank.samples_.data() + placed[n].offset, placed[n].size};
  }
  keep_outline(std::move(sf2));
  return bank;
}

const PcmWave* PcmBank::wave(int number) const {
  if (number < 0 || number >= PCM_WAVE_COUNT) return nullptr;
  const auto n = static_cast<std::size_t>(number);
  return found_[n] ? &waves_[n] : nullptr;
}

int PcmBank::wave_count() const { return static_cast<int>(std::count(found_.begin(), found_.end(), true)); }

}  // namespace synth
