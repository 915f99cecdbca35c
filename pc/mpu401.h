#pragma once
// A Roland MPU-401 on two ports: data (offset 0) and status/command
// (offset 1). It answers the reset command and the UART-mode command with an
// acknowledge byte, passes every byte written on through its MIDI output
// line, and models the MIDI wire rate: after each data byte it is busy (DRR
// set) for the time the byte takes at 31,250 baud. Received bytes
// (acknowledges) wait in a small queue and hold its interrupt line high
// while any is waiting.
//
// The device holds nothing of the machine: it reads the machine's clock,
// drives the two lines it is given, and says with a read of its status how
// long it stays busy, so that the machine may let that time pass.

#include <array>
#include <cstdint>
#include <functional>
#include <utility>

#include "hardware/hardware.h"
#include "pc/io.h"
#include "pc/types.h"

namespace pc {

// Time one MIDI byte takes on the wire: 10 bits at 31,250 baud, 320 µs.
inline constexpr Ticks MIDI_BYTE_TICKS = us_to_ticks(320);

class Mpu401 : public IoDevice {
 public:
  // The receive queue's size: bytes beyond it are lost.
  static constexpr std::size_t QUEUE_SIZE = 16;

  // What the device drives: its interrupt request line (true raises it,
  // false lowers it), and its MIDI output, which carries every byte written
  // to either port, the command port's marked, with whether the interface
  // was in UART mode when it came.
  using MidiOutLine = std::function<void(std::uint8_t byte, bool command, bool uart)>;
  struct Lines {
    std::function<void(bool level)> irq;
    MidiOutLine midi_out;
  };

  // `now` is the machine's clock, read at every port access.
  Mpu401(const Ticks& now, Lines lines);

  // Power-on and the reset command: command mode, nothing received, the
  // interrupt line low. A byte still on the MIDI wire goes on being sent.
  void reset();

  bool uart_mode() const { return s_.uart; }
  // Time at which the interface can take the next byte.
  Ticks ready_at() const { return s_.busy_until; }
  // Puts a byte into the receive queue, as MIDI input would, and raises
  // the interrupt line; with the queue full the byte is lost (and counted).
  void receive(std::uint8_t byte);
  std::size_t waiting() const { return s_.queue_size; }
  // Puts `line` in the place of the MIDI output and returns the one it
  // replaces: for a test that watches each byte as it is written.
  MidiOutLine replace_midi_out(MidiOutLine line) { return std::exchange(lines_.midi_out, std::move(line)); }
  // What the model does not handle, counted: received bytes lost to a full
  // queue, commands other than reset and UART mode (acknowledged and
  // otherwise ignored), and data bytes written in command mode (passed on
  // as if in UART mode).
  struct Unmodelled {
    std::uint64_t queue_overruns = 0;
    std::uint64_t commands = 0;
    std::uint64_t data_in_command_mode = 0;
  };
  const Unmodelled& unmodelled() const { return unmodelled_; }

  PortRead read(std::uint16_t offset) override;
  void write(std::uint16_t offset, std::uint8_t value) override;

 private:
  struct State {
    bool uart = false;
    Ticks busy_until = 0;
    std::array<std::uint8_t, QUEUE_SIZE> queue{};
    std::size_t queue_head = 0;
    std::size_t queue_size = 0;
  };

  void command(std::uint8_t value);

  const Ticks& now_;
  Lines lines_;
  State s_;
  Unmodelled unmodelled_;
};

}  // namespace pc
