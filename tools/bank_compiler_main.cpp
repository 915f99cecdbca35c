// bank_compiler --program a|b [--check-figures] [--display-data-set]
//               --header OUT.h --source OUT.cpp --include NAME FILE...
// Compiles timbre-bank files into the titles' banks.
#include "tools/codegen.h"
#include "tools/command_line.h"

namespace {

int compile(const tools::CommandLine& line) {
  const tools::Dialect program = line.program();
  const auto banks = tools::compile_banks(tools::read_sources(line.files));
  if (line.flags.count("check-figures")) tools::check_bank_figures(banks, program);
  const tools::GeneratedFiles files =
      tools::generate_bank_files(banks, line.flags.count("display-data-set") > 0, line.require("include"));
  tools::write_text_file(line.require("header"), files.header);
  tools::write_text_file(line.require("source"), files.source);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return tools::run_tool(compile, argc, argv, {"program", "header", "source", "include"},
                         {"check-figures", "display-data-set"});
}
