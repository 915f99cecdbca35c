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
#include <string_view>
#include <vector>

#include "host/destination.h"
#include "host/export.h"
#include "host/gm_recording.h"
#include "host/host_turns.h"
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

synth::Voices voices_of(const Options& options) {
  return options.voices == "gm" ? synth::Voices::gm : synth::Voices::partials;
}

// A scripted run on the virtual clock that goes on this long has hung.
constexpr pc::Ticks SCRIPTED_TIME_LIMIT_HOURS = 24;
constexpr pc::Ticks SCRIPTED_TIME_LIMIT = SCRIPTED_TIME_LIMIT_HOURS * 3600 * pc::PIT_INPUT_HZ;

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

Destination* g_sink_for_crash = nullptr;
const midi::Parser* g_stream_for_crash = nullptr;

void emergency_stop() {
  Terminal::emergency_restore();
  if (g_sink_for_crash) g_sink_for_crash->silence(*g_stream_for_crash);
}

void report(const ProgramInfo& program, const std::string& line) {
  std::fprintf(stderr, "%s: %s\n", program.name, line.c_str());
}

std::string cannot_write_screen(const std::string& path) {
  return "cannot write the screen file " + path + ": " + std::strerror(errno);
}

// What a run is made of once the options are read, before the machine:
// the keys, where the MIDI goes, the other files asked for, and the state
// the destinations share. Made by build_run(); it does not move, since the
// destinations and the terminal hold on to its parts.
struct Run {
  std::unique_ptr<KeyScript> script;
  // Notices go to standard error, or to the terminal while it is taken
  // over; those are printed again once it is given back.
  Terminal* notices_on = nullptr;
  std::vector<std::string> shown_notices;
  Notify notify;
  bool virtual_clock = false;
  // The module as the messages sent so far have set it, for the status
  // line and for muting; the parts muted in what is heard.
  ModuleWatch watch;
  PartMutes mutes;
  std::unique_ptr<Destination> sink;
  bool mpu_present = true;
  // That nothing is heard, shown under the PC's screen where the terminal
  // has a row for it, else printed when the run ends; and why, printed when
  // the run ends.
  std::string no_sound;
  std::string no_sound_reasons;
  // The recording is a valid file from the start and written as it goes,
  // so that no way out of the run leaves a broken file.
  std::unique_ptr<MidiRecorder> recorder;
  std::unique_ptr<std::ofstream> screen_out;
  std::unique_ptr<Terminal> terminal;
};

// Opens the destination of the --midi value for `run`; `name` is what
// follows a scheme that ends in ':' ("port:NAME").
using OpenDestination = Result<std::unique_ptr<Destination>> (*)(const std::string& name, const Options& options,
                                                                 const ProgramInfo& program, Run& run);

Result<std::unique_ptr<Destination>> open_no_interface(const std::string&, const Options&, const ProgramInfo&, Run&) {
  std::unique_ptr<Destination> sink = std::make_unique<DiscardDestination>();
  sink->set_description("no MIDI interface");
  return sink;
}

Result<std::unique_ptr<Destination>> open_synth(const std::string&, const Options& options, const ProgramInfo& program,
                                                Run& run) {
  auto synth = SynthDestination::open(
      {options.audio, options.soundfont, run.virtual_clock, program.name, voices_of(options)}, run.notify);
  if (synth && !(*synth)->no_sound_notice().empty()) {
    run.no_sound = std::string(program.name) + ": " + (*synth)->no_sound_notice();
    run.no_sound_reasons = std::string(program.name) + ": the audio outputs tried: " + (*synth)->no_sound_reasons();
  }
  return synth;
}

Result<std::unique_ptr<Destination>> open_port(const std::string& name, const Options& options,
                                               const ProgramInfo& program, Run& run) {
  return open_port_destination(name, options.midi_api, program.name, run.notify);
}

Result<std::unique_ptr<Destination>> open_file(const std::string&, const Options& options, const ProgramInfo&,
                                               Run& run) {
  return open_file_destination(options.midi, run.notify);
}

// The destinations by the scheme of the --midi value: the whole value, or,
// ending in ':', the part before a name.
constexpr struct {
  std::string_view scheme;
  OpenDestination open;
} DESTINATIONS[] = {
    {"none", open_no_interface}, {"synth", open_synth}, {"port:", open_port},
    {"log:", open_file},         {"raw:", open_file},
};

