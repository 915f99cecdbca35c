/*
 * Turns a compiled block back into readable text in two ways. The timeline follows one Stream with
 * walk_track and prints each step with its tick, while the listing goes through the bytes of every
 * Stream in order and writes notation. Both hand their events to event_text, which decodes them by
 * first byte and dialect and leaves single bytes to argument. The listing makes two passes: the
 * first settles labels and random-choice references and the second writes, because a reference can
 * add a label to a Stream that comes earlier in the text.
 */
#include "tools/stream_dump.h"

#include <cstdio>
#include <map>
#include <set>

#include "tools/stream_compiler.h"

namespace tools {

namespace {

using LabelMap = std::map<std::size_t, std::string>;

// The cast reads the byte as two's complement, so 255 gives "-1".
std::string signed_text(std::uint8_t byte) { return std::to_string(static_cast<std::int8_t>(byte)); }

// Bytes 1 to 127 become names, so 60 gives "C4"; 0 and 128 to 255 stay plain numbers.
std::string note_text(std::uint8_t byte) {
  return byte >= 1 && byte <= 127 ? note_name(byte) : std::to_string(byte);
}

// The byte as the notation writes it, with its label in front if it has one.
std::string argument(const StreamBlock& block, std::size_t at, const LabelMap* labels) {
  std::string text;
  // kinds runs parallel to bytes, so the same 200 is written as -56 where it is marked Signed and
  // as 200 elsewhere.
  switch (block.kinds[at]) {
    case ByteKind::Signed: text = signed_text(block.bytes[at]); break;
    case ByteKind::Note: text = note_text(block.bytes[at]); break;
    default: text = std::to_string(block.bytes[at]); break;
  }
  if (labels) {
    if (const auto it = labels->find(at); it != labels->end()) text = it->second + ":" + text;
  }
  return text;
}

struct CommandName {
  std::uint8_t code;
  const char* name;
};

// Holds the commands written as a name followed by their remaining bytes. Loops, chords and random
// choices have their own branches in event_text and return before this table is searched.
constexpr CommandName COMMAND_NAMES[] = {
    {CMD_MODULATION, "modulation"}, {CMD_FINE_MODE, "fine_mode"},     {CMD_PAN_SLIDE, "pan_slide"},
    {CMD_PAN, "pan"},               {CMD_VOLUME, "volume"},           {CMD_BEND, "bend"},
    {CMD_VOLUME_SLIDE, "volume_slide"}, {CMD_VELOCITY, "velocity"},  {CMD_BEND_SLIDE, "bend_slide"},
    {CMD_ARTICULATION, "articulation"}, {CMD_PROGRAM, "program"},     {CMD_RESTART, "restart"},
};

// One event in notation. `target` names the random-choice target;
// `labels` (may be null) names argument bytes.
std::string event_text(const StreamBlock& block, std::size_t at, const LabelMap* labels,
                       const std::string& target) {
  const auto& b = block.bytes;
  const std::size_t length = event_length(b, at, block.dialect);
  // Zero means that no complete event starts here, so the byte stands alone and the bytes after it
  // must not be read.
  if (length == 0) return "byte " + std::to_string(b[at]);
  const std::uint8_t first = b[at];
  if (!is_command(first, block.dialect)) {
    if (b[at + 1] == 0 && first == 0) return "end";
    // execute_step takes a zero duration as an end whatever the first byte is. Writing 60 0 as two
    // raw bytes keeps the 60, which "end" would lose.
    if (b[at + 1] == 0) return "byte " + std::to_string(first) + "  byte 0";
    if (first == 0) return "rest " + argument(block, at + 1, labels);
    // A label on the note byte names the event itself and is written before it.
    return argument(block, at, nullptr) + " " + argument(block, at + 1, labels);
  }
  if (first == CMD_LOOP_INNER || first == CMD_LOOP_OUTER) {
    const bool inner = first == CMD_LOOP_INNER;
    // Zero is the count that sets a loop's start, so it gets its own word and no argument.
    if (b[at + 1] == 0) return inner ? "loop_mark" : "outer_mark";
    return std::string(inner ? "loop_repeat " : "outer_repeat ") + argument(block, at + 1, labels);
  }
  if (first == CMD_CHORD) {
    std::string text = "[";
    // The count is at at + 1, the notes start at at + 2 and the duration comes last, so a count of
    // 3 puts the notes at at + 2 to at + 4.
    for (std::size_t i = 0; i < b[at + 1]; ++i) {
      if (i) text += ' ';
      text += argument(block, at + 2 + i, labels);
    }
    return text + "] " + argument(block, at + length - 1, labels);
  }
  if (first == CMD_RANDOM) {
    std::string text = "random";
    for (std::size_t i = 0; i < b[at + 1]; ++i) {
      text += ' ';
      text += argument(block, at + 2 + i, labels);
    }
    // The offset byte is replaced by the name of the place it leads to, which the caller must have
    // worked out.
    return text + " -> " + target;
  }
  std::string text;
  for (const auto& command : COMMAND_NAMES) {
    if (command.code == first) text = command.name;
  }
  for (std::size_t i = 1; i < length; ++i) {
    text += ' ';
    text += argument(block, at + i, labels);
  }
  return text;
}

// The signed offset byte follows the choices and counts from the byte after itself. For a command
// at 10 with 3 choices it sits at 15, so a value of 252, read as -4, gives 16 - 4 = 12, the first
// choice. The caller must make sure that a random command starts at `at`.
std::size_t random_target(const StreamBlock& block, std::size_t at) {
  const std::size_t offset_byte = at + 2 + block.bytes[at + 1];
  const long target = static_cast<long>(offset_byte + 1) + static_cast<std::int8_t>(block.bytes[offset_byte]);
  return static_cast<std::size_t>(target);
}

// Offset 52 in a Stream that begins at 40 becomes NAME+12; if no Stream holds it, it becomes @52.
std::string place(const StreamBlock& block, std::size_t offset) {
  const StreamInfo* stream = block.stream_at(offset);
  std::string text = stream ? stream->name + '+' : std::string(1, '@');
  text += std::to_string(stream ? offset - stream->begin : offset);
  return text;
}

std::string named_place(const StreamBlock& block, std::size_t offset) {
  const auto name = block.name_at(offset);
  return name ? *name : place(block, offset);
}

}  // namespace

std::string format_timeline(const StreamBlock& block, const StreamInfo& stream,
                            std::optional<std::size_t> next_start, const WalkLimits& limits) {
  std::string out = "stream " + stream.name + ": " + std::to_string(stream.end - stream.begin) +
                    " bytes at block offset " + std::to_string(stream.begin);
  if (next_start) out += ", restart point " + named_place(block, *next_start);
  out += "\n";
  // Covers all Streams, not just the one shown, because a restart can take the walk into another.
  // Where two labels share an offset, emplace keeps the first.
  LabelMap labels;
  for (const auto& s : block.streams) {
    for (const auto& label : s.labels) labels.emplace(label.offset, label.name);
  }
  const Walk walk = walk_track(block, stream.begin, next_start, limits);
  // Needs room for the tick and place columns only: snprintf cuts a place that is too long, and
  // the event text is joined on as a string of any length.
  char line[64];
  for (const auto& timed : walk.steps) {
    const std::size_t at = timed.step.at;
    std::string where = place(block, at);
    if (const auto it = labels.find(at); it != labels.end()) where += " " + it->second + ":";
    // In a dialect without this command the same byte value starts a note or rest, so the dialect
    // must be asked before the bytes are read as a random choice.
    const std::string target = block.bytes[at] == CMD_RANDOM && is_command(CMD_RANDOM, block.dialect)
                                   ? named_place(block, random_target(block, at))
                                   : std::string();
    std::string text = event_text(block, at, &labels, target);
    if (timed.step.kind == StepKind::LoopBack || timed.step.kind == StepKind::Restart) {
      // A walk stores the state before each step, not after it. Running the step again on a copy
      // shows where it leads, since the result depends on nothing but the block and that state.
      TrackControl after = timed.before;
      execute_step(block, after);
      text += "   -> " + named_place(block, after.position);
    }
    std::snprintf(line, sizeof line, "%7u  %-22s ", timed.tick, where.c_str());
    out += line + text + "\n";
  }
  std::snprintf(line, sizeof line, "%7u  ", walk.ticks);
  switch (walk.end) {
    case WalkEnd::End: out += std::string(line) + "(track ends)\n"; break;
    case WalkEnd::Restart: out += std::string(line) + "(restarts; stopped here)\n"; break;
    case WalkEnd::TickLimit: out += std::string(line) + "(tick limit reached)\n"; break;
    case WalkEnd::Stuck: out += std::string(line) + "(stuck: no event on this path)\n"; break;
  }
  return out;
}

std::string format_listing(const StreamBlock& block) {
  // Every Stream's own labels, plus a made-up label for each unnamed
  // random-choice target, so that the text compiles back to the same bytes.
  std::map<const StreamInfo*, std::multimap<std::size_t, std::string>> own;
  // Full names, STREAM.label, in use so far. Made-up names are added too, so they clash neither
  // with real labels nor with each other.
  std::set<std::string> used;
  for (const auto& stream : block.streams) {
    for (const auto& label : stream.labels) {
      own[&stream].emplace(label.offset, label.name);
      used.insert(stream.name + "." + label.name);
    }
  }
  // Returns null if the offset has no label. It sees labels added since the last call, and its
  // pointers stay valid because inserting into a map does not move the nodes.
  auto first_label = [&](const StreamInfo* stream, std::size_t offset) -> const std::string* {
    const auto it = own[stream].find(offset);
    return it == own[stream].end() ? nullptr : &it->second;
  };
  std::map<std::size_t, std::string> targets;  // random command -> reference text
  for (const auto& stream : block.streams) {
    for (std::size_t at = stream.begin; at < stream.end;) {
      const std::size_t length = event_length(block.bytes, at, block.dialect);
      // A raw byte is no event even if it has the value of a command, so it is passed singly and
      // gets no target.
      if (length == 0 || block.kinds[at] == ByteKind::Raw) {
        ++at;
        continue;
      }
      if (block.bytes[at] == CMD_RANDOM && is_command(CMD_RANDOM, block.dialect)) {
        const std::size_t target = random_target(block, at);
        const StreamInfo* owner = block.stream_at(target);
        std::string ref;
        if (owner) {
          // The start of a Stream can be named by the Stream alone, so a label is made up only for
          // other unnamed targets. Target 52 in a Stream that begins at 40 becomes at_12, or
          // at_12_ if that is taken.
          if (!first_label(owner, target) && owner->begin != target) {
            std::string name = "at_" + std::to_string(target - owner->begin);
            while (used.count(owner->name + "." + name)) name += "_";
            own[owner].emplace(target, name);
            used.insert(owner->name + "." + name);
          }
          const std::string* label = first_label(owner, target);
          ref = label ? (owner == &stream ? *label : owner->name + "." + *label) : owner->name;
        }
        targets.emplace(at, ref);
      }
      at += length;
    }
  }
  std::string out;
  for (const auto& stream : block.streams) {
    const auto& labels = own[&stream];
    out += "stream " + stream.name;
    if (stream.declared_length_ticks) out += " length " + std::to_string(*stream.declared_length_ticks);
    if (stream.also_without_restart_point) out += " restart_at none";
    for (const std::size_t point : stream.restart_points) {
      const StreamInfo* owner = block.stream_at(point);
      // A label in this Stream is written bare, even at its start. The start of another Stream is
      // written as the Stream name alone, even if it has a label.
      const std::string* label = owner ? first_label(owner, point) : nullptr;
      out += " restart_at ";
      if (!owner) {
        out += "?";
      } else if (label && owner == &stream) {
        out += *label;
      } else if (label && owner->begin != point) {
        out += owner->name + "." + *label;
      } else {
        out += owner->name;
      }
    }
    out += " {\n";
    // The bound includes stream.end so that a label after the last byte is still written; the
    // break then stops before a byte outside the Stream is read.
    for (std::size_t at = stream.begin; at <= stream.end;) {
      const auto [first, last] = labels.equal_range(at);
      for (auto it = first; it != last; ++it) out += it->second + ":\n";
      if (at == stream.end) break;
      const std::size_t length = event_length(block.bytes, at, block.dialect);
      // An event that reaches past the Stream's end would take in bytes that are not its own, so
      // its first byte is written raw and reading goes on one byte later.
      if (length == 0 || at + length > stream.end || block.kinds[at] == ByteKind::Raw) {
        out += "  byte " + std::to_string(block.bytes[at]) + "\n";
        ++at;
        continue;
      }
      // Labels on argument bytes are written inline.
      LabelMap inner;
      // Labels on the first byte already stand on lines of their own, so the search starts one
      // byte later.
      for (std::size_t i = at + 1; i < at + length; ++i) {
        if (const auto it = labels.find(i); it != labels.end()) inner.emplace(i, it->second);
      }
      const auto target = targets.find(at);
      out += "  " + event_text(block, at, &inner, target == targets.end() ? "" : target->second) + "\n";
      at += length;
    }
    out += "}\n\n";
  }
  return out;
}

}  // namespace tools
