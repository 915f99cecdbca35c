#pragma once
// The one way between the virtual PC and the host around it.
//
// The machine keeps what it produces (every byte written to the MPU-401,
// with its time; the text screen, whose version counts its changes) and
// gives the host a turn at its service points: whenever the program polls
// and finds nothing (the keyboard empty; on the real clock also the MPU-401
// busy), waits for an interrupt, or pauses in a busy loop, and at the first
// platform call at or after a moment the host asked for. In its turn the host takes the bytes
// produced since its last turn, once, types keys into the keyboard buffer,
// draws the screen and answers when it wants its next turn and whether the
// run is to stop. The machine honours a stop at its next service point.
//
// A turn runs inside the program's platform call, between two of its
// steps, as an interrupt would; the host touches nothing but the keyboard
// buffer and reads nothing but what the turn hands it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "pc/types.h"

namespace pc {

class KeyBuffer;
struct TextScreen;

// One byte written to the interface, with the moment it was written.
struct MpuWrite {
  Ticks time;          // virtual time of the write
  std::uint64_t tick;  // timer interrupts (IRQ 0) delivered before it
  bool command;        // written to the command port, not the data port
  bool uart;           // the interface was in UART mode when it came
  std::uint8_t byte;
};

// Why the machine gives the host its turn.
enum class TurnKind : std::uint8_t {
  due,       // a moment the host asked for has come, in the midst of work
  idle,      // the program waits: an interrupt, a busy device, a pause
  key_poll,  // the program asked for a key and the buffer was empty
};

// What the machine hands the host in a turn.
struct Turn {
  TurnKind kind;
  Ticks now;
  std::uint64_t timer_interrupts;     // IRQ 0 delivered so far
  std::span<const MpuWrite> midi;     // written since the last turn, in order
  const TextScreen& screen;
  KeyBuffer& keyboard;                // where the host types
};

// How a run stops when the host ends it: its exit status and why, in words
// for the user ("the key script is used up").
struct StopRequest {
  int status;
  std::string reason;
};

// The host's answer to a turn.
struct TurnReply {
  // The next turn is due at the first platform call at or after this
  // time, or once this many timer interrupts have been delivered, even if
  // the program reaches no service point before; an idle machine wakes
  // for it. NEVER and ~0: only at service points.
  Ticks due_at = NEVER;
  std::uint64_t due_at_interrupts = ~std::uint64_t{0};
  // The next turn at the first platform call at or after this time, but
  // an idle machine does not wake for it: for what only the program can
  // let happen (room in the keyboard buffer), or what may wait for the
  // next service point.
  Ticks poll_at = NEVER;
  // Set: the run ends with this status at the machine's next service
  // point (at once when the turn came at one).
  std::optional<StopRequest> stop;
};

// The host's side of the boundary.
class Host {
 public:
  virtual ~Host() = default;
  virtual TurnReply turn(const Turn& turn) = 0;
};

}  // namespace pc
