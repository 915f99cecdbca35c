#include "host/key_script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "host/pc_keys.h"

namespace host {

namespace {

constexpr std::uint64_t NS_PER_SECOND = 1'000'000'000;

// The digits of `text` as a whole number; nothing when there are none, when
// there is anything else, or when it does not fit.
std::optional<std::uint64_t> whole_number(std::string_view text) {
  std::uint64_t value = 0;
  // For an unsigned value from_chars takes no sign and no leading blank. It stops at the first
  // other character, so "5x" is caught by the test on `end`.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A fraction's digits (after the point) in nanoseconds of a unit of
// `unit_ns`, rounded to the nearest; digits past the ninth count no more.
std::optional<std::uint64_t> fraction_ns(std::string_view digits, std::uint64_t unit_ns) {
  std::uint64_t value = 0;
  std::uint64_t scale = 1;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    // Digits past the ninth are left out of the value but must still be digits. The cap keeps
    // value below 1e9, so value * unit_ns fits in 64 bits.
    if (scale < NS_PER_SECOND) {
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
      scale *= 10;
    }
  }
  // Adding half the scale rounds to the nearest: "25" of a second is (25 * 1e9 + 50) / 100 =
  // 250,000,000 ns. No digits at all give 0.
  return (value * unit_ns + scale / 2) / scale;
}

// "wait:N<unit>" with N a decimal number, maybe with a fraction; waits of
// more than MAX_WAIT_S seconds or MAX_WAIT_INTERRUPTS interrupts, and
// numbers that do not fit, are not read.
std::optional<ScriptStep> parse_wait(std::string_view token, int line) {
  constexpr std::uint64_t MAX_WAIT_S = 1'000'000'000;
  constexpr std::uint64_t MAX_WAIT_INTERRUPTS = 1'000'000'000'000;
  std::string_view body = token.substr(5);
  // The unit is the run of letters at the end: "1.5ms" splits into "1.5" and "ms".
  std::size_t unit_at = body.size();
  while (unit_at > 0 && std::isalpha(static_cast<unsigned char>(body[unit_at - 1]))) --unit_at;
  const std::string_view number = body.substr(0, unit_at);
  const std::string_view unit = body.substr(unit_at);
  const auto point = number.find('.');
  const std::string_view whole_digits = number.substr(0, point);
  const std::string_view fraction_digits =
      point == std::string_view::npos ? std::string_view() : number.substr(point + 1);
  if (whole_digits.empty() && fraction_digits.empty()) return std::nullopt;
  // "5", "5.", ".5" and "5.25" are numbers.
  const auto whole = whole_digits.empty() ? std::optional<std::uint64_t>(0) : whole_number(whole_digits);
  if (!whole) return std::nullopt;
  if (unit == "t") {
    // Interrupts come whole, so even "3.t" is refused.
    if (point != std::string_view::npos || *whole > MAX_WAIT_INTERRUPTS) return std::nullopt;
    return ScriptStep{ScriptStep::Kind::wait_interrupts, *whole, line};
  }
  if (unit != "s" && unit != "ms") return std::nullopt;
  // The wait as whole seconds and nanoseconds.
  const std::uint64_t unit_ns = unit == "s" ? NS_PER_SECOND : NS_PER_SECOND / 1000;
  const std::uint64_t per_second = NS_PER_SECOND / unit_ns;
  const auto fraction = fraction_ns(fraction_digits, unit_ns);
  if (!fraction) return std::nullopt;
  const std::uint64_t seconds = *whole / per_second;
  // For "wait:1500.5ms" per_second is 1000, so seconds is 1 and ns is 500 * 1,000,000 + 500,000 =
  // 500,500,000.
  const std::uint64_t ns = *whole % per_second * unit_ns + *fraction;
  if (seconds > MAX_WAIT_S) return std::nullopt;
  // Seconds and the remainder are converted apart, because a long wait held in nanoseconds and
  // multiplied by the PIT rate would overflow 64 bits. The remainder is rounded to the nearest
  // tick.
  const std::uint64_t ticks = seconds * pc::PIT_INPUT_HZ + (ns * pc::PIT_INPUT_HZ + NS_PER_SECOND / 2) / NS_PER_SECOND;
  return ScriptStep{ScriptStep::Kind::wait_time, ticks, line};
}

// A token as an error message quotes it: at most 40 characters, bytes that
// are not printable ASCII written as \xNN.
std::string quoted(std::string_view token) {
  constexpr std::size_t MAX_SHOWN = 40;
  std::string out = "'";
  for (std::size_t i = 0; i < token.size() && i < MAX_SHOWN; ++i) {
    const auto c = static_cast<unsigned char>(token[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  out += "'";
  if (token.size() > MAX_SHOWN) out += " (" + std::to_string(token.size()) + " characters; the first 40 shown)";
  return out;
}

std::optional<ScriptStep> parse_token(const std::string& token, int line) {
  // A token that starts with "wait:" and has more after it is settled here and is not tried as a
  // key name. A bare "wait:" or "mute:10" matches none of the special forms and goes on to
  // key_by_name.
  if (token.size() > 5 && token.compare(0, 5, "wait:") == 0) return parse_wait(token, line);
  if (token == "sync") return ScriptStep{ScriptStep::Kind::sync, 0, line};
  if (token.size() == 6 && token.compare(0, 5, "mute:") == 0 && token[5] >= '0' && token[5] <= '9') {
    return ScriptStep{ScriptStep::Kind::mute, static_cast<std::uint64_t>(token[5] - '0'), line};
  }
  if (const auto key = key_by_name(token)) return ScriptStep{ScriptStep::Kind::key, *key, line};
  return std::nullopt;
}

// "char:" in any case, as key names are read.
bool is_char_prefix(std::string_view text) {
  constexpr std::string_view PREFIX = "char:";
  if (text.size() != PREFIX.size()) return false;
  for (std::size_t k = 0; k < PREFIX.size(); ++k) {
    if (std::tolower(static_cast<unsigned char>(text[k])) != PREFIX[k]) return false;
  }
  return true;
}

}  // namespace

Result<std::string> read_key_script(const std::string& path) {
  const bool standard_input = path == "-";
  const std::string name = standard_input ? "the key script on standard input" : "the key script " + path;
  const int fd = standard_input ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const auto fail = [&](const char* reason) -> Result<std::string> {
    if (fd >= 0 && !standard_input) close(fd);
    return HostError{HostError::Kind::usage, "cannot read " + name + ": " + reason};
  };
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) return fail(std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return fail("it is a directory");
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(std::strerror(errno));
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (!standard_input) close(fd);
  return text;
}

Result<std::vector<ScriptStep>> parse_key_script(const std::string& text) {
  std::vector<ScriptStep> steps;
  int line = 1;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else {
      std::size_t end = i;
      while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
      // "char:" may name a blank or a '#': it takes the next character.
      if (end - i == 5 && is_char_prefix(std::string_view(text).substr(i, 5)) && end < text.size() && text[end] == ' ') {
        ++end;
      }
      const std::string token = text.substr(i, end - i);
      const auto step = parse_token(token, line);
      if (!step) {
        return HostError{HostError::Kind::usage,
                         "key script line " + std::to_string(line) + ": cannot read " + quoted(token)};
      }
      steps.push_back(*step);
      i = end;
    }
  }
  return steps;
}

KeyScript::KeyScript(std::vector<ScriptStep> steps) : steps_(std::move(steps)) {}

void KeyScript::begin(const pc::Turn& turn) {
  if (begun_ || used_up()) return;
  begun_ = true;
  const ScriptStep& step = steps_[next_];
  if (step.kind == ScriptStep::Kind::wait_time) due_ = turn.now + step.value;
  if (step.kind == ScriptStep::Kind::wait_interrupts) interrupts_due_ = turn.timer_interrupts + step.value;
}

void KeyScript::advance(const pc::Turn& turn) {
  ++next_;
  begun_ = false;
  begin(turn);
}

bool KeyScript::run_steps(const pc::Turn& turn) {
  bool synced = false;
  begin(turn);
  while (!used_up()) {
    const ScriptStep& step = steps_[next_];
    bool done = false;
    switch (step.kind) {
      case ScriptStep::Kind::key:
        // A full buffer holds the rest back until the program makes room.
        done = turn.keyboard.push(static_cast<std::uint16_t>(step.value));
        break;
      case ScriptStep::Kind::wait_time:
        done = turn.now >= due_;
        break;
      case ScriptStep::Kind::wait_interrupts:
        done = turn.timer_interrupts >= interrupts_due_;
        break;
      case ScriptStep::Kind::sync:
        // Only a poll that finds the buffer empty completes it.
        done = turn.kind == pc::TurnKind::key_poll && turn.keyboard.empty();
        synced = synced || done;
        break;
      case ScriptStep::Kind::mute:
        if (mute_) mute_(static_cast<int>(step.value));
        done = true;
        break;
    }
    if (!done) return synced;
    advance(turn);
  }
  return synced;
}

void KeyScript::turn(const pc::Turn& turn, pc::TurnReply& reply) {
  const bool synced = run_steps(turn);
  if (used_up()) {
    // The poll that completed the last sync is not yet the one that finds
    // nothing more to come: the program is given the next.
    if (turn.kind == pc::TurnKind::key_poll && turn.keyboard.empty() && !synced) {
      reply.stop = pc::StopRequest{USED_UP_STATUS, "the key script is used up and the program waits for a key"};
    }
    return;
  }
  const ScriptStep& step = steps_[next_];
  switch (step.kind) {
    case ScriptStep::Kind::key:
      ask_poll_at(reply, turn.now);  // at every platform call until there is room
      break;
    case ScriptStep::Kind::wait_time:
      ask_turn_at(reply, due_);
      break;
    case ScriptStep::Kind::wait_interrupts:
      reply.due_at_interrupts = std::min(reply.due_at_interrupts, interrupts_due_);
      break;
    case ScriptStep::Kind::sync:
    case ScriptStep::Kind::mute:
      break;
  }
}

}  // namespace host
