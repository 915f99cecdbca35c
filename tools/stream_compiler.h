// The Stream compiler: turns Stream notation (see tools/README.md) into one
// program's block of byte code, and checks it.
#pragma once

#include <string>
#include <vector>

#include "tools/stream_block.h"

namespace tools {

struct SourceText {
  std::string file_name;
  std::string text;
};

// Compiles the files in order into one block: Streams are laid out in the
// order they are written. Throws SourceError at the first fault: a bad
// token, a value out of range, a command the dialect lacks, a label whose
// declared offset or a Stream whose declared length does not hold, a
// random-choice target outside the block, or a path that can loop without
// playing anything.
StreamBlock compile_streams(const std::vector<SourceText>& sources, Dialect dialect);

// Note number of a note name such as C4 (= 60), F#2 or Bb-1; empty if the
// word is not a note name.
std::optional<int> parse_note_name(std::string_view word);

// The note name of a number, sharps for black keys: 60 -> "C4".
std::string note_name(int number);

}  // namespace tools
