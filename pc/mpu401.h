#pragma once
// A Roland MPU-401 on two ports: data (offset 0) and status/command
// (offset 1). It answers the reset command and the UART-mode command with an
// acknowledge byte, passes data bytes on to a MIDI sink, and models the MIDI
// wire rate: after each data byte it is busy (DRR set) for the time the byte
// takes at 31,250 baud. Received bytes (acknowledges) wait in a small queue
// and raise IRQ 2 while any is waiting.

#include <array>
#include <cstdint>
#include <vector>

#include "hardware/hardware.h"
#include "pc/io.h"
#include "pc/types.h"

namespace pc {

class Machine;

// Time one MIDI byte takes on the wire: 10 bits at 31,250 baud, 320 µs.
inline constexpr Ticks MIDI_BYTE_TICKS = us_to_ticks(320);

// One byte written to the interface, with the moment it was written.
struct MpuWrite {
  Ticks time;              // virtual time of the write
  std::uint64_t tick;      // timer interrupts (IRQ 0) delivered before it
  bool command;            // written to the command port, not the data port
  bool uart;               // the interface was in UART mode when it came
  std::uint8_t byte;
};

// Where the interface's bytes go: a log, a file, a MIDI port, a synthesizer.
class MidiSink {
 public:
  virtual ~MidiSink() = default;
  // Every byte written to the data or the command port, in order.
  virtual void mpu_write(const MpuWrite& write) = 0;
  // The run is ending: write out whatever is held back.
  virtual void flush() {}
  // The run is ending, however it ends: send all-notes-off and
  // reset-all-controllers on every channel straight to the destination,
  // so that nothing hangs on at the sound module. Only destinations that
  // reach a sound module do anything.
  virtual void silence() {}
};

// Keeps every write in memory, for tests and tools.
class MemoryMidiSink : public MidiSink {
 public:
  void mpu_write(const MpuWrite& write) override { writes.push_back(write); }
  // The data-port bytes only, in order.
  std::vector<std::uint8_t> data_bytes() const;
  std::vector<MpuWrite> writes;
};

class Mpu401 : public IoDevice {
 public:
  // The receive queue's size: bytes beyond it are lost.
  static constexpr std::size_t QUEUE_SIZE = 16;

  Mpu401(Machine& machine, MidiSink* sink);

  // Power-on and the reset command: command mode, nothing received, the
  // interrupt line low. A byte still on the MIDI wire goes on being sent.
  void reset();

  bool uart_mode() const { return uart_; }
  // Time at which the interface can take the next byte.
  Ticks ready_at() const { return busy_until_; }
  // Puts a byte into the receive queue, as MIDI input would, and raises
  // IRQ 2; with the queue full the byte is lost (and counted).
  void receive(std::uint8_t byte);
  std::size_t waiting() const { return queue_size_; }
  void set_sink(MidiSink* sink) { sink_ = sink; }
  // What the model does not handle, counted: received bytes lost to a full
  // queue, commands other than reset and UART mode (acknowledged and
  // otherwise ignored), and data bytes written in command mode (passed on
  // to the sink as if in UART mode).
  struct Unmodelled {
    std::uint64_t queue_overruns = 0;
    std::uint64_t commands = 0;
    std::uint64_t data_in_command_mode = 0;
  };
  const Unmodelled& unmodelled() const { return unmodelled_; }

  std::uint8_t read(std::uint16_t offset) override;
  void write(std::uint16_t offset, std::uint8_t value) override;

 private:
  void command(std::uint8_t value);

  Machine& machine_;
  MidiSink* sink_;
  bool uart_ = false;
  Ticks busy_until_ = 0;
  std::array<std::uint8_t, QUEUE_SIZE> queue_{};
  std::size_t queue_head_ = 0;
  std::size_t queue_size_ = 0;
  Unmodelled unmodelled_;
};

}  // namespace pc
