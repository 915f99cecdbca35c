#include "host/run.h"

#include <unistd.h>

#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/destination.h"
#include "host/export.h"
#include "host/gm_recording.h"
#include "host/key_script.h"
#include "host/midi_files.h"
#include "host/midi_port.h"
#include "host/module_watch.h"
#include "host/part_mutes.h"
#include "host/synth_destination.h"
#include "host/recording.h"
#include "host/screen_file.h"
#include "host/signals.h"
#include "host/terminal.h"
#include "pc/clock.h"
#include "pc/machine.h"

namespace host {

namespace {

// A scripted run on the virtual clock that goes on this long has hung.
constexpr pc::Ticks SCRIPTED_TIME_LIMIT_HOURS = 24;
constexpr pc::Ticks SCRIPTED_TIME_LIMIT = SCRIPTED_TIME_LIMIT_HOURS * 3600 * pc::PIT_INPUT_HZ;

// Puts a key source between the machine and the real one that first looks
// for a stop signal, so that a signal ends the run at the next platform
// call wherever the program is; and for Ctrl+Z, which `suspend` answers.
class SignalWatch final : public pc::KeySource {
 public:
  SignalWatch(pc::KeySource* inner, std::function<void()> suspend) : inner_(inner), suspend_(std::move(suspend)) {}
  void service(pc::Machine& machine) override {
    stop_if_signalled();
    if (take_suspend_request()) suspend_();
    if (inner_) inner_->service(machine);
  }
  pc::Ticks next_event() const override { return inner_ ? inner_->next_event() : pc::NEVER; }
  void empty_poll(pc::Machine& machine) override {
    if (inner_) inner_->empty_poll(machine);
  }

