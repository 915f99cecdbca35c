// The compiled form of a program's Streams: one writable block of byte code
// with named positions, and the byte-code facts shared by the compiler, the
// path checks and the dumper.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/stream_code.h"
#include "tools/source_text.h"

namespace tools {

// The two programs read the same byte code; only the first knows 0xF0 and
// 0xF1 (modulation and fine bend mode).
enum class Dialect { A, B };

// True when the interpreter of this dialect reads the byte as a command.
inline bool is_command(std::uint8_t byte, Dialect dialect) {
  return byte >= (dialect == Dialect::A ? FIRST_COMMAND_WITH_FINE_BEND : FIRST_COMMAND_WITHOUT_FINE_BEND);
}

// Length in bytes of the event that starts at `at`; chords and random
// choices read their count byte. Returns 0 if the event runs off the data.
std::size_t event_length(const std::vector<std::uint8_t>& bytes, std::size_t at, Dialect dialect);

// What a byte of the block is, as written in the source. The random-choice
// check uses it to tell what a choice may be; the listing uses it to find
// bytes that were written raw.
enum class ByteKind : std::uint8_t {
  Command,
  Note,          // note number 1..127, or 0 for a rest or the end
  Duration,      // 1..255, 0 only for the end
  Data7,         // a data byte the sound module needs in 0..127
  Signed,        // two's complement step or articulation
  Unsigned,      // period, count, flag: any byte
  Count,         // choice or chord count, fixed by the layout
  RandomChoice,
  RandomOffset,
  Raw,           // written with `byte`
};

struct Label {
  std::string name;
  std::size_t offset = 0;  // in the block
  SourcePos pos;
};

struct StreamInfo {
  std::string name;
  SourcePos pos;
  std::size_t begin = 0;  // block offset of the first byte
  std::size_t end = 0;    // one past the last byte
  std::optional<unsigned> declared_length_ticks;
  SourcePos length_pos;
  // The tempo (ticks per quarter note) its first note value was written
  // in, or else the one in force where it starts; none without either.
  std::optional<unsigned> tempo;
  bool tempo_from_note_value = false;
  std::vector<Label> labels;                // in order of offset
  // Block offsets of the restart points the catalog starts it with. With
  // none declared it is started without one; `also_without` says it is
  // started both ways.
  std::vector<std::size_t> restart_points;
  bool also_without_restart_point = false;
};

struct StreamBlock {
  Dialect dialect = Dialect::A;
  std::vector<std::uint8_t> bytes;
  std::vector<ByteKind> kinds;    // one per byte
  std::vector<SourcePos> origin;  // one per byte: the source of its event
  std::vector<StreamInfo> streams;

  // The Stream whose bytes hold this offset, or nullptr.
  const StreamInfo* stream_at(std::size_t offset) const;
  const StreamInfo* find_stream(const std::string& name) const;
  // A label or Stream start at this offset, written STREAM or STREAM.label.
  std::optional<std::string> name_at(std::size_t offset) const;
};

// C++ name of a Stream's start, and of a label inside it: STREAM and
// STREAM_AT_LABEL (the label upper-cased).
std::string position_symbol(const StreamInfo& stream);
std::string position_symbol(const StreamInfo& stream, const Label& label);

}  // namespace tools
