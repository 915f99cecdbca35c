#include "host/key_script.h"

#include <cctype>
#include <charconv>
#include <cmath>

#include "host/pc_keys.h"

namespace host {

namespace {

// "wait:N<unit>" with N a decimal number, maybe with a fraction.
std::optional<ScriptStep> parse_wait(const std::string& token, int line) {
  const std::string body = token.substr(5);
  std::size_t unit_at = body.size();
  while (unit_at > 0 && std::isalpha(static_cast<unsigned char>(body[unit_at - 1]))) --unit_at;
  const std::string number = body.substr(0, unit_at);
  const std::string unit = body.substr(unit_at);
  if (number.empty() || number.find_first_not_of("0123456789.") != std::string::npos ||
      number.find('.') != number.rfind('.') || number == ".") {
    return std::nullopt;
  }
  const double n = std::stod(number);
  if (unit == "ms" || unit == "s") {
    const double seconds = unit == "s" ? n : n / 1000.0;
    if (seconds > 1e9) return std::nullopt;
    return ScriptStep{ScriptStep::Kind::wait_time,
                      static_cast<std::uint64_t>(std::llround(seconds * static_cast<double>(pc::PIT_INPUT_HZ))), line};
  }
  if (unit == "t" && number.find('.') == std::string::npos && n <= 1e12) {
    return ScriptStep{ScriptStep::Kind::wait_interrupts, static_cast<std::uint64_t>(n), line};
  }
  return std::nullopt;
}

std::optional<ScriptStep> parse_token(const std::string& token, int line) {
  if (token.size() > 5 && token.compare(0, 5, "wait:") == 0) return parse_wait(token, line);
  if (token == "sync") return ScriptStep{ScriptStep::Kind::sync, 0, line};
  if (const auto key = key_by_name(token)) return ScriptStep{ScriptStep::Kind::key, *key, line};
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<ScriptStep>> parse_key_script(const std::string& text, std::string& error) {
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
      if (end - i == 5 && text.compare(i, 5, "char:") == 0 && end < text.size() && text[end] == ' ') ++end;
      const std::string token = text.substr(i, end - i);
      const auto step = parse_token(token, line);
      if (!step) {
        error = "key script line " + std::to_string(line) + ": cannot read '" + token + "'";
        return std::nullopt;
      }
      steps.push_back(*step);
      i = end;
    }
  }
  return steps;
}

KeyScript::KeyScript(std::vector<ScriptStep> steps) : steps_(std::move(steps)) {}

void KeyScript::begin(pc::Machine& machine) {
  if (begun_ || used_up()) return;
  begun_ = true;
  const ScriptStep& step = steps_[next_];
  if (step.kind == ScriptStep::Kind::wait_time) due_ = machine.now() + step.value;
  if (step.kind == ScriptStep::Kind::wait_interrupts) interrupts_due_ = machine.irq0_delivered() + step.value;
}

void KeyScript::advance(pc::Machine& machine) {
  ++next_;
  begun_ = false;
  begin(machine);
}

void KeyScript::service(pc::Machine& machine) {
  now_ = machine.now();
  begin(machine);
  while (!used_up()) {
    const ScriptStep& step = steps_[next_];
    bool done = false;
    switch (step.kind) {
      case ScriptStep::Kind::key:
        // A full buffer holds the rest back until the program makes room.
        done = machine.keyboard().push(static_cast<std::uint16_t>(step.value));
        break;
      case ScriptStep::Kind::wait_time:
        done = machine.now() >= due_;
        break;
      case ScriptStep::Kind::wait_interrupts:
        done = machine.irq0_delivered() >= interrupts_due_;
        break;
      case ScriptStep::Kind::sync:
        break;  // only an empty poll completes it
    }
    if (!done) return;
    advance(machine);
  }
}

pc::Ticks KeyScript::next_event() const {
  if (used_up()) return pc::NEVER;
  const ScriptStep& step = steps_[next_];
  if (step.kind == ScriptStep::Kind::wait_time) return begun_ ? due_ : now_;
  return pc::NEVER;
}

void KeyScript::empty_poll(pc::Machine& machine) {
  if (!used_up() && steps_[next_].kind == ScriptStep::Kind::sync && machine.keyboard().empty()) {
    advance(machine);
    service(machine);
    return;
  }
  if (used_up()) {
    throw pc::MachineStop(pc::MachineStop::Reason::host_stop, USED_UP_STATUS,
                          "the key script is used up and the program waits for a key");
  }
}

}  // namespace host
