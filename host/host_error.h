#pragma once
// Why the host could not do what was asked: a kind, which decides the exit
// status, and one line for the user. What the host cannot open returns a
// Result that holds either what was opened or the HostError.

#include <string>
#include <utility>
#include <variant>

namespace host {

// Exit statuses of the host itself: a bad command line or key script, and
// an output that cannot be opened or written.
inline constexpr int STATUS_USAGE = 2;
inline constexpr int STATUS_OUTPUT = 4;

struct HostError {
  enum class Kind {
    usage,      // a bad command line or key script, or one that cannot be read
    terminal,   // no terminal to run in (standard input or output is none, or curses cannot drive it)
    output,       // a file or device asked for (log, raw, recording, screen, sound file) cannot be written
    port,         // a MIDI output port that matches nothing or cannot be opened
    soundfont,    // no SoundFont, or one that is not whole
    synthesizer,  // the built-in synthesizer's engine, or a thread to render on, cannot be started
    audio,        // no live audio output opens
  };
  Kind kind;
  std::string message;  // one line, without the program's name
};

// The exit status of each kind of error, as the host interface documents
// them: what the user got wrong before anything started is a usage error,
// what cannot be opened or written is an output error.
inline constexpr std::pair<HostError::Kind, int> EXIT_STATUSES[] = {
    {HostError::Kind::usage, STATUS_USAGE},        {HostError::Kind::terminal, STATUS_USAGE},
    {HostError::Kind::output, STATUS_OUTPUT},      {HostError::Kind::port, STATUS_OUTPUT},
    {HostError::Kind::soundfont, STATUS_OUTPUT},   {HostError::Kind::synthesizer, STATUS_OUTPUT},
    {HostError::Kind::audio, STATUS_OUTPUT},
};

// The status a run that fails with an error of `kind` exits with.
constexpr int exit_status(HostError::Kind kind) {
  for (const auto& [listed, status] : EXIT_STATUSES) {
    if (listed == kind) return status;
  }
  return STATUS_OUTPUT;  // not reached: every kind is listed
}

// What a fallible open gives: the value, or the error that kept it from
// being made. True when it holds the value.
template <class T>
class Result {
 public:
  Result(T value) : held_(std::move(value)) {}
  Result(HostError error) : held_(std::move(error)) {}
  // A result of a value that converts to T (a derived destination's pointer).
  template <class U>
  Result(Result<U>&& other)
      : held_(other ? std::variant<T, HostError>(std::move(*other)) : std::variant<T, HostError>(other.error())) {}

  explicit operator bool() const { return std::holds_alternative<T>(held_); }
  // The value; only when there is one.
  T& operator*() { return std::get<T>(held_); }
  const T& operator*() const { return std::get<T>(held_); }
  T* operator->() { return &std::get<T>(held_); }
  const T* operator->() const { return &std::get<T>(held_); }
  // The error; only when there is no value.
  const HostError& error() const { return std::get<HostError>(held_); }

 private:
  std::variant<T, HostError> held_;
};

}  // namespace host
