#include "host/command_line.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>

namespace host {

const char* const VERSION = SAMPLER_VERSION;

namespace {
bool has_prefix(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::string check_destination(const std::string& value) {
  if (value == "synth" || value == "none") return {};
  for (const char* kind : {"log:", "raw:", "port:"}) {
    if (has_prefix(value, kind)) {
      return value.size() > std::string(kind).size() ? std::string() : "--midi=" + value + ": the destination needs a name";
    }
  }
  return "--midi=" + value + ": not a destination (synth, none, port:NAME, raw:PATH or log:PATH)";
}
}  // namespace

std::optional<int> parse_command_line(int argc, char** argv, const ProgramInfo& program, Options& options) {
  CLI::App app(std::string(program.summary), program.name);
  app.set_version_flag("--version", std::string(program.name) + " " + VERSION);
  app.add_option("--midi", options.midi,
                 "Where the MPU-401 sends its MIDI bytes: synth (the built-in synthesizer; until it is "
                 "ready its bytes are discarded), none (no interface), port:NAME, raw:PATH, log:PATH")
      ->check(check_destination)
      ->type_name("DEST");
  app.add_option("--keys", options.keys, "Take keystrokes from SCRIPT (a file, or - for standard input)")
      ->type_name("SCRIPT");
  app.add_flag("--realtime", options.realtime, "With --keys: keep the real clock");
  app.add_option("--screen", options.screen, "When the run ends, write the final text screen to FILE")
      ->type_name("FILE");
  app.allow_extras(false);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::CallForVersion&) {
    std::cout << program.name << " " << VERSION << "\n";
    return 0;
  } catch (const CLI::ParseError& e) {
    std::string message = e.what();
    if (const auto newline = message.find('\n'); newline != std::string::npos) message.resize(newline);
    std::fprintf(stderr, "%s: %s\n", program.name, message.c_str());
    return STATUS_USAGE;
  }
  return std::nullopt;
}

}  // namespace host
