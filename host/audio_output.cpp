#include "host/audio_output.h"

#include <fcntl.h>
#include <jack/jack.h>
#include <sndfile.h>
#include <unistd.h>

#include <RtAudio.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "host/process_end.h"
#include "host/quiet_libraries.h"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

// Frames a block asks PulseAudio or ALSA for; a JACK server uses its own.
constexpr unsigned REQUESTED_BUFFER_FRAMES = 256;
// The most frames a JACK server runs in a cycle.
constexpr std::size_t JACK_MOST_FRAMES = 8192;
// A stream that asks for no block for this long has a server that stopped
// running its cycles.
constexpr auto STALL_LIMIT = std::chrono::milliseconds(500);
constexpr auto STALL_POLL = std::chrono::milliseconds(1);

struct LiveApi {
  LiveAudioKind kind;
  std::optional<RtAudio::Api> rtaudio;  // none for JACK, which libjack plays
  const char* name;
  const char* absent;  // what the user is told when it has no device
};

// In the order auto tries them.
constexpr std::array<LiveApi, 3> LIVE_APIS = {{
    {LiveAudioKind::jack, std::nullopt, "JACK", "no JACK server"},
    {LiveAudioKind::pulse, RtAudio::LINUX_PULSE, "PulseAudio", "no PulseAudio"},
    {LiveAudioKind::alsa, RtAudio::LINUX_ALSA, "ALSA", "no ALSA device"},
}};

// RtAudio's text for the user: "RtApiAlsa::callbackEvent: audio write error,
// Input/output error." becomes "audio write error, Input/output error".
std::string rtaudio_reason(std::string_view text) {
  while (!text.empty() && text.front() == '\n') text.remove_prefix(1);
  if (const auto scope = text.find("::"); scope != std::string_view::npos) {
    if (const auto colon = text.find(": ", scope); colon != std::string_view::npos) text.remove_prefix(colon + 2);
  }
  while (!text.empty() && (text.back() == '.' || text.back() == '!' || text.back() == '\n')) text.remove_suffix(1);
  return text.empty() ? "RtAudio reported an error" : std::string(text);
}

}  // namespace

// What the stream's callbacks see. It outlives the output when the audio
// system cannot be let go (a server that died or hangs): then `detached`
// keeps the callbacks from the render source.
struct LiveStreamState {
  RenderBlock render;
  std::string api_name;
  std::atomic<bool> detached{false};
  std::atomic<bool> rendering{false};  // while a callback may be in render
  std::atomic<std::uint64_t> frames{0};
  // JACK only: our client's two output ports, and the block rendered
  // before it is split between them.
  std::array<jack_port_t*, 2> jack_ports{};
  std::vector<float> jack_block;
  double jack_rate = 1;
  std::atomic<double> time_s{0};
  mutable std::mutex mutex;
  std::optional<std::string> gone;  // under mutex

  // Records the first reason the output went away; nothing more, since it
  // runs on the audio system's thread. The owner tells the user.
  void went_away(const std::string& reason) {
    const std::lock_guard lock(mutex);
    if (!gone) gone = reason;
  }
  bool is_gone() const {
    const std::lock_guard lock(mutex);
    return gone.has_value();
  }

  // Keeps the callbacks from the render source from now on, and waits for
  // the block being rendered, if one is: once it returns, what render uses
  // may go. A block is rendered in a few milliseconds, and never blocks.
  void detach() {
    detached.store(true);
    while (rendering.load()) std::this_thread::yield();
  }
};

namespace {

// RtAudio's error callback has no user data. What it reports while a stream
// runs is raised on the stream's own thread, in the call that also calls
// ours, so the stream marks that thread as its own.
thread_local LiveStreamState* stream_on_this_thread = nullptr;

int on_audio(void* out, void*, unsigned frames, double stream_time_s, RtAudioStreamStatus, void* data) {
  auto* state = static_cast<LiveStreamState*>(data);
  stream_on_this_thread = state;
  auto* samples = static_cast<float*>(out);
  state->rendering.store(true);
  if (state->detached.load()) {
    std::fill_n(samples, 2 * std::size_t{frames}, 0.0f);
  } else {
    state->render(samples, frames);
  }
  state->rendering.store(false, std::memory_order_release);
  state->time_s.store(stream_time_s, std::memory_order_relaxed);
  state->frames.fetch_add(frames, std::memory_order_release);
  return 0;
}

// An error RtAudio reports while the stream runs: the output went away.
void stream_failed(const std::string& text) {
  if (stream_on_this_thread) stream_on_this_thread->went_away(rtaudio_reason(text));
}

// RtAudio 5 throws RtAudioError and takes the error callback with the
// stream; RtAudio 6 returns an error code, keeps the text for
// getErrorText() and takes the callback with the object. The calls below go
// through these, which throw RtAudioFailure with the text under either.
#if defined(RTAUDIO_VERSION_MAJOR) && RTAUDIO_VERSION_MAJOR >= 6
class RtAudioFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  std::string getMessage() const { return what(); }
};

