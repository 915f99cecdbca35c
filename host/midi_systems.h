#pragma once
// The MIDI systems behind the port: destination, ALSA and JACK, through
// RtMidi, with what RtMidi does not do itself: keeping libjack, alsa-lib
// and RtMidi off the terminal, and seeing a port or a JACK server go away.
// Used by midi_port.cpp only.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/command_line.h"
#include "host/midi_port.h"

class RtMidiOut;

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
  bool answered() const { return out_ != nullptr; }
  // The names of its output ports, in the system's own order.
  const std::vector<std::string>& ports() const { return ports_; }
  // Opens ports()[position] and connects our port to it. Once only: the
  // system's client goes to the sender. Null with `error` set to the
  // reason when it cannot be opened.
  std::unique_ptr<PortSender> open(std::size_t position, std::string& error);

 private:
  MidiApi api_;
  std::string client_name_;
  std::unique_ptr<RtMidiOut> out_;
  std::vector<std::string> ports_;
  std::string error_;  // what RtMidi last reported
};

// Paces what goes to RtMidi's JACK client. RtMidi spins until there is room
// in its ringbuffer for a message, and only the server's process cycle makes
// room: with a server that died, a full ringbuffer would hold the program
// forever. Our own watch client counts the cycles; what was sent in the
// last few of them is all that can still be in the ringbuffer, and a
// message is admitted only while that stays within a limit far below its
// size. The limit is what a MIDI cable carries in those cycles, so that a
// run on the virtual clock, which writes its bytes much faster than real
// time, reaches the port no faster than a sound module behind it or a
// receiver sized for a cable can take it.
class SendWindow {
 public:
  // RtMidi's ringbuffer holds 16 KiB; no more than half of it is used.
  static constexpr std::size_t MOST_BYTES = 8 * 1024;
  // A message sent while the watch counted cycle C is out of the
  // ringbuffer once it counts C + DRAIN_CYCLES, whatever order the two
  // clients run in within a cycle.
  static constexpr std::uint64_t DRAIN_CYCLES = 4;
  // A MIDI cable carries a byte in 320 µs.
  static constexpr std::uint64_t CABLE_BYTES_PER_SECOND = 3125;

  // The limit for a server that runs `period_frames` frames a cycle at
  // `sample_rate` frames a second.
  static std::size_t limit_for(std::uint32_t sample_rate, std::uint32_t period_frames);
  explicit SendWindow(std::size_t limit_bytes) : limit_bytes_(limit_bytes) {}

  // Whether a message of `size` bytes may be sent in cycle `cycle`. One
  // larger than the limit goes when nothing else is in the ringbuffer.
  bool admits(std::size_t size, std::uint64_t cycle);
  // A message of `size` bytes was sent; `cycle` is read after sending.
  void sent(std::size_t size, std::uint64_t cycle);
  // Whether everything sent has left the ringbuffer by cycle `cycle`.
  bool drained(std::uint64_t cycle);

 private:
  // Bytes a message takes in the ringbuffer: itself and its size.
  static constexpr std::size_t cost(std::size_t size) { return size + sizeof(int); }
  void forget_drained(std::uint64_t cycle);

  std::size_t limit_bytes_;
  std::deque<std::pair<std::uint64_t, std::size_t>> in_flight_;  // cycle, bytes
  std::size_t held_bytes_ = 0;
};

// The ALSA sequencer address at the end of a port name as RtMidi gives it,
// "Midi Through:Midi Through Port-0 14:0": client 14, port 0.
std::optional<std::pair<int, int>> alsa_address(const std::string& port_name);

}  // namespace host
