#pragma once
// Key scripts: keystrokes, waits and syncs read from a text, typed into the
// virtual PC's keyboard buffer at their moments in virtual time.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/host_error.h"
#include "host/key_source.h"
#include "pc/bios.h"

namespace host {

struct ScriptStep {
  enum class Kind { key, wait_time, wait_interrupts, sync, mute };
  Kind kind;
  std::uint64_t value;  // key word, timer clocks, timer interrupts, or part (0: every part)
  int line;
};

// The text of the key script at `path`, or of standard input for "-". A
// script that cannot be read whole (no such file, a directory, no right to
// read it, standard input closed) gives a usage error saying why.
Result<std::string> read_key_script(const std::string& path);

// Reads a script. A token it cannot read is a usage error whose message
// names the line and the token (its first 40 characters, unprintable bytes
// as \xNN).
Result<std::vector<ScriptStep>> parse_key_script(const std::string& text);

// Types a script: each key as soon as the step before it is done and the
// buffer has room, each wait timed from the moment its step begins. When
// the script is used up and the program asks for a key with nothing typed,
// it asks for the stop with status 3.
class KeyScript final : public KeySource {
 public:
  static constexpr int USED_UP_STATUS = 3;

  explicit KeyScript(std::vector<ScriptStep> steps);
  // Who acts on a mute:N step (N 1 to 9 toggles that part, 0 clears every
  // mute); without one the steps do nothing. Called at the step's moment,
  // in the turn.
  void set_mute_handler(std::function<void(int part)> handler) { mute_ = std::move(handler); }
  void turn(const pc::Turn& turn, pc::TurnReply& reply) override;
  bool used_up() const { return next_ >= steps_.size(); }

 private:
  // Begins the step at next_ (its wait starts now).
  void begin(const pc::Turn& turn);
  void advance(const pc::Turn& turn);
  // Runs the steps that are done by now; true when a sync was among them.
  bool run_steps(const pc::Turn& turn);

  std::vector<ScriptStep> steps_;
  std::size_t next_ = 0;
  bool begun_ = false;
  pc::Ticks due_ = 0;
  std::uint64_t interrupts_due_ = 0;
  std::function<void(int)> mute_;
};

}  // namespace host
