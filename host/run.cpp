#include "host/run.h"

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <langinfo.h>
#include <memory>
#include <sstream>

#include "host/key_script.h"
#include "host/midi_files.h"
#include "host/screen_file.h"
#include "host/signals.h"
#include "host/terminal.h"
#include "pc/clock.h"
#include "pc/machine.h"

namespace host {

namespace {

// A scripted run on the virtual clock that goes on this long has hung.
constexpr pc::Ticks SCRIPTED_TIME_LIMIT = 24 * 3600 * pc::PIT_INPUT_HZ;
constexpr int STATUS_TIME_LIMIT = 124;

// The default destination until the built-in synthesizer exists.
class DiscardSink final : public pc::MidiSink {
 public:
  void mpu_write(const pc::MpuWrite&) override {}
};

// Puts a key source between the machine and the real one that first looks
// for a stop signal, so that a signal ends the run at the next platform
// call wherever the program is.
class SignalWatch final : public pc::KeySource {
 public:
  explicit SignalWatch(pc::KeySource* inner) : inner_(inner) {}
  void service(pc::Machine& machine) override {
    stop_if_signalled();
    if (inner_) inner_->service(machine);
  }
  pc::Ticks next_event() const override { return inner_ ? inner_->next_event() : pc::NEVER; }
  void empty_poll(pc::Machine& machine) override {
    if (inner_) inner_->empty_poll(machine);
  }

 private:
  pc::KeySource* inner_;
};

// The real clock's view of the host: the terminal's while there is one.
class HostTimeSwitch final : public pc::HostTime {
 public:
  std::int64_t now_ns() override { return active()->now_ns(); }
  void wait_until(std::int64_t deadline_ns) override { active()->wait_until(deadline_ns); }
  pc::HostTime* target = nullptr;

 private:
  pc::HostTime* active() { return target ? target : &steady_; }
  pc::SteadyHostTime steady_;
};

void use_utf8_locale() {
  const char* set = std::setlocale(LC_ALL, "");
  const char* codeset = set ? nl_langinfo(CODESET) : "";
  if (!set || std::strcmp(codeset, "UTF-8") != 0) std::setlocale(LC_ALL, "C.UTF-8");
}

std::optional<std::string> read_script_text(const std::string& path) {
  std::stringstream text;
  if (path == "-") {
    text << std::cin.rdbuf();
    return text.str();
  }
  std::ifstream in(path);
  if (!in) return std::nullopt;
  text << in.rdbuf();
  return text.str();
}

pc::MidiSink* g_sink_for_crash = nullptr;

void emergency_stop() {
  Terminal::emergency_restore();
  if (g_sink_for_crash) g_sink_for_crash->silence();
}

}  // namespace

int run_program(int argc, char** argv, const ProgramInfo& program) {
  Options options;
  if (const auto status = parse_command_line(argc, argv, program, options)) return *status;

  std::unique_ptr<KeyScript> script;
  if (options.keys) {
    const auto text = read_script_text(*options.keys);
    if (!text) {
      std::fprintf(stderr, "%s: cannot read the key script %s: %s\n", program.name, options.keys->c_str(),
                   std::strerror(errno));
      return STATUS_USAGE;
    }
    std::string error;
    auto steps = parse_key_script(*text, error);
    if (!steps) {
      std::fprintf(stderr, "%s: %s\n", program.name, error.c_str());
      return STATUS_USAGE;
    }
    script = std::make_unique<KeyScript>(std::move(*steps));
  }

  std::unique_ptr<pc::MidiSink> sink;
  const bool mpu_present = options.midi != "none";
  if (options.midi == "synth" || options.midi == "none") {
    sink = std::make_unique<DiscardSink>();
  } else if (options.midi.rfind("port:", 0) == 0) {
    std::fprintf(stderr, "%s: --midi=%s: this build cannot open MIDI ports yet\n", program.name, options.midi.c_str());
    return STATUS_DESTINATION;
  } else {
    std::string error;
    sink = open_file_destination(options.midi, error);
    if (!sink) {
      std::fprintf(stderr, "%s: %s\n", program.name, error.c_str());
      return STATUS_DESTINATION;
    }
  }
  std::unique_ptr<std::ofstream> screen_out;
  if (options.screen) {
    screen_out = std::make_unique<std::ofstream>(*options.screen, std::ios::binary | std::ios::trunc);
    if (!*screen_out) {
      std::fprintf(stderr, "%s: cannot write the screen file %s: %s\n", program.name, options.screen->c_str(),
                   std::strerror(errno));
      return STATUS_DESTINATION;
    }
  }

  use_utf8_locale();
  std::unique_ptr<Terminal> terminal;
  if (!script) {
    std::string error;
    terminal = Terminal::open(error);
    if (!terminal) {
      std::fprintf(stderr, "%s: %s (use --keys to run without a terminal)\n", program.name, error.c_str());
      return STATUS_USAGE;
    }
  }
  const bool virtual_clock = script && !options.realtime;
  HostTimeSwitch host_time;
  host_time.target = terminal.get();
  pc::RealClock real_clock(&host_time);
  pc::Machine::Config config;
  config.mpu_present = mpu_present;
  config.midi_sink = sink.get();
  config.clock = virtual_clock ? nullptr : &real_clock;
  if (virtual_clock) config.time_limit = SCRIPTED_TIME_LIMIT;
  pc::Machine machine(config);

  if (terminal) terminal->attach(&machine);
  SignalWatch keys(script ? static_cast<pc::KeySource*>(script.get()) : terminal.get());
  machine.set_key_source(&keys);
  g_sink_for_crash = sink.get();
  install_signal_handlers(emergency_stop);

  int status = 0;
  {
    pc::AttachScope attached(machine);
    try {
      if (program.reset) program.reset();
      status = program.entry();
    } catch (const pc::MachineStop& stop) {
      status = stop.status();
      if (stop.reason() == pc::MachineStop::Reason::time_limit) status = STATUS_TIME_LIMIT;
      if (stop_signal() != 0) sink->silence();
    }
  }
  sink->flush();
  g_sink_for_crash = nullptr;
  if (terminal) {
    terminal->restore();
    terminal->attach(nullptr);
  }
  if (screen_out) {
    *screen_out << screen_file_text(machine.screen());
    screen_out->close();
  }
  std::fputs(screen_rows_with_text(machine.screen()).c_str(), stdout);
  std::fflush(stdout);
  return status;
}

}  // namespace host
