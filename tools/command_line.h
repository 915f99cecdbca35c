// The small command-line grammar the content tools share:
// `--name value` options, `--flag` switches and input files.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tools/stream_block.h"
#include "tools/stream_compiler.h"

namespace tools {

struct CommandLine {
  std::map<std::string, std::string> options;
  std::set<std::string> flags;
  std::vector<std::string> files;

  // Throws std::runtime_error naming the missing option.
  const std::string& require(const std::string& name) const;
  std::optional<std::string> get(const std::string& name) const;
  Dialect program() const;  // --program a|b
};

// `valued` lists the options that take a value; any other --word is a flag.
CommandLine parse_command_line(int argc, char** argv, const std::set<std::string>& valued,
                               const std::set<std::string>& known_flags);

std::vector<SourceText> read_sources(const std::vector<std::string>& files);

// Runs a tool's body and turns any error into a message on stderr and
// exit status 1.
int run_tool(int (*body)(const CommandLine&), int argc, char** argv,
             const std::set<std::string>& valued, const std::set<std::string>& known_flags);

}  // namespace tools
