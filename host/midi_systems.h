#pragma once
// The MIDI systems behind the port: destination: ALSA through RtMidi, with
// what RtMidi does not do itself (keeping alsa-lib and RtMidi off the
// terminal, seeing a port go away), and JACK through libjack, each message
// written at its own frame. Used by midi_port.cpp only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/command_line.h"
#include "host/midi_port.h"

class RtMidiOut;
struct _jack_client;

namespace host {

// One MIDI system asked for its output ports, kept open so that a port is
// opened by its place in the very list that was matched.
class MidiSystem {
 public:
  // Asks `api`; our client on it is named `client_name`. A system that does
  // not answer has no ports.
  MidiSystem(MidiApi api, const std::string& client_name);
  ~MidiSystem();
  MidiSystem(const MidiSystem&) = delete;
  MidiSystem& operator=(const MidiSystem&) = delete;

  MidiApi api() const { return api_; }
  bool answered() const { return out_ != nullptr || jack_ != nullptr; }
  // The names of its output ports, in the system's own order.
  const std::vector<std::string>& ports() const { return ports_; }
  // Opens ports()[position] and connects our port to it. Once only: the
  // system's client goes to the sender. A port error giving the reason when
  // it cannot be opened.
  Result<std::unique_ptr<PortSender>> open(std::size_t position);

 private:
  // Registers our port on our client, connects it to `name` and hands the
  // client to the sender.
  Result<std::unique_ptr<PortSender>> open_jack(const std::string& name);

  MidiApi api_;
  std::unique_ptr<RtMidiOut> out_;  // ALSA
  _jack_client* jack_ = nullptr;     // JACK: our client, until a port is opened
  std::vector<std::string> ports_;
  std::string error_;  // what RtMidi last reported
};

// Where a JACK port's messages go in time. The sender stamps each message
// with the frame it was handed over at, delayed where the message before it
// still occupies a MIDI cable: a run on the virtual clock, which writes its
// bytes much faster than real time, reaches the port no faster than a sound
// module behind it or a receiver sized for a cable can take it. The process
// callback keeps one too, of the frames the messages were written at, so
// that one written late does not bring the next nearer to it.
class CablePace {
 public:
  // A MIDI cable carries a byte in 320 µs.
  static constexpr std::uint64_t CABLE_BYTES_PER_SECOND = 3125;

  explicit CablePace(std::uint32_t sample_rate) : sample_rate_(sample_rate) {}
  // The frame at which a message of `size` bytes handed over at frame `now`
  // starts on the cable: `now`, or the end of the message before it. Frames
  // count as JACK's do, wrapping at 2^32.
  std::uint32_t departure(std::uint32_t now, std::size_t size);
  // The frame from which the cable is free, once a message has been on it.
  std::optional<std::uint32_t> free_at() const { return free_at_; }
  // A message of `size` bytes goes on the cable at frame `start`, which is
  // free_at() or later.
  void occupy(std::uint32_t start, std::size_t size);

 private:
  std::uint32_t sample_rate_;
  std::optional<std::uint32_t> free_at_;  // the frame at which the cable is free
  std::uint64_t remainder_ = 0;           // and the fraction of a frame beyond it, in 1/3125
};

// Where in the process cycle that starts at frame `cycle_start` and runs
// `frames` frames a message stamped `stamp` is written: one period after
// its stamp, so that messages handed over at different moments of a period
// keep their distances, but not before frame `not_before` (where the cable
// is free of the message written before it), and at once when that is
// already past. Nothing while that frame is still to come: it waits for a
// later cycle.
std::optional<std::uint32_t> cycle_offset(std::uint32_t stamp, std::uint32_t cycle_start, std::uint32_t frames,
                                          std::optional<std::uint32_t> not_before);

// The ALSA sequencer address at the end of a port name as RtMidi gives it,
// "Midi Through:Midi Through Port-0 14:0": client 14, port 0.
std::optional<std::pair<int, int>> alsa_address(const std::string& port_name);

}  // namespace host
