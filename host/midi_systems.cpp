#include "host/midi_systems.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <RtMidi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "host/quiet_libraries.h"

namespace host {

namespace {

// Our port's name on our client.
constexpr const char* PORT_NAME = "MIDI out";
// A JACK server that runs no process cycle for this long while a message
// waits has stopped, whatever it says.
constexpr auto JACK_STALL_LIMIT = std::chrono::seconds(2);
constexpr auto JACK_POLL_PERIOD = std::chrono::milliseconds(1);

// Until an error callback is set, RtMidi writes its warnings and errors on
// std::cerr; while one of these lives, they are caught instead.
class CerrCatch {
 public:
  CerrCatch() : saved_(std::cerr.rdbuf(caught_.rdbuf())) {}
  ~CerrCatch() { std::cerr.rdbuf(saved_); }
  CerrCatch(const CerrCatch&) = delete;
  CerrCatch& operator=(const CerrCatch&) = delete;
  bool empty() const { return caught_.str().empty(); }

 private:
  std::ostringstream caught_;
  std::streambuf* saved_;
};

RtMidi::Api rtmidi_api(MidiApi api) { return api == MidiApi::alsa ? RtMidi::LINUX_ALSA : RtMidi::UNIX_JACK; }

// RtMidi's text for the user: "MidiOutAlsa::sendMessage: error sending MIDI
// message to port." becomes "error sending MIDI message to port".
std::string rtmidi_reason(const std::string& text) {
  std::string reason = text;
  if (const auto scope = reason.find("::"); scope != std::string::npos) {
    if (const auto colon = reason.find(": ", scope); colon != std::string::npos) reason.erase(0, colon + 2);
  }
  while (!reason.empty() && (reason.back() == '.' || reason.back() == '\n')) reason.pop_back();
  return reason.empty() ? "RtMidi reported an error" : reason;
}

// RtMidi's error callback: keeps the last error or warning in the string
// that `data` points to.
void record_rtmidi_error(RtMidiError::Type type, const std::string& text, void* data) {
  if (type != RtMidiError::DEBUG_WARNING) *static_cast<std::string*>(data) = text;
}

// Sends through an RtMidiOut whose port is open; what RtMidi reports from
// then on is kept as the reason the port went away.
class RtMidiSender : public PortSender {
 protected:
  explicit RtMidiSender(std::unique_ptr<RtMidiOut> out) : out_(std::move(out)) {
    out_->setErrorCallback(record_rtmidi_error, &error_);
  }
  std::optional<std::string> reported() const {
    if (error_.empty()) return std::nullopt;
    return rtmidi_reason(error_);
  }

  std::unique_ptr<RtMidiOut> out_;
  std::string error_;
};

// RtMidi does not see an ALSA port go away: the sequencer drops what is sent
// to a subscription whose port went with its device. A sequencer handle of
// our own looks the port up by its address before each message.
class AlsaSender final : public RtMidiSender {
 public:
  AlsaSender(std::unique_ptr<RtMidiOut> out, const std::string& port_name) : RtMidiSender(std::move(out)) {
    const auto address = alsa_address(port_name);
    if (address && snd_seq_open(&seq_, "default", SND_SEQ_OPEN_OUTPUT, SND_SEQ_NONBLOCK) == 0) {
      address_ = *address;
      // Where the port cannot be looked up even now, only RtMidi's errors tell.
      if (!port_exists()) {
        snd_seq_close(seq_);
        seq_ = nullptr;
      }
    }
  }
  ~AlsaSender() override {
    if (seq_) snd_seq_close(seq_);
  }
  std::optional<std::string> send(std::span<const std::uint8_t> message) override {
    if (seq_ && !port_exists()) return "its ALSA port was removed";
    out_->sendMessage(message.data(), message.size());
    return reported();
  }
  // RtMidi drains the sequencer's output after every message.
  std::optional<std::string> drain() override { return reported(); }

 private:
  bool port_exists() {
    snd_seq_port_info_t* info;
    snd_seq_port_info_alloca(&info);
    return snd_seq_get_any_port_info(seq_, address_.first, address_.second, info) == 0;
  }

