#pragma once
// A JACK MIDI receiver of a test's own: a client with one input port that
// keeps every event it is given, its bytes and the absolute frame it came
// at (the cycle's first frame and the event's offset in it), for the tests
// that check what reaches a JACK port and when. Links libjack.

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace jack_test {

class Receiver {
 public:
  struct Event {
    std::uint32_t frame;
    std::vector<std::uint8_t> bytes;
  };

  // Opens client `client` with port "input" on the server named `server`
  // and activates it; ok() tells whether it did.
  Receiver(const std::string& server, const std::string& client)
      : bytes_(std::make_unique<std::uint8_t[]>(BYTES)), events_(std::make_unique<Record[]>(EVENTS)) {
    client_ = jack_client_open(client.c_str(), static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                               nullptr, server.c_str());
    if (!client_) return;
    port_ = jack_port_register(client_, "input", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client_, on_process, this);
    if (!port_ || jack_activate(client_) != 0) {
      jack_client_close(client_);
      client_ = nullptr;
    }
  }
  ~Receiver() {
    if (client_) jack_client_close(client_);
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  bool ok() const { return client_ != nullptr; }
  jack_client_t* client() const { return client_; }
  std::uint32_t period() const { return jack_get_buffer_size(client_); }
  std::uint32_t sample_rate() const { return jack_get_sample_rate(client_); }
  // Whole frames a message of `size` bytes takes on a MIDI cable (3125
  // bytes a second) at the server's rate.
  std::uint32_t cable_frames(std::size_t size) const {
    return static_cast<std::uint32_t>(size * sample_rate() / 3125);
  }
  // The largest event this server's MIDI buffers take, as a cycle that
  // brought none found: 0 before.
  std::size_t largest_event() const { return largest_.load(std::memory_order_acquire); }
  // Whether an event came that found no room here: the test must say so.
  bool overflowed() const { return overflowed_.load(std::memory_order_acquire); }

  // The events so far.
  std::vector<Event> events() const {
    const std::size_t count = count_.load(std::memory_order_acquire);
    std::vector<Event> events;
    for (std::size_t i = 0; i < count; ++i) {
      const Record& r = events_[i];
      events.push_back({r.frame, std::vector<std::uint8_t>(bytes_.get() + r.start, bytes_.get() + r.start + r.size)});
    }
    return events;
  }
  // The events, once there are `count` of them or `limit` has passed.
  std::vector<Event> wait_for(std::size_t count, std::chrono::milliseconds limit) const {
    for (const auto until = std::chrono::steady_clock::now() + limit;
         count_.load(std::memory_order_acquire) < count && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return events();
  }
  // The ports connected to ours.
  std::vector<std::string> senders() const {
    std::vector<std::string> names;
    if (const char** connected = jack_port_get_all_connections(client_, port_)) {
      for (const char** name = connected; *name; ++name) names.emplace_back(*name);
      jack_free(connected);
    }
    return names;
  }

 private:
  static constexpr std::size_t BYTES = std::size_t{1} << 22;
  static constexpr std::size_t EVENTS = std::size_t{1} << 17;
  struct Record {
    std::uint32_t frame;
    std::size_t start;
    std::size_t size;
  };

  // In the server's process thread: nothing but copying into what was
  // set aside beforehand.
  static int on_process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<Receiver*>(arg);
    void* buffer = jack_port_get_buffer(self->port_, frames);
    const jack_nframes_t start = jack_last_frame_time(self->client_);
    const std::uint32_t count = jack_midi_get_event_count(buffer);
    if (count == 0) self->largest_.store(jack_midi_max_event_size(buffer), std::memory_order_release);
    for (std::uint32_t i = 0; i < count; ++i) {
      jack_midi_event_t event;
      if (jack_midi_event_get(&event, buffer, i) != 0) continue;
      const std::size_t n = self->count_.load(std::memory_order_relaxed);
      if (n == EVENTS || self->used_ + event.size > BYTES) {
        self->overflowed_.store(true, std::memory_order_release);
        continue;
      }
      std::copy_n(event.buffer, event.size, self->bytes_.get() + self->used_);
      self->events_[n] = {start + event.time, self->used_, event.size};
      self->used_ += event.size;
      self->count_.store(n + 1, std::memory_order_release);
    }
    return 0;
  }

  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::unique_ptr<Record[]> events_;
  std::size_t used_ = 0;  // the process thread's own
  std::atomic<std::size_t> count_{0};
  std::atomic<bool> overflowed_{false};
  std::atomic<std::size_t> largest_{0};
};

}  // namespace jack_test
