#include "host/midi_systems.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <RtMidi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <thread>

#include "host/process_end.h"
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

// What a JACK port's process callback shares with its sender. The ring
// takes whole messages, each behind its header, from the sender's thread to
// the server's process thread without a lock: one writer, one reader, each
// moving its own position only once what it wrote or read is complete.
struct JackPortState {
  struct Header {
    std::uint32_t frame;  // the frame its time maps to
    std::uint32_t size;   // bytes after the header
  };
  // Room for the largest system-exclusive message and what comes behind it.
  static constexpr std::size_t RING_BYTES = std::size_t{1} << 18;

  jack_client_t* client = nullptr;
  jack_port_t* port = nullptr;
  std::string own_port;
  std::string destination;
  std::unique_ptr<std::uint8_t[]> ring = std::make_unique<std::uint8_t[]>(RING_BYTES);
  std::atomic<std::uint64_t> written{0};  // bytes the sender put in the ring
  std::atomic<std::uint64_t> read{0};     // bytes the process callback took out
  // Process cycles begun: once one has begun, the one before it has ended.
  std::atomic<std::uint64_t> cycles{0};
  // The largest event an empty port buffer takes, as the last cycle found:
  // 0 until the first cycle.
  std::atomic<std::size_t> largest_event{0};
  // Messages the process callback dropped because even an empty port
  // buffer could not take them.
  std::atomic<std::uint64_t> dropped{0};
  std::atomic<bool> server_stopped{false};
  std::atomic<bool> ports_changed{false};
  // The process callback's own: where the last message written leaves the
  // cable free, so that none follows sooner, even one written late.
  std::optional<CablePace> cable;

  // The sender's side: false when there is no room for it yet.
  bool push(std::uint32_t frame, std::span<const std::uint8_t> message) {
    const std::uint64_t at = written.load(std::memory_order_relaxed);
    if (RING_BYTES - (at - read.load(std::memory_order_acquire)) < sizeof(Header) + message.size()) return false;
    const Header header{frame, static_cast<std::uint32_t>(message.size())};
    copy_in(at, reinterpret_cast<const std::uint8_t*>(&header), sizeof header);
    copy_in(at + sizeof header, message.data(), message.size());
    written.store(at + sizeof header + message.size(), std::memory_order_release);
    return true;
  }
  bool empty() const { return read.load(std::memory_order_acquire) == written.load(std::memory_order_acquire); }

  // The process callback's side: the oldest message's header, once it is
  // whole in the ring.
  std::optional<Header> peek() const {
    const std::uint64_t at = read.load(std::memory_order_relaxed);
    if (written.load(std::memory_order_acquire) == at) return std::nullopt;
    Header header;
    copy_out(at, reinterpret_cast<std::uint8_t*>(&header), sizeof header);
    return header;
  }
  // Takes the oldest message out into `into`, its header's size long, or
  // drops it when `into` is null.
  void pop(std::uint8_t* into, std::size_t size) {
    const std::uint64_t at = read.load(std::memory_order_relaxed);
    if (into) copy_out(at + sizeof(Header), into, size);
    read.store(at + sizeof(Header) + size, std::memory_order_release);
  }

 private:
  void copy_in(std::uint64_t at, const std::uint8_t* from, std::size_t size) {
    const std::size_t start = at % RING_BYTES, first = std::min(size, RING_BYTES - start);
    std::copy_n(from, first, ring.get() + start);
    std::copy_n(from + first, size - first, ring.get());
  }
  void copy_out(std::uint64_t at, std::uint8_t* into, std::size_t size) const {
    const std::size_t start = at % RING_BYTES, first = std::min(size, RING_BYTES - start);
    std::copy_n(ring.get() + start, first, into);
    std::copy_n(ring.get(), size - first, into + first);
  }
};

