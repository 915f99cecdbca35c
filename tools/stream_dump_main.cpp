// stream_dump --program a|b FILE... [--stream NAME] [--restart-at REF]
//             [--restarts N] [--ticks N] [--listing]
// Prints Streams of a program as timed events (all Streams, or one), or
// with --listing the whole block as notation in byte order.
#include <cstdio>
#include <stdexcept>

#include "tools/command_line.h"
#include "tools/stream_dump.h"

namespace {

// A missing option gives the fallback. Negative numbers are refused before the cast, which would
// turn -1 into a huge limit.
unsigned number_option(const tools::CommandLine& line, const char* name, unsigned fallback) {
  const auto text = line.get(name);
  if (!text) return fallback;
  const auto value = tools::parse_integer(*text);
  if (!value || *value < 0) throw std::runtime_error(std::string("--") + name + " needs a number");
  return static_cast<unsigned>(*value);
}

// STREAM or STREAM.label
std::size_t find_position(const tools::StreamBlock& block, const std::string& ref) {
  // Without a dot the position is npos, so substr takes the whole text and the Stream's start is
  // returned. With several dots the first one splits.
  const auto dot = ref.find('.');
  const tools::StreamInfo* stream = block.find_stream(ref.substr(0, dot));
  if (!stream) throw std::runtime_error("no Stream named " + ref.substr(0, dot));
  if (dot == std::string::npos) return stream->begin;
  for (const auto& label : stream->labels) {
    if (label.name == ref.substr(dot + 1)) return label.offset;
  }
  throw std::runtime_error("Stream " + stream->name + " has no label " + ref.substr(dot + 1));
}

int dump(const tools::CommandLine& line) {
  const tools::StreamBlock block = tools::compile_streams(tools::read_sources(line.files), line.program());
  // The listing covers the whole block, so it returns before the Stream, restart and tick options
  // are read.
  if (line.flags.count("listing")) {
    std::fputs(tools::format_listing(block).c_str(), stdout);
    return 0;
  }
  tools::WalkLimits limits;
  limits.restarts_to_follow = number_option(line, "restarts", 0);
  // Passing the present value as its own fallback keeps the default from WalkLimits.
  limits.max_ticks = number_option(line, "ticks", limits.max_ticks);
  std::optional<std::size_t> next_start;
  // This one restart point is used for every Stream printed below, whatever restart points the
  // Streams declare.
  if (const auto ref = line.get("restart-at")) next_start = find_position(block, *ref);
  for (const auto& stream : block.streams) {
    if (const auto only = line.get("stream"); only && *only != stream.name) continue;
    std::fputs((tools::format_timeline(block, stream, next_start, limits) + "\n").c_str(), stdout);
  }
  // The loop prints nothing for an unknown name, so this turns an empty result into an error.
  if (const auto only = line.get("stream"); only && !block.find_stream(*only)) {
    throw std::runtime_error("no Stream named " + *only);
  }
  return 0;
}

}  // namespace

// Names in the first list carry a value; listing is a bare flag, looked up in line.flags.
int main(int argc, char** argv) {
  return tools::run_tool(dump, argc, argv, {"program", "stream", "restart-at", "restarts", "ticks"},
                         {"listing"});
}
