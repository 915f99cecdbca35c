// stream_compiler --program a|b --header OUT.h --source OUT.cpp --include NAME FILE...
// Compiles one program's Stream files into its block of byte code.
#include "tools/codegen.h"
#include "tools/command_line.h"

namespace {

int compile(const tools::CommandLine& line) {
  const tools::StreamBlock block = tools::compile_streams(tools::read_sources(line.files), line.program());
  const tools::GeneratedFiles files = tools::generate_stream_files(block, line.require("include"));
  tools::write_text_file(line.require("header"), files.header);
  tools::write_text_file(line.require("source"), files.source);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return tools::run_tool(compile, argc, argv, {"program", "header", "source", "include"}, {});
}