// In the server's process thread: writes every message whose frame has come
// at its own frame in this cycle, in order, none sooner after the one
// before it than a cable carries that. One that does not fit in the
// port's buffer any more waits, with all behind it, for the next cycle; one
// that an empty buffer cannot take either is dropped, never waited for.
int write_jack_port(jack_nframes_t frames, void* arg) {
  auto* state = static_cast<JackPortState*>(arg);
  state->cycles.fetch_add(1, std::memory_order_acq_rel);
  void* buffer = jack_port_get_buffer(state->port, frames);
  jack_midi_clear_buffer(buffer);
  const std::size_t largest = jack_midi_max_event_size(buffer);
  state->largest_event.store(largest, std::memory_order_release);
  const jack_nframes_t start = jack_last_frame_time(state->client);
  while (const auto header = state->peek()) {
    if (header->size > largest) {
      state->pop(nullptr, header->size);
      state->dropped.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    const auto offset = cycle_offset(header->frame, start, frames, state->cable->free_at());
    if (!offset || jack_midi_max_event_size(buffer) < header->size) break;
    jack_midi_data_t* data = jack_midi_event_reserve(buffer, *offset, header->size);
    if (!data) break;
    state->pop(data, header->size);
    state->cable->occupy(start + *offset, header->size);
  }
  return 0;
}

// In libjack's own threads.
void on_jack_shutdown(jack_status_t, const char*, void* arg) {
  static_cast<JackPortState*>(arg)->server_stopped.store(true, std::memory_order_release);
}
void on_jack_port_registration(jack_port_id_t, int registered, void* arg) {
  if (!registered) static_cast<JackPortState*>(arg)->ports_changed.store(true, std::memory_order_release);
}

// Sends to a JACK port of our own client through the ring: each message
// stamped with the frame it was handed over at, paced to a cable, and
// written by the process callback at that frame one period later.
class JackSender final : public PortSender {
 public:
  explicit JackSender(std::unique_ptr<JackPortState> state)
      : state_(std::move(state)), pace_(jack_get_sample_rate(state_->client)) {}
  ~JackSender() override {
    // Closing a client waits for the server: for ever on one that runs no
    // more cycles, and a while on one that stopped. Then the client is left
    // to the end of the process, which is near: the server, if it lives,
    // sees it go.
    if (server_lost_ || state_->server_stopped.load(std::memory_order_acquire)) {
      leave_to_process_end(std::move(state_));
    } else {
      jack_client_close(state_->client);
    }
  }
  std::optional<std::string> send(std::span<const std::uint8_t> message) override {
    // The largest event the port takes is known from the first cycle on.
    if (auto reason = wait_until([&] { return state_->largest_event.load(std::memory_order_acquire) != 0; }, true)) {
      return reason;
    }
    if (message.size() > largest_message()) {
      ++refused_;
      return std::nullopt;
    }
    const std::uint32_t frame = pace_.departure(jack_frame_time(state_->client), message.size());
    // The program runs no further ahead of the port than the periods a
    // cable's bytes take to reach it.
    const auto lead = static_cast<std::int32_t>(LEAD_PERIODS * jack_get_buffer_size(state_->client));
    if (auto reason = wait_until([&] {
          return static_cast<std::int32_t>(frame - jack_frame_time(state_->client)) <= lead &&
                 state_->push(frame, message);
        })) {
      return reason;
    }
    return std::nullopt;
  }
  std::optional<std::string> drain() override {
    std::optional<std::uint64_t> emptied;
    // The cycle that took the last message out writes it to the receiver
    // and had begun before the ring was seen empty; once a later one has
    // begun, it has ended.
    return wait_until(
        [&] {
          if (!emptied) {
            if (!state_->empty()) return false;
            emptied = state_->cycles.load(std::memory_order_acquire);
          }
          return state_->cycles.load(std::memory_order_acquire) > *emptied;
        },
        true);
  }
  // An empty port buffer's room, and no more than the ring holds behind a
  // header; 0 until the first cycle.
  std::size_t largest_message() const override {
    return std::min(state_->largest_event.load(std::memory_order_acquire),
                    JackPortState::RING_BYTES - sizeof(JackPortState::Header));
  }
  std::uint64_t dropped() const override { return refused_ + state_->dropped.load(std::memory_order_relaxed); }

 private:
  static constexpr std::uint32_t LEAD_PERIODS = 4;

  std::optional<std::string> gone() const {
    if (state_->server_stopped.load(std::memory_order_acquire)) return "the JACK server stopped";
    if (state_->ports_changed.exchange(false, std::memory_order_acq_rel)) {
      if (!jack_port_by_name(state_->client, state_->destination.c_str())) return "its JACK port was removed";
      if (!jack_port_by_name(state_->client, state_->own_port.c_str())) return "the JACK server removed our port";
    }
    return std::nullopt;
  }

  // Waits, a millisecond at a time, until `ready`; stops waiting when the
  // port goes away or the server runs no cycle for JACK_STALL_LIMIT while
  // messages wait for it or, with `for_a_cycle`, while `ready` waits for one.
  template <typename Ready>
  std::optional<std::string> wait_until(Ready ready, bool for_a_cycle = false) {
    while (true) {
      if (auto reason = gone()) {
        server_lost_ = state_->server_stopped.load(std::memory_order_acquire);
        return reason;
      }
      const bool done = ready();
      const auto now = std::chrono::steady_clock::now();
      if (const std::uint64_t cycle = state_->cycles.load(std::memory_order_acquire);
          cycle != cycle_ || (state_->empty() && !(for_a_cycle && !done))) {
        cycle_ = cycle;
        since_ = now;
      } else if (now - since_ > JACK_STALL_LIMIT) {
        server_lost_ = true;
        return "the JACK server stopped running its cycles";
      }
      if (done) return std::nullopt;
      std::this_thread::sleep_for(JACK_POLL_PERIOD);
    }
  }

  std::unique_ptr<JackPortState> state_;
  CablePace pace_;
  // The last cycle count seen, and when it was seen to change.
  std::uint64_t cycle_ = 0;
  std::chrono::steady_clock::time_point since_ = std::chrono::steady_clock::now();
  bool server_lost_ = false;  // the server stopped, or runs no more cycles
  std::uint64_t refused_ = 0;  // messages larger than largest_message()
};

}  // namespace

