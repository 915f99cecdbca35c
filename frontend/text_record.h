#pragma once
// TextRecords: a text that carries its own screen position. The bytes are
// the column, the row, the text in code page 437 (any byte but 0) and a
// terminating 0. Read as a little-endian word, the first two bytes are the
// cursor position of the BIOS video service (row high, column low).

#include <cstddef>
#include <cstdint>

using TextRecord = const std::uint8_t*;

template <std::size_t N>
struct TextRecordBytes {
  std::uint8_t bytes[N + 2];
  constexpr operator TextRecord() const { return bytes; }
};

// The text bytes a part of a record adds: a glyph (one byte) or a string
// literal without its terminating 0.
template <typename Part>
inline constexpr std::size_t TEXT_PART_LENGTH = 1;
template <std::size_t N>
inline constexpr std::size_t TEXT_PART_LENGTH<char[N]> = N - 1;

constexpr void append_text_part(std::uint8_t*& out, std::uint8_t glyph) { *out++ = glyph; }
template <std::size_t N>
constexpr void append_text_part(std::uint8_t*& out, const char (&text)[N]) {
  for (std::size_t i = 0; i + 1 < N; ++i) *out++ = static_cast<std::uint8_t>(text[i]);
}

// Builds a record at compile time from its parts in order: string literals
// and code page 437 glyphs (hardware/glyphs.h).
template <typename... Parts>
constexpr TextRecordBytes<(TEXT_PART_LENGTH<Parts> + ...) + 1> text_record(std::uint8_t column, std::uint8_t row,
                                                                            const Parts&... parts) {
  TextRecordBytes<(TEXT_PART_LENGTH<Parts> + ...) + 1> r{};
  r.bytes[0] = column;
  r.bytes[1] = row;
  std::uint8_t* out = r.bytes + 2;
  (append_text_part(out, parts), ...);
  *out = 0;
  return r;
}

// The number of text bytes of a record.
constexpr std::size_t text_length(TextRecord record) {
  std::size_t n = 0;
  while (record[2 + n] != 0) ++n;
  return n;
}