  snd_seq_t* seq_ = nullptr;
  std::pair<int, int> address_{};
};

// A JACK client of our own without ports, beside RtMidi's, for what RtMidi
// does not tell: the server's process cycles, the server stopping, and our
// port or the destination port being removed.
class JackWatch {
 public:
  // Opens the client and checks that `own_port` is connected to
  // `destination`. Null with `error` set when not.
  static std::unique_ptr<JackWatch> open(const std::string& client_name, const std::string& own_port,
                                         const std::string& destination, std::string& error) {
    auto watch = std::unique_ptr<JackWatch>(new JackWatch(own_port, destination));
    watch->client_ = jack_client_open(client_name.c_str(), JackNoStartServer, nullptr);
    if (!watch->client_) {
      error = "the JACK server went away";
      return nullptr;
    }
    jack_client_t* client = watch->client_;
    jack_on_info_shutdown(client, on_shutdown, watch.get());
    jack_set_process_callback(client, on_process, watch.get());
    jack_set_port_registration_callback(client, on_port_registration, watch.get());
    if (jack_activate(client) != 0) {
      error = "the JACK server refused a client";
      return nullptr;
    }
    const jack_port_t* own = jack_port_by_name(client, own_port.c_str());
    if (!own || jack_port_connected_to(own, destination.c_str()) <= 0) {
      error = "cannot connect " + own_port + " to it";
      return nullptr;
    }
    return watch;
  }
  ~JackWatch() {
    if (client_) jack_client_close(client_);
  }
  JackWatch(const JackWatch&) = delete;
  JackWatch& operator=(const JackWatch&) = delete;

  // SendWindow's limit for the server's rate and period.
  std::size_t window_limit() const {
    return SendWindow::limit_for(jack_get_sample_rate(client_), jack_get_buffer_size(client_));
  }
  // Process cycles the server has run since the client was activated.
  std::uint64_t cycles() const { return cycles_.load(std::memory_order_acquire); }
  bool server_stopped() const { return server_stopped_.load(std::memory_order_acquire); }
  // Why the destination can no longer be reached, or nothing.
  std::optional<std::string> gone() const {
    if (server_stopped()) return "the JACK server stopped";
    if (ports_changed_.exchange(false, std::memory_order_acq_rel)) {
      if (!jack_port_by_name(client_, destination_.c_str())) return "its JACK port was removed";
      if (!jack_port_by_name(client_, own_port_.c_str())) return "the JACK server removed our port";
    }
    return std::nullopt;
  }

 private:
  JackWatch(std::string own_port, std::string destination)
      : own_port_(std::move(own_port)), destination_(std::move(destination)) {}

  // In the server's process thread: nothing but counting.
  static int on_process(jack_nframes_t, void* arg) {
    static_cast<JackWatch*>(arg)->cycles_.fetch_add(1, std::memory_order_acq_rel);
    return 0;
  }
  // In libjack's own threads.
  static void on_shutdown(jack_status_t, const char*, void* arg) {
    static_cast<JackWatch*>(arg)->server_stopped_.store(true, std::memory_order_release);
  }
  static void on_port_registration(jack_port_id_t, int registered, void* arg) {
    if (!registered) static_cast<JackWatch*>(arg)->ports_changed_.store(true, std::memory_order_release);
  }

  jack_client_t* client_ = nullptr;
  std::string own_port_;
  std::string destination_;
  std::atomic<std::uint64_t> cycles_{0};
  std::atomic<bool> server_stopped_{false};
  mutable std::atomic<bool> ports_changed_{false};
};

// Keeps clients that must not be closed, reachable, until the process ends;
// the list is never destroyed, so that nothing closes them on the way out.
void leave_to_process_end(std::unique_ptr<RtMidiOut> out, std::unique_ptr<JackWatch> watch) {
  struct Clients {
    std::unique_ptr<RtMidiOut> out;
    std::unique_ptr<JackWatch> watch;
  };
  static auto* const left = new std::vector<Clients>;
  left->push_back({std::move(out), std::move(watch)});
}

// Sends through RtMidi's JACK client, within the SendWindow that the watch's
// cycles open, so that RtMidi never waits for room in its ringbuffer.
class JackSender final : public RtMidiSender {
 public:
  JackSender(std::unique_ptr<RtMidiOut> out, std::unique_ptr<JackWatch> watch)
      : RtMidiSender(std::move(out)), watch_(std::move(watch)), window_(watch_->window_limit()) {}
  ~JackSender() override {
    // Closing a client waits for the server: for ever on one that runs no
    // more cycles, and RtMidi's port a second for a cycle that a server
    // that stopped never runs. Then both clients are left to the end of
    // the process, which is near: the server, if it lives, sees them go.
    if (server_lost_ || watch_->server_stopped()) leave_to_process_end(std::move(out_), std::move(watch_));
  }
  std::optional<std::string> send(std::span<const std::uint8_t> message) override {
    if (auto reason = wait_until([&] { return window_.admits(message.size(), watch_->cycles()); })) return reason;
    // Sent only while the window admits it: RtMidi finds room at once.
    out_->sendMessage(message.data(), message.size());
    window_.sent(message.size(), watch_->cycles());
    return reported();
  }
  std::optional<std::string> drain() override {
    return wait_until([&] { return window_.drained(watch_->cycles()); });
  }

