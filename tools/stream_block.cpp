/*
 * Finds where events end and which Stream or label an offset belongs to. Lookups walk the Streams
 * in stored order and return the first match; a miss is nullptr or nullopt, not an error.
 */
#include "tools/stream_block.h"

#include <cctype>

namespace tools {

std::size_t event_length(const std::vector<std::uint8_t>& bytes, std::size_t at,
                         Dialect dialect) {
  if (at >= bytes.size()) return 0;
  const std::uint8_t first = bytes[at];
  // Two bytes fit a plain note: its number, then its duration.
  std::size_t length = 2;
  if (is_command(first, dialect)) {
    switch (first) {
      case CMD_RANDOM:
      case CMD_CHORD:
        if (at + 1 >= bytes.size()) return 0;
        // Besides its n entries, a chord has a command, a count and a duration byte, and a random
        // choice has a command, a count and an offset byte. A count of 4 therefore gives 7 bytes.
        length = std::size_t{bytes[at + 1]} + 3;
        break;
      case CMD_PAN_SLIDE:
      case CMD_VOLUME_SLIDE: length = 3; break;
      case CMD_BEND_SLIDE: length = 4; break;
      case CMD_RESTART: length = 1; break;
      default: length = 2; break;
    }
  }
  return at + length <= bytes.size() ? length : 0;
}

const StreamInfo* StreamBlock::stream_at(std::size_t offset) const {
  for (const auto& stream : streams) {
    if (offset >= stream.begin && offset < stream.end) return &stream;
  }
  return nullptr;
}

const StreamInfo* StreamBlock::find_stream(const std::string& name) const {
  for (const auto& stream : streams) {
    if (stream.name == name) return &stream;
  }
  return nullptr;
}

std::optional<std::string> StreamBlock::name_at(std::size_t offset) const {
  for (const auto& stream : streams) {
    // An empty Stream shares its start offset with whatever follows it, so it must not claim the
    // name.
    if (stream.begin == offset && stream.end > stream.begin) return stream.name;
    for (const auto& label : stream.labels) {
      if (label.offset == offset) return stream.name + "." + label.name;
    }
  }
  return std::nullopt;
}

std::string position_symbol(const StreamInfo& stream) { return stream.name; }

std::string position_symbol(const StreamInfo& stream, const Label& label) {
  std::string upper;
  for (const char c : label.name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return stream.name + "_AT_" + upper;
}

}  // namespace tools