MidiSystem::MidiSystem(MidiApi api, const std::string& client_name) : api_(api) {
  keep_audio_libraries_quiet();
  if (api == MidiApi::jack) {
    // Without a server there is no client: the system does not answer.
    jack_ = jack_client_open(client_name.c_str(), JackNoStartServer, nullptr);
    if (!jack_) return;
    // The ports that take MIDI in, as the server lists them.
    if (const char** names = jack_get_ports(jack_, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput)) {
      for (const char** name = names; *name; ++name) ports_.push_back(*name);
      jack_free(names);
    }
    return;
  }
  {
    // Without a sequencer RtMidi throws or warns. Either way the system
    // does not answer.
    const CerrCatch caught;
    try {
      out_ = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, client_name);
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

MidiSystem::~MidiSystem() {
  if (jack_) jack_client_close(jack_);
}

Result<std::unique_ptr<PortSender>> MidiSystem::open(std::size_t position) {
  const auto fail = [](std::string reason) { return HostError{HostError::Kind::port, std::move(reason)}; };
  if (!answered() || position >= ports_.size()) {
    return fail("it is not there");
  }
  const std::string name = ports_[position];
  if (api_ == MidiApi::jack) return open_jack(name);
  // RtMidi opens by place in the list as it is now, which may have changed
  // since it was matched.
  std::optional<unsigned> place;
  const unsigned count = out_->getPortCount();
  for (unsigned i = 0; i < count && !place; ++i) {
    if (out_->getPortName(i) == name) place = i;
  }
  if (!place) {
    return fail("it went away");
  }
  error_.clear();
  out_->openPort(*place, PORT_NAME);
  if (!error_.empty() || !out_->isPortOpen()) {
    return fail(error_.empty() ? "RtMidi could not open it" : rtmidi_reason(error_));
  }
  return std::unique_ptr<PortSender>(std::make_unique<AlsaSender>(std::move(out_), name));
}

Result<std::unique_ptr<PortSender>> MidiSystem::open_jack(const std::string& name) {
  auto state = std::make_unique<JackPortState>();
  state->client = std::exchange(jack_, nullptr);
  state->destination = name;
  state->cable.emplace(jack_get_sample_rate(state->client));
  const auto fail = [&](const std::string& reason) -> Result<std::unique_ptr<PortSender>> {
    jack_client_close(state->client);
    return HostError{HostError::Kind::port, reason};
  };
  state->port = jack_port_register(state->client, PORT_NAME, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  if (!state->port) return fail("the JACK server refused our port");
  state->own_port = jack_port_name(state->port);
  jack_on_info_shutdown(state->client, on_jack_shutdown, state.get());
  jack_set_process_callback(state->client, write_jack_port, state.get());
  jack_set_port_registration_callback(state->client, on_jack_port_registration, state.get());
  if (jack_activate(state->client) != 0) return fail("the JACK server refused a client");
  if (!jack_port_by_name(state->client, name.c_str())) return fail("it went away");
  if (jack_connect(state->client, state->own_port.c_str(), name.c_str()) != 0) {
    return fail("cannot connect " + state->own_port + " to it");
  }
  return std::unique_ptr<PortSender>(std::make_unique<JackSender>(std::move(state)));
}

std::uint32_t CablePace::departure(std::uint32_t now, std::size_t size) {
  const std::uint32_t start = free_at_ && static_cast<std::int32_t>(*free_at_ - now) > 0 ? *free_at_ : now;
  occupy(start, size);
  return start;
}

void CablePace::occupy(std::uint32_t start, std::size_t size) {
  // Straight behind the message before it, the fraction of a frame that one
  // left over counts too.
  if (!free_at_ || start != *free_at_) remainder_ = 0;
  const std::uint64_t sub_frames = remainder_ + std::uint64_t{size} * sample_rate_;
  free_at_ = start + static_cast<std::uint32_t>(sub_frames / CABLE_BYTES_PER_SECOND);
  remainder_ = sub_frames % CABLE_BYTES_PER_SECOND;
}

std::optional<std::uint32_t> cycle_offset(std::uint32_t stamp, std::uint32_t cycle_start, std::uint32_t frames,
                                          std::optional<std::uint32_t> not_before) {
  std::uint32_t lands = stamp + frames;
  if (not_before && static_cast<std::int32_t>(*not_before - lands) > 0) lands = *not_before;
  const std::int32_t offset = static_cast<std::int32_t>(lands - cycle_start);
  if (offset >= static_cast<std::int64_t>(frames)) return std::nullopt;
  return static_cast<std::uint32_t>(std::max(offset, 0));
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