Result<std::unique_ptr<Destination>> open_destination(const Options& options, const ProgramInfo& program, Run& run) {
  const std::string& midi = options.midi;
  for (const auto& [scheme, open] : DESTINATIONS) {
    const bool named = scheme.back() == ':';
    if (named ? midi.starts_with(scheme) : midi == scheme) {
      return open(named ? midi.substr(scheme.size()) : std::string(), options, program, run);
    }
  }
  // The command line lets no other value through; a file destination's
  // error would name it.
  return open_file_destination(midi, run.notify);
}

// Reads the key script, opens the destinations and files the options ask
// for, and takes over the terminal when there is no script: the first that
// fails is the run's error.
Result<std::unique_ptr<Run>> build_run(const Options& options, const ProgramInfo& program) {
  auto run = std::make_unique<Run>();
  if (options.keys) {
    const auto text = read_key_script(*options.keys);
    if (!text) return text.error();
    auto steps = parse_key_script(*text);
    if (!steps) return steps.error();
    run->script = std::make_unique<KeyScript>(std::move(*steps));
  }
  run->notify = [shown = run.get(), name = std::string(program.name)](const std::string& text) {
    const std::string line = name + ": " + text;
    if (shown->notices_on) {
      shown->notices_on->show_notice(line);
      shown->shown_notices.push_back(line);
    } else {
      std::fprintf(stderr, "%s\n", line.c_str());
    }
  };
  run->virtual_clock = run->script && !options.realtime;
  run->mutes.set(options.muted);
  run->mpu_present = options.midi != "none";
  auto sink = open_destination(options, program, *run);
  if (!sink) return sink.error();
  run->sink = std::move(*sink);
  if (run->sink->describe().empty()) run->sink->set_description(options.midi);
  // The synthesizer, ports and raw devices are heard: they hold back the
  // muted parts (the log and a raw file take no notice).
  run->sink->use_mutes(run->mutes, [&watch = run->watch](int part) { return watch.part_channel(part); });
  if (options.record) {
    auto recorder = MidiRecorder::open_file(*options.record);
    if (!recorder) return recorder.error();
    run->recorder = std::move(*recorder);
  }
  if (options.screen) {
    run->screen_out = std::make_unique<std::ofstream>(*options.screen, std::ios::binary | std::ios::trunc);
    if (!*run->screen_out) return HostError{HostError::Kind::output, cannot_write_screen(*options.screen)};
  }
  use_utf8_locale();
  if (!run->script) {
    auto terminal = Terminal::open();
    if (!terminal) {
      return HostError{terminal.error().kind, terminal.error().message + " (use --keys to run without a terminal)"};
    }
    run->terminal = std::move(*terminal);
  }
  run->notices_on = run->terminal.get();
  return run;
}

// How play() left the run: the program's status, or the stop's, and what
// the reports need of the machine at its end.
struct Ending {
  int status;
  bool past_time_limit;
  pc::Ticks now;
  pc::TextScreen screen;
};