 private:
  pc::KeySource* inner_;
  std::function<void()> suspend_;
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

pc::MidiSink* g_sink_for_crash = nullptr;

void emergency_stop() {
  Terminal::emergency_restore();
  if (g_sink_for_crash) g_sink_for_crash->silence();
}

}  // namespace

int run_program(int argc, char** argv, const ProgramInfo& program) {
  Options options;
  if (const auto status = parse_command_line(argc, argv, program, options)) return *status;
  if (options.list_ports) return print_midi_ports(options.midi_api);
  const auto report = [&](const std::string& line) { std::fprintf(stderr, "%s: %s\n", program.name, line.c_str()); };
  if (options.export_dir) return run_export(program, *options.export_dir, options.export_audio, options.soundfont, options.gm);

  const auto fail = [&](const HostError& error) {
    report(error.message);
    return exit_status(error.kind);
  };
  std::unique_ptr<KeyScript> script;
  if (options.keys) {
    const auto text = read_key_script(*options.keys);
    if (!text) return fail(text.error());
    auto steps = parse_key_script(*text);
    if (!steps) return fail(steps.error());
    script = std::make_unique<KeyScript>(std::move(*steps));
  }

  // Notices go to standard error, or to the terminal while it is taken
  // over; those are printed again once it is given back.
  Terminal* notices_on = nullptr;
  std::vector<std::string> shown_notices;
  const Notify notify = [&](const std::string& text) {
    const std::string line = std::string(program.name) + ": " + text;
    if (notices_on) {
      notices_on->show_notice(line);
      shown_notices.push_back(line);
    } else {
      std::fprintf(stderr, "%s\n", line.c_str());
    }
  };

  const bool virtual_clock = script && !options.realtime;
  // The module as the messages sent so far have set it, for the status
  // line and for muting; the parts muted in what is heard.
  ModuleWatch watch;
  PartMutes mutes;
  mutes.set(options.muted);
  std::unique_ptr<Destination> sink;
  const bool mpu_present = options.midi != "none";
  // That nothing is heard, shown under the PC's screen where the terminal
  // has a row for it, else printed when the run ends; and why, printed when
  // the run ends.
  std::string no_sound;
  std::string no_sound_reasons;
  {
    Result<std::unique_ptr<Destination>> opened = std::unique_ptr<Destination>();
    if (options.midi == "none") {
      opened = std::unique_ptr<Destination>(std::make_unique<DiscardDestination>());
    } else if (options.midi == "synth") {
      auto synth = SynthDestination::open({options.audio, options.soundfont, virtual_clock, program.name}, notify);
      if (synth && !(*synth)->no_sound_notice().empty()) {
        no_sound = std::string(program.name) + ": " + (*synth)->no_sound_notice();
        no_sound_reasons = std::string(program.name) + ": the audio outputs tried: " + (*synth)->no_sound_reasons();
      }
      opened = std::move(synth);
    } else if (options.midi.rfind("port:", 0) == 0) {
      opened = open_port_destination(options.midi.substr(5), options.midi_api, program.name, notify);
    } else {
      opened = open_file_destination(options.midi, notify);
    }
    if (!opened) return fail(opened.error());
    sink = std::move(*opened);
    if (sink->describe().empty()) sink->set_description(options.midi == "none" ? "no MIDI interface" : options.midi);
    // The synthesizer, ports and raw devices are heard: they hold back the
    // muted parts (the log and a raw file take no notice).
    sink->use_mutes(mutes, [&watch](int part) { return watch.part_channel(part); });
    if (mutes.any()) sink->mutes_changed(0);
  }
  // The recording is a valid file from the start and written as it goes,
  // so that no way out of the run leaves a broken file.
  std::unique_ptr<MidiRecorder> recorder;
  if (options.record) {
    auto opened = MidiRecorder::open_file(*options.record);
    if (!opened) return fail(opened.error());
    recorder = std::move(*opened);
  }
  std::unique_ptr<std::ofstream> screen_out;
  if (options.screen) {
    screen_out = std::make_unique<std::ofstream>(*options.screen, std::ios::binary | std::ios::trunc);
    if (!*screen_out) {
      report("cannot write the screen file " + *options.screen + ": " + std::strerror(errno));
      return STATUS_OUTPUT;
    }
  }

  use_utf8_locale();
  std::unique_ptr<Terminal> terminal;
  if (!script) {
    auto opened = Terminal::open();
    if (!opened) return fail({opened.error().kind, opened.error().message + " (use --keys to run without a terminal)"});
    terminal = std::move(*opened);
  }
  notices_on = terminal.get();
  HostTimeSwitch host_time;
  host_time.target = terminal.get();
  pc::RealClock real_clock(&host_time);
  pc::Machine::Config config;
  config.mpu_present = mpu_present;
  // The watch first, so that the destination's mutes know the channel map
  // the message itself may have set.
  std::vector<pc::MidiSink*> sinks = {&watch, sink.get()};
  // With --gm the recorder takes the General MIDI the synthesizer plays.
  std::unique_ptr<GmFilter> gm_filter;
  if (recorder && options.gm) gm_filter = std::make_unique<GmFilter>(*recorder);
  if (recorder) sinks.push_back(gm_filter ? static_cast<pc::MidiSink*>(gm_filter.get()) : recorder.get());
  MidiFanOut fan_out(sinks);
  config.midi_sink = &fan_out;
  config.clock = virtual_clock ? nullptr : &real_clock;
  if (virtual_clock) config.time_limit = SCRIPTED_TIME_LIMIT;
  pc::Machine machine(config);

  const auto toggle_mute = [&](int part) {
    mutes.toggle(part);
    sink->mutes_changed(machine.now());
  };
  if (script) script->set_mute_handler(toggle_mute);
  if (terminal) {
    terminal->attach(&machine);
    terminal->set_mute_handler(toggle_mute);
    if (!no_sound.empty()) terminal->show_notice(no_sound);
    terminal->set_status_source([&] {
      StatusView view;
      view.line = status_text(sink->describe(), watch.display());
      view.levels = watch.levels(pc::ticks_to_us(machine.now()));
      view.muted = mutes.all();
      view.meters = mpu_present;
      return view;
    });
  }
  // Stopped by Ctrl+Z, the program leaves nothing sounding on the module
  // and gives the terminal back until it goes on.
  const auto suspend = [&] {
    sink->silence();
    if (terminal) terminal->suspend();
    stop_until_continued();
    if (terminal) terminal->resume();
  };
  SignalWatch keys(script ? static_cast<pc::KeySource*>(script.get()) : terminal.get(), suspend);
  machine.set_key_source(&keys);
  g_sink_for_crash = sink.get();
  install_signal_handlers(emergency_stop);

  int status = 0;
  bool past_time_limit = false;
  {
    pc::AttachScope attached(machine);
    try {
      if (program.reset) program.reset();
      status = program.entry();
    } catch (const pc::MachineStop& stop) {
      status = stop.status();
      past_time_limit = stop.reason() == pc::MachineStop::Reason::time_limit;
    }
  }
  // However the run ended (the farewell, a signal, the script used up, the
  // time limit, an output that failed), the destinations that reach a
  // sound module are silenced, so that nothing hangs on there; the log
  // keeps only what the interface was sent.
  sink->silence();
  sink->end_at(machine.now());
  sink->flush();
  g_sink_for_crash = nullptr;
  if (terminal) {
    terminal->restore();
    terminal->attach(nullptr);
  }
  end_suspend_requests();
  notices_on = nullptr;
  for (const std::string& line : shown_notices) std::fprintf(stderr, "%s\n", line.c_str());
  if (past_time_limit) {
    report("the run went past its time limit of " + std::to_string(SCRIPTED_TIME_LIMIT_HOURS) +
           " hours on the virtual clock and was stopped");
  }
  if (sink->failure()) {
    report(*sink->failure());
    status = STATUS_OUTPUT;
  }
  // The recording closes what still sounds at the moment the run ended.
  if (recorder && !recorder->end(pc::ticks_to_us(machine.now()))) {
    report(*recorder->failure());
    status = STATUS_OUTPUT;
  }
  if (screen_out) {
    *screen_out << screen_file_text(machine.screen());
    screen_out->close();
    if (!*screen_out) {
      report("cannot write the screen file " + *options.screen + ": " + std::strerror(errno));
      status = STATUS_OUTPUT;
    }
  }
  std::fputs(screen_rows_with_text(machine.screen()).c_str(), stdout);
  std::fflush(stdout);
  if (!no_sound.empty() && !(terminal && terminal->notice_seen(no_sound))) {
    std::fprintf(stderr, "%s\n", no_sound.c_str());
  }
  if (!no_sound_reasons.empty()) std::fprintf(stderr, "%s\n", no_sound_reasons.c_str());
  return status;
}

}  // namespace host