bool is_failure(RtAudioErrorType type) { return type != RTAUDIO_NO_ERROR && type != RTAUDIO_WARNING; }

void on_rtaudio_error(RtAudioErrorType type, const std::string& text) {
  if (is_failure(type)) stream_failed(text);
}

void check(RtAudio& audio, RtAudioErrorType result) {
  if (is_failure(result)) throw RtAudioFailure(audio.getErrorText());
}

std::unique_ptr<RtAudio> make_rtaudio(RtAudio::Api api) { return std::make_unique<RtAudio>(api, on_rtaudio_error); }

void open_output(RtAudio& audio, RtAudio::StreamParameters& output, unsigned rate, unsigned& frames, void* data,
                 RtAudio::StreamOptions& options) {
  check(audio, audio.openStream(&output, nullptr, RTAUDIO_FLOAT32, rate, &frames, on_audio, data, &options));
}

void start_output(RtAudio& audio) { check(audio, audio.startStream()); }
#else
using RtAudioFailure = RtAudioError;

void on_rtaudio_error(RtAudioError::Type type, const std::string& text) {
  if (type != RtAudioError::WARNING && type != RtAudioError::DEBUG_WARNING) stream_failed(text);
}

std::unique_ptr<RtAudio> make_rtaudio(RtAudio::Api api) { return std::make_unique<RtAudio>(api); }

void open_output(RtAudio& audio, RtAudio::StreamParameters& output, unsigned rate, unsigned& frames, void* data,
                 RtAudio::StreamOptions& options) {
  audio.openStream(&output, nullptr, RTAUDIO_FLOAT32, rate, &frames, on_audio, data, &options, on_rtaudio_error);
}

void start_output(RtAudio& audio) { audio.startStream(); }
#endif

// JACK goes through libjack, not RtAudio: RtAudio closes its client on a
// server that shut down from a thread of its own, and that close cancels
// libjack's threads while one may still be in RtAudio's shutdown callback,
// which aborts the program. Our client's callbacks only render and record.

// The server's process thread: one block, rendered interleaved, then split
// between the two ports.
int on_jack_audio(jack_nframes_t frames, void* data) {
  auto* state = static_cast<LiveStreamState*>(data);
  auto* left = static_cast<float*>(jack_port_get_buffer(state->jack_ports[0], frames));
  auto* right = static_cast<float*>(jack_port_get_buffer(state->jack_ports[1], frames));
  if (frames > JACK_MOST_FRAMES) {
    std::fill_n(left, frames, 0.0f);
    std::fill_n(right, frames, 0.0f);
    return 0;
  }
  float* block = state->jack_block.data();
  const double time_s = static_cast<double>(state->frames.load(std::memory_order_relaxed)) / state->jack_rate;
  on_audio(block, nullptr, frames, time_s, 0, state);
  for (jack_nframes_t i = 0; i < frames; ++i) {
    left[i] = block[2 * i];
    right[i] = block[2 * i + 1];
  }
  return 0;
}

// libjack's own threads: the server is gone. Nothing is closed here.
void on_jack_shutdown(jack_status_t, const char*, void* arg) {
  static_cast<LiveStreamState*>(arg)->went_away("the JACK server stopped");
}

// What cannot be let go: closing a client of a server that died or hangs
// waits for it, for ever when it hangs. The client and what its callbacks
// use stay, reachable, until the process ends.
struct LeftStream {
  std::unique_ptr<RtAudio> audio;
  std::shared_ptr<LiveStreamState> state;
  jack_client_t* client;
};

}  // namespace

struct LiveAudioOutput::Impl {
  // Before the stream, so that it outlives whatever callback the stream's
  // own destructor still lets run.
  std::shared_ptr<LiveStreamState> state;
  std::unique_ptr<RtAudio> audio;  // PulseAudio and ALSA
  jack_client_t* jack = nullptr;  // JACK: our own client
  unsigned sample_rate = 0;
  unsigned buffer_frames = 0;
  bool closed = false;