// Builds the machine on `run`, runs the program on it until it ends, however
// it ends, and leaves nothing sounding and the terminal given back.
Ending play(Run& run, const Options& options, const ProgramInfo& program) {
  // The run's parts under the names the wiring below gives them.
  const bool virtual_clock = run.virtual_clock;
  const bool mpu_present = run.mpu_present;
  const std::string& no_sound = run.no_sound;
  ModuleWatch& watch = run.watch;
  PartMutes& mutes = run.mutes;
  std::unique_ptr<KeyScript>& script = run.script;
  std::unique_ptr<Destination>& sink = run.sink;
  std::unique_ptr<MidiRecorder>& recorder = run.recorder;
  std::unique_ptr<Terminal>& terminal = run.terminal;

  HostTimeSwitch host_time;
  host_time.target = terminal.get();
  pc::RealClock real_clock(&host_time);
  // The watch first, so that the destination's mutes know the channel map
  // the message itself may have set.
  std::vector<MidiOut*> outs = {&watch, sink.get()};
  // With --gm the recorder takes the General MIDI the synthesizer plays.
  std::unique_ptr<GmFilter> gm_filter;
  if (recorder && options.gm) gm_filter = std::make_unique<GmFilter>(*recorder);
  if (recorder) outs.push_back(gm_filter ? static_cast<MidiOut*>(gm_filter.get()) : recorder.get());
  MidiStream stream(outs);
  if (mutes.any()) sink->mutes_changed(0, stream.parser());
  HostTurns turns(stream, script ? static_cast<KeySource*>(script.get()) : terminal.get());
  pc::Machine::Config config;
  config.mpu_present = mpu_present;
  config.host = &turns;
  config.clock = virtual_clock ? nullptr : &real_clock;
  if (virtual_clock) config.time_limit = SCRIPTED_TIME_LIMIT;
  pc::Machine machine(config);

  const auto toggle_mute = [&](int part) {
    mutes.toggle(part);
    sink->mutes_changed(turns.now(), stream.parser());
  };
  if (script) script->set_mute_handler(toggle_mute);
  if (terminal) {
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
  turns.watch_signals([&] {
    sink->silence(stream.parser());
    if (terminal) terminal->suspend();
    stop_until_continued();
    if (terminal) terminal->resume();
  });
  g_sink_for_crash = sink.get();
  g_stream_for_crash = &stream.parser();
  install_signal_handlers(emergency_stop);

  const pc::RunEnd end = machine.run([&] {
    if (program.reset) program.reset();
    return program.entry();
  });
  int status = end.status;
  const bool past_time_limit = end.reason == pc::RunEnd::Reason::time_limit;
  // What the machine produced after the host's last turn.
  stream.take(machine.produced_midi());
  machine.clear_produced_midi();
  // However the run ended (the farewell, a signal, the script used up, the
  // time limit, an output that failed), the destinations that reach a
  // sound module are silenced, so that nothing hangs on there; the log
  // keeps only what the interface was sent.
  sink->silence(stream.parser());
  sink->end_at(machine.now());
  sink->flush();
  g_sink_for_crash = nullptr;
  if (terminal) {
    terminal->restore();
    terminal->detach();
  }
  end_suspend_requests();
  return {status, past_time_limit, machine.now(), machine.screen()};
}

// The end of the run: the notices shown while the terminal was taken over,
// why the run was stopped, the files asked for finished, and the final
// screen on standard output. Returns the exit status: the run's, or
// STATUS_OUTPUT when a file asked for is not whole.
int finish(Run& run, const Options& options, const ProgramInfo& program, const Ending& ending) {
  int status = ending.status;
  run.notices_on = nullptr;
  for (const std::string& line : run.shown_notices) std::fprintf(stderr, "%s\n", line.c_str());
  if (ending.past_time_limit) {
    report(program, "the run went past its time limit of " + std::to_string(SCRIPTED_TIME_LIMIT_HOURS) +
                        " hours on the virtual clock and was stopped");
  }
  if (const auto failed = run.sink->failure()) {
    report(program, *failed);
    status = STATUS_OUTPUT;
  }
  // The recording closes what still sounds at the moment the run ended.
  if (run.recorder && !run.recorder->end(pc::ticks_to_us(ending.now))) {
    report(program, *run.recorder->failure());
    status = STATUS_OUTPUT;
  }
  if (run.screen_out) {
    *run.screen_out << screen_file_text(ending.screen);
    run.screen_out->close();
    if (!*run.screen_out) {
      report(program, cannot_write_screen(*options.screen));
      status = STATUS_OUTPUT;
    }
  }
  std::fputs(screen_rows_with_text(ending.screen).c_str(), stdout);
  std::fflush(stdout);
  if (!run.no_sound.empty() && !(run.terminal && run.terminal->notice_seen(run.no_sound))) {
    std::fprintf(stderr, "%s\n", run.no_sound.c_str());
  }
  if (!run.no_sound_reasons.empty()) std::fprintf(stderr, "%s\n", run.no_sound_reasons.c_str());
  return status;
}

}  // namespace

int run_program(int argc, char** argv, const ProgramInfo& program) {
  Options options;
  if (const auto status = parse_command_line(argc, argv, program, options)) return *status;
  if (options.list_ports) return print_midi_ports(options.midi_api);
  if (options.export_dir) {
    return run_export(program, *options.export_dir, options.export_audio, options.soundfont, options.gm,
                      voices_of(options));
  }
  auto run = build_run(options, program);
  if (!run) {
    report(program, run.error().message);
    return exit_status(run.error().kind);
  }
  const Ending ending = play(**run, options, program);
  return finish(**run, options, program, ending);
}

}  // namespace host
