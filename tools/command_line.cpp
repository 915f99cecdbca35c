/*
 * Splits a tool's arguments into valued options, flags and input files, and runs the tool's body
 * on the result. Faults are thrown as exceptions from wherever they are found, and run_tool turns
 * them into one message and a failing exit status.
 */
#include "tools/command_line.h"

#include <cstdio>
#include <stdexcept>

namespace tools {

// The reference points into options, so it lasts only as long as this CommandLine and its entry.
const std::string& CommandLine::require(const std::string& name) const {
  const auto it = options.find(name);
  if (it == options.end()) throw std::runtime_error("missing option --" + name);
  return it->second;
}

std::optional<std::string> CommandLine::get(const std::string& name) const {
  const auto it = options.find(name);
  if (it == options.end()) return std::nullopt;
  return it->second;
}

Dialect CommandLine::program() const {
  const std::string& name = require("program");
  if (name == "a") return Dialect::A;
  if (name == "b") return Dialect::B;
  throw std::runtime_error("--program is a or b, not " + name);
}

CommandLine parse_command_line(int argc, char** argv, const std::set<std::string>& valued,
                               const std::set<std::string>& known_flags) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // True only for a prefix match at position 0, so a single-dash word counts as a file.
    if (arg.rfind("--", 0) != 0) {
      line.files.push_back(arg);
      continue;
    }
    const std::string name = arg.substr(2);
    if (valued.count(name)) {
      if (i + 1 >= argc) throw std::runtime_error("option " + arg + " needs a value");
      // Takes the next argument whatever it looks like, even one starting with "--", and skips it
      // in the loop. A repeated option keeps its last value.
      line.options[name] = argv[++i];
    } else if (known_flags.count(name)) {
      line.flags.insert(name);
    } else {
      throw std::runtime_error("unknown option " + arg);
    }
  }
  return line;
}

std::vector<SourceText> read_sources(const std::vector<std::string>& files) {
  std::vector<SourceText> sources;
  for (const auto& file : files) sources.push_back(SourceText{file, read_text_file(file)});
  return sources;
}

int run_tool(int (*body)(const CommandLine&), int argc, char** argv,
             const std::set<std::string>& valued, const std::set<std::string>& known_flags) {
  // Parsing happens inside the try, so a bad option is reported the same way as a failure in the
  // body.
  try {
    return body(parse_command_line(argc, argv, valued, known_flags));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}

}  // namespace tools