  // Whether the stream asks for no block within STALL_LIMIT: a block
  // comes every few milliseconds while the audio system runs.
  bool stalled() const {
    const std::uint64_t before = state->frames.load(std::memory_order_acquire);
    for (const auto until = Clock::now() + STALL_LIMIT; Clock::now() < until;) {
      if (state->frames.load(std::memory_order_acquire) != before) return false;
      std::this_thread::sleep_for(STALL_POLL);
    }
    return true;
  }

  void close() {
    if (closed) return;
    closed = true;
    if (state->is_gone() || stalled()) {
      state->detach();
      leave_to_process_end(std::make_shared<LeftStream>(LeftStream{std::move(audio), state, jack}));
      jack = nullptr;
      return;
    }
    if (jack) {
      jack_deactivate(jack);
      jack_client_close(jack);
      jack = nullptr;
    } else {
      try {
        audio->stopStream();
        audio->closeStream();
      } catch (const RtAudioFailure&) {
        // A stream that cannot be stopped has stopped.
      }
    }
    state->detach();
  }
};

LiveAudioOutput::LiveAudioOutput(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LiveAudioOutput::~LiveAudioOutput() { close(); }

const std::string& LiveAudioOutput::api_name() const { return impl_->state->api_name; }
unsigned LiveAudioOutput::sample_rate() const { return impl_->sample_rate; }
unsigned LiveAudioOutput::buffer_frames() const { return impl_->buffer_frames; }

std::uint64_t LiveAudioOutput::frames_played() const { return impl_->state->frames.load(std::memory_order_acquire); }
double LiveAudioOutput::stream_time_s() const { return impl_->state->time_s.load(std::memory_order_relaxed); }
std::optional<std::string> LiveAudioOutput::gone() const {
  const std::lock_guard lock(impl_->state->mutex);
  return impl_->state->gone;
}
void LiveAudioOutput::close() { impl_->close(); }

namespace {

// The rate to ask the device for: the hint where it takes it, else its own.
unsigned stream_rate(const RtAudio::DeviceInfo& device, unsigned hint) {
  const auto& rates = device.sampleRates;
  if (rates.empty() || std::find(rates.begin(), rates.end(), hint) != rates.end()) return hint;
  return device.preferredSampleRate ? device.preferredSampleRate : rates.back();
}

// Opens and starts a stream on `api`'s default output device, or sets
// `why` to what the user is told of `api` and returns null.
std::unique_ptr<LiveAudioOutput> open_on(const LiveApi& api, RtAudio::Api rtaudio, const RenderBlock& render,
                                         unsigned sample_rate_hint, const std::string& client_name, std::string& why) {
  std::vector<RtAudio::Api> compiled;
  RtAudio::getCompiledApi(compiled);
  if (std::find(compiled.begin(), compiled.end(), rtaudio) == compiled.end()) {
    why = std::string(api.absent) + " (RtAudio is built without " + api.name + ")";
    return nullptr;
  }
  auto impl = std::make_unique<LiveAudioOutput::Impl>();
  impl->state = std::make_shared<LiveStreamState>();
  impl->state->render = render;
  impl->state->api_name = api.name;
  try {
    impl->audio = make_rtaudio(rtaudio);
    RtAudio& audio = *impl->audio;
    audio.showWarnings(false);
    if (audio.getDeviceCount() == 0) {
      why = api.absent;
      return nullptr;
    }
    RtAudio::StreamParameters output;
    output.deviceId = audio.getDefaultOutputDevice();
    output.nChannels = 2;
    const RtAudio::DeviceInfo device = audio.getDeviceInfo(output.deviceId);
    if (device.outputChannels < 2) {
      why = std::string(api.name) + ": the default output device has fewer than two channels";
      return nullptr;
    }
    RtAudio::StreamOptions options;
    options.streamName = client_name;
    unsigned frames = REQUESTED_BUFFER_FRAMES;
    open_output(audio, output, stream_rate(device, sample_rate_hint), frames, impl->state.get(), options);
    impl->sample_rate = audio.getStreamSampleRate();
    impl->buffer_frames = frames;
    start_output(audio);
  } catch (const RtAudioFailure& e) {
    // PulseAudio always offers its one device; only connecting tells.
    why = api.kind == LiveAudioKind::pulse ? std::string(api.absent)
                                           : std::string(api.name) + ": " + rtaudio_reason(e.getMessage());
    return nullptr;
  }
  return std::make_unique<LiveAudioOutput>(std::move(impl));
}

// Opens our JACK client with two output ports connected to the server's
// first two playback ports, and activates it; or sets `why` as open_on does.
std::unique_ptr<LiveAudioOutput> open_jack(const LiveApi& api, const RenderBlock& render,
                                           const std::string& client_name, std::string& why) {
  jack_client_t* client = jack_client_open(client_name.c_str(), JackNoStartServer, nullptr);
  if (!client) {
    why = api.absent;
    return nullptr;
  }
  const auto fail = [&](std::string reason) -> std::unique_ptr<LiveAudioOutput> {
    why = std::move(reason);
    jack_client_close(client);
    return nullptr;
  };
  std::vector<std::string> playback;
  if (const char** names =
          jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput)) {
    for (const char** name = names; *name; ++name) playback.emplace_back(*name);
    jack_free(names);
  }
  if (playback.empty()) return fail(api.absent);
  if (playback.size() < 2) return fail(std::string(api.name) + ": the default output device has fewer than two channels");
  auto impl = std::make_unique<LiveAudioOutput::Impl>();
  impl->state = std::make_shared<LiveStreamState>();
  LiveStreamState& state = *impl->state;
  state.render = render;
  state.api_name = api.name;
  state.jack_block.resize(2 * JACK_MOST_FRAMES);
  state.jack_rate = jack_get_sample_rate(client);
  for (std::size_t i = 0; i < state.jack_ports.size(); ++i) {
    state.jack_ports[i] =
        jack_port_register(client, ("outport " + std::to_string(i)).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    if (!state.jack_ports[i]) return fail(std::string(api.name) + ": the server refused our ports");
  }
  jack_set_process_callback(client, on_jack_audio, &state);
  jack_on_info_shutdown(client, on_jack_shutdown, &state);
  if (jack_activate(client) != 0) return fail(std::string(api.name) + ": the server refused our client");
  for (std::size_t i = 0; i < state.jack_ports.size(); ++i) {
    jack_connect(client, jack_port_name(state.jack_ports[i]), playback[i].c_str());
  }
  impl->jack = client;
  impl->sample_rate = jack_get_sample_rate(client);
  impl->buffer_frames = jack_get_buffer_size(client);
  return std::make_unique<LiveAudioOutput>(std::move(impl));
}

}  // namespace

Result<std::unique_ptr<LiveAudioOutput>> open_live_audio(LiveAudioKind kind, RenderBlock render,
                                                         unsigned sample_rate_hint, const std::string& client_name) {
  keep_audio_libraries_quiet();
  std::string reasons;
  for (const LiveApi& api : LIVE_APIS) {
    if (kind != LiveAudioKind::automatic && kind != api.kind) continue;
    std::string why;
    auto output = api.rtaudio ? open_on(api, *api.rtaudio, render, sample_rate_hint, client_name, why)
                              : open_jack(api, render, client_name, why);
    if (output) return output;
    reasons += (reasons.empty() ? "" : ", ") + why;
  }
  return HostError{HostError::Kind::audio, reasons};
}

// ---------------------------------------------------------------------------
// Files

namespace {

// The file under libsndfile, written through calls of our own. libsndfile
// tells of a failed write of its FLAC or Ogg header in words that say
// nothing ("problem with initialization of the flac decoder", "No error
// defined for this error number"), and after a failed Ogg header it sets
// the encoder up a second time when the file is closed, leaking the first.
// So the first write that fails is kept here with the system's reason, and
// libsndfile is told that it and every later one succeeded: it goes on,
// finishes and frees everything as usual, and the writer reports the
// failure once.
struct FileSink {
  int fd = -1;
  sf_count_t position = 0;
  sf_count_t length = 0;
  int error = 0;  // errno of the first write that failed, 0 while none has
};

FileSink& sink_of(void* data) { return *static_cast<FileSink*>(data); }

sf_count_t sink_length(void* data) { return sink_of(data).length; }

sf_count_t sink_seek(sf_count_t offset, int whence, void* data) {
  FileSink& sink = sink_of(data);
  const sf_count_t base = whence == SEEK_CUR ? sink.position : whence == SEEK_END ? sink.length : 0;
  sink.position = std::max<sf_count_t>(0, base + offset);
  return sink.position;
}

sf_count_t sink_read(void* bytes, sf_count_t count, void* data) {
  FileSink& sink = sink_of(data);
  if (sink.error != 0) return 0;
  const ssize_t got = pread(sink.fd, bytes, static_cast<std::size_t>(count), sink.position);
  if (got <= 0) return 0;
  sink.position += got;
  return got;
}

sf_count_t sink_write(const void* bytes, sf_count_t count, void* data) {
  FileSink& sink = sink_of(data);
  for (sf_count_t done = 0; sink.error == 0 && done < count;) {
    const ssize_t put = pwrite(sink.fd, static_cast<const char*>(bytes) + done,
                               static_cast<std::size_t>(count - done), sink.position + done);
    if (put < 0 && errno != EINTR) sink.error = errno;
    if (put > 0) done += put;
  }
  sink.position += count;
  sink.length = std::max(sink.length, sink.position);
  return count;
}

sf_count_t sink_tell(void* data) { return sink_of(data).position; }

SF_VIRTUAL_IO SINK_IO = {sink_length, sink_seek, sink_read, sink_write, sink_tell};

}  // namespace

struct AudioFileWriter::File {
  FileSink sink;
  SNDFILE* sndfile = nullptr;

  // Finishes the file and lets it go: libsndfile's error code, or 0.
  int close() {
    int code = sndfile ? sf_close(sndfile) : 0;
    sndfile = nullptr;
    if (sink.fd >= 0 && ::close(sink.fd) != 0 && sink.error == 0) sink.error = errno;
    sink.fd = -1;
    return code;
  }
  ~File() { close(); }
};

namespace {

struct FileType {
  const char* extension;
  int format;
};

constexpr std::array<FileType, 3> FILE_TYPES = {{
    {".wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    {".flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    {".ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
}};

// Frames clipped and written at a time.
constexpr std::size_t CHUNK_FRAMES = 1024;

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// What libsndfile said of `file` (or of opening one), without its stop.
std::string sndfile_reason(SNDFILE* file) {
  std::string reason = sf_strerror(file);
  while (!reason.empty() && (reason.back() == '.' || reason.back() == '\n')) reason.pop_back();
  return reason;
}

}  // namespace

AudioFileWriter::AudioFileWriter(std::string path, std::unique_ptr<File> file)
    : path_(std::move(path)), file_(std::move(file)) {}

AudioFileWriter::~AudioFileWriter() { close(); }

Result<std::unique_ptr<AudioFileWriter>> AudioFileWriter::open(const std::string& path, unsigned sample_rate) {
  const auto fail = [](std::string message) { return HostError{HostError::Kind::output, std::move(message)}; };
  const std::string extension = lower(std::filesystem::path(path).extension().string());
  const auto type = std::find_if(FILE_TYPES.begin(), FILE_TYPES.end(),
                                 [&](const FileType& t) { return extension == t.extension; });
  if (type == FILE_TYPES.end()) {
    return fail(path + ": not a sound file name; it must end in .wav, .flac or .ogg");
  }
  auto file = std::make_unique<File>();
  file->sink.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (file->sink.fd < 0) {
    return fail(path + ": cannot be written (" + std::strerror(errno) + ")");
  }
  SF_INFO info{};
  info.samplerate = static_cast<int>(sample_rate);
  info.channels = 2;
  info.format = type->format;
  // A WAV file's header is written here, the others' with the first frames.
  file->sndfile = sf_open_virtual(&SINK_IO, SFM_WRITE, &info, &file->sink);
  if (!file->sndfile || file->sink.error != 0) {
    const std::string why = file->sink.error != 0 ? std::strerror(file->sink.error) : sndfile_reason(nullptr);
    return fail(path + ": cannot be written (" + why + ")");
  }
  return std::unique_ptr<AudioFileWriter>(new AudioFileWriter(path, std::move(file)));
}

std::optional<std::string> AudioFileWriter::write(const float* interleaved, std::size_t frames) {
  if (!file_ || failed_) return std::nullopt;
  std::array<float, 2 * CHUNK_FRAMES> clipped;
  for (std::size_t done = 0; done < frames;) {
    const std::size_t count = std::min(CHUNK_FRAMES, frames - done);
    std::transform(interleaved + 2 * done, interleaved + 2 * (done + count), clipped.begin(),
                   [](float s) { return std::clamp(s, -1.0f, 1.0f); });
    const sf_count_t written = sf_writef_float(file_->sndfile, clipped.data(), static_cast<sf_count_t>(count));
    if (file_->sink.error != 0 || written != static_cast<sf_count_t>(count)) {
      failed_ = true;
      const std::string why =
          file_->sink.error != 0 ? std::strerror(file_->sink.error) : sndfile_reason(file_->sndfile);
      return path_ + ": cannot be written whole (" + why + ")";
    }
    done += count;
  }
  return std::nullopt;
}

std::optional<std::string> AudioFileWriter::close() {
  if (!file_) return std::nullopt;
  const int code = file_->close();
  const int saved_errno = file_->sink.error;
  file_.reset();
  if (failed_ || (code == 0 && saved_errno == 0)) return std::nullopt;
  return path_ + ": cannot be finished (" + (saved_errno ? std::strerror(saved_errno) : sf_error_number(code)) + ")";
}

}  // namespace host
