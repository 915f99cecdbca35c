#pragma once
// The port: destination, a host MIDI output port on the ALSA sequencer or on
// JACK, and the listing of those ports for --list-ports. The decisions (which
// port a NAME means, where a message ends, when a port has gone) are made
// here without a MIDI system, so that they can be tested; midi_systems.cpp
// talks to RtMidi, libjack and alsa-lib.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/destination.h"
#include "midi/parser.h"
#include "pc/mpu401.h"

namespace host {

// "alsa" or "jack", as --midi-api names the system.
const char* api_name(MidiApi api);

// One output port a MIDI system offers, by the name the system gives it
// ("midi-monitor:input" on JACK, "Midi Through:Midi Through Port-0 14:0" on
// ALSA).
struct MidiPort {
  MidiApi api;
  std::string name;
};

// What the MIDI systems that were asked offer.
struct PortListing {
  struct System {
    MidiApi api;
    bool answered;  // false: no ALSA sequencer, no JACK server running
  };
  std::vector<System> systems;  // in the order asked: ALSA, then JACK
  // ALSA's ports, then JACK's; a port's index is its place here.
  std::vector<MidiPort> ports;
};

// What --list-ports prints: "INDEX API NAME" for each port, or, when there
// are none, one line that says so and what each system answered.
std::vector<std::string> port_listing_lines(const PortListing& listing);

// The port that port:NAME means: NAME in decimal digits is an index as
// listed; otherwise the first port whose whole name is NAME, ignoring case;
// otherwise the port whose name holds NAME, ignoring case, on the first
// system (ALSA, then JACK) where one does. Returns its index, or a port
// error of one line that names the candidates: no port matches, or NAME is
// part of several ports' names on one system.
Result<std::size_t> match_port(const std::string& name, const PortListing& listing);

// An open port, as the destination uses it. Each call returns why the port
// went away when it has, and from then on the destination calls neither
// again. Called from the machine's thread.
class PortSender {
 public:
  virtual ~PortSender() = default;
  // Sends one whole message at once.
  virtual std::optional<std::string> send(std::span<const std::uint8_t> message) = 0;
  // Waits until every message sent has left the host for the port; it
  // takes a few of the MIDI system's cycles at most.
  virtual std::optional<std::string> drain() = 0;
  // The largest message the port carries; a larger one is dropped, and
  // the rest go on.
  virtual std::size_t largest_message() const { return SIZE_MAX; }
  // How many messages were dropped for being larger, up to now.
  virtual std::uint64_t dropped() const { return 0; }
};

// Sends the data-port bytes to a port, each message as soon as its last
// byte reaches the interface; command-port bytes are not MIDI and stay
// here. A port that goes away is not an error: a notice says so once, and
// its bytes are dropped from then on.
class MidiPortSink final : public Destination {
 public:
  // `port_name` names the port in the notice.
  MidiPortSink(std::unique_ptr<PortSender> sender, std::string port_name);
  ~MidiPortSink() override;
  void take(const pc::MpuWrite& write, std::span<const std::uint8_t> message) override;
  // Waits until what was sent has left for the port.
  void flush() override;
  // Sends all-notes-off and reset-all-controllers on every channel. Only
  // whole messages go to a port, so none is cut.
  void silence(const midi::Parser& stream) override;
  // Lets the notes of newly muted parts go.
  void mutes_changed(pc::Ticks now, const midi::Parser& stream) override;
  // Whether the port went away.
  bool gone() const { return gone_; }

 private:
  void send(std::span<const std::uint8_t> message);
  void went_away(const std::string& reason);
  // Tells, the first time only, that the port dropped a message too large
  // for it.
  void tell_dropped();

  std::unique_ptr<PortSender> sender_;
  std::string port_name_;
  bool gone_ = false;
  bool dropped_told_ = false;
};

// Asks ALSA and JACK (only `only` when given) for their output ports.
// Starts no server and writes nothing on the terminal; a system that does
// not answer is marked so. Called before the run starts.
PortListing list_midi_ports(std::optional<MidiApi> only);

// --list-ports: prints port_listing_lines on standard output. Returns the
// exit status, 0.
int print_midi_ports(std::optional<MidiApi> only);

// Opens "port:NAME" on `api`, or on the first system whose port matches
// (see match_port). Our client is named after `program` and this process,
// so that two runs can play at once. On failure gives a port error of one
// line. Notices of the port going away go to `notify`.
Result<std::unique_ptr<Destination>> open_port_destination(const std::string& name, std::optional<MidiApi> api,
                                                           const std::string& program,
                                                           const Notify& notify = notice_on_stderr);

}  // namespace host
