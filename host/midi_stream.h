#pragma once
// What the MPU-401 was sent, taken from the machine once at each host
// turn, parsed once, and handed on: each byte as it was written, for the
// destinations that keep bytes (the log, a raw file), and each whole
// message a byte completes, for those that take messages (the synthesizer,
// a port, the recording, the module watch).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "midi/parser.h"
#include "pc/host_link.h"

namespace host {

// Whatever takes what the interface sends.
class MidiOut {
 public:
  virtual ~MidiOut() = default;
  // One byte written to the data or the command port, in order, and the
  // whole message it completes on the data port (else empty). A message
  // comes with the byte that ends it, at that byte's time.
  virtual void take(const pc::MpuWrite& write, std::span<const std::uint8_t> message) = 0;
  // Why a file the user asked for is not whole, once a write has failed:
  // the one line to report. The run stops at the failure.
  virtual std::optional<std::string> failure() const { return std::nullopt; }
  // Whether failure() has something to say: cheap, asked at every turn.
  virtual bool failed() const { return false; }
  // Whether it takes messages at all: a stream whose outputs keep only
  // bytes (the log) is not parsed.
  virtual bool takes_messages() const { return true; }
};

// The one parser of the run's MIDI, in front of its outputs.
class MidiStream {
 public:
  explicit MidiStream(std::vector<MidiOut*> outs);
  // Hands `writes` on to every output, in order.
  void take(std::span<const pc::MpuWrite> writes);
  // The stream as parsed so far: what a silence cuts into.
  const midi::Parser& parser() const { return *parser_; }
  // The first failure of an output, or nothing.
  std::optional<std::string> failure() const;

 private:
  std::vector<MidiOut*> outs_;
  std::unique_ptr<midi::Parser> parser_;  // large: it holds a SysEx whole
  bool parsed_;
};

// The messages that silence a sound module whatever it was sent before:
// on every channel all-notes-off and reset-all-controllers, each with its
// status. A byte stream that was cut inside a system-exclusive message
// needs an end of exclusive before them.
std::vector<std::vector<std::uint8_t>> silence_messages();
// The same as one byte stream, with running status, after an end of
// exclusive when `sysex_open`.
std::vector<std::uint8_t> silence_bytes(bool sysex_open);

}  // namespace host