 private:
  // Waits, a millisecond at a time, until `ready`; stops waiting when the
  // port goes away or the server runs no more cycles.
  template <typename Ready>
  std::optional<std::string> wait_until(Ready ready) {
    std::uint64_t cycle = watch_->cycles();
    auto since = std::chrono::steady_clock::now();
    while (true) {
      if (auto reason = watch_->gone()) {
        server_lost_ = watch_->server_stopped();
        return reason;
      }
      if (ready()) return std::nullopt;
      const auto now = std::chrono::steady_clock::now();
      if (const std::uint64_t current = watch_->cycles(); current != cycle) {
        cycle = current;
        since = now;
      } else if (now - since > JACK_STALL_LIMIT) {
        server_lost_ = true;
        return "the JACK server stopped running its cycles";
      }
      std::this_thread::sleep_for(JACK_POLL_PERIOD);
    }
  }

  std::unique_ptr<JackWatch> watch_;
  SendWindow window_;
  bool server_lost_ = false;  // the server stopped, or runs no more cycles
};

}  // namespace

MidiSystem::MidiSystem(MidiApi api, const std::string& client_name) : api_(api), client_name_(client_name) {
  keep_audio_libraries_quiet();
  {
    // Without a sequencer RtMidi throws; without a JACK server it warns and
    // has no client. Either way the system does not answer.
    const CerrCatch caught;
    try {
      out_ = std::make_unique<RtMidiOut>(rtmidi_api(api), client_name);
    } catch (const RtMidiError&) {
      out_.reset();
    }
    if (!caught.empty()) out_.reset();
  }
  if (!out_) return;
  out_->setErrorCallback(record_rtmidi_error, &error_);
  const unsigned count = out_->getPortCount();
  for (unsigned i = 0; i < count; ++i) ports_.push_back(out_->getPortName(i));
}

MidiSystem::~MidiSystem() = default;

std::unique_ptr<PortSender> MidiSystem::open(std::size_t position, std::string& error) {
  if (!out_ || position >= ports_.size()) {
    error = "it is not there";
    return nullptr;
  }
  const std::string name = ports_[position];
  // RtMidi opens by place in the list as it is now, which may have changed
  // since it was matched.
  std::optional<unsigned> place;
  const unsigned count = out_->getPortCount();
  for (unsigned i = 0; i < count && !place; ++i) {
    if (out_->getPortName(i) == name) place = i;
  }
  if (!place) {
    error = "it went away";
    return nullptr;
  }
  error_.clear();
  out_->openPort(*place, PORT_NAME);
  if (!error_.empty() || !out_->isPortOpen()) {
    error = error_.empty() ? "RtMidi could not open it" : rtmidi_reason(error_);
    return nullptr;
  }
  if (api_ == MidiApi::alsa) return std::make_unique<AlsaSender>(std::move(out_), name);
  auto watch = JackWatch::open(client_name_ + "-watch", client_name_ + ":" + PORT_NAME, name, error);
  if (!watch) return nullptr;
  return std::make_unique<JackSender>(std::move(out_), std::move(watch));
}

std::size_t SendWindow::limit_for(std::uint32_t sample_rate, std::uint32_t period_frames) {
  if (sample_rate == 0) return MOST_BYTES;
  const std::uint64_t bytes = CABLE_BYTES_PER_SECOND * DRAIN_CYCLES * period_frames / sample_rate;
  return static_cast<std::size_t>(std::min<std::uint64_t>(bytes, MOST_BYTES));
}

bool SendWindow::admits(std::size_t size, std::uint64_t cycle) {
  forget_drained(cycle);
  return held_bytes_ == 0 || held_bytes_ + cost(size) <= limit_bytes_;
}

void SendWindow::sent(std::size_t size, std::uint64_t cycle) {
  in_flight_.emplace_back(cycle, cost(size));
  held_bytes_ += cost(size);
}

bool SendWindow::drained(std::uint64_t cycle) {
  forget_drained(cycle);
  return in_flight_.empty();
}

void SendWindow::forget_drained(std::uint64_t cycle) {
  while (!in_flight_.empty() && in_flight_.front().first + DRAIN_CYCLES <= cycle) {
    held_bytes_ -= in_flight_.front().second;
    in_flight_.pop_front();
  }
}

std::optional<std::pair<int, int>> alsa_address(const std::string& port_name) {
  const auto space = port_name.rfind(' ');
  const std::string address = port_name.substr(space == std::string::npos ? 0 : space + 1);
  const auto colon = address.find(':');
  const auto digits = [](const std::string& s) {
    return !s.empty() && s.size() <= 5 && s.find_first_not_of("0123456789") == std::string::npos;
  };
  if (colon == std::string::npos || !digits(address.substr(0, colon)) || !digits(address.substr(colon + 1))) {
    return std::nullopt;
  }
  return std::pair{std::stoi(address.substr(0, colon)), std::stoi(address.substr(colon + 1))};
}

}  // namespace host
