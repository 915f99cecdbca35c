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

// Builds a record from a string literal at compile time.
template <std::size_t N>
constexpr TextRecordBytes<N> text_record(std::uint8_t column, std::uint8_t row, const char (&text)[N]) {
  TextRecordBytes<N> r{};
  r.bytes[0] = column;
  r.bytes[1] = row;
  for (std::size_t i = 0; i + 1 < N; ++i) r.bytes[2 + i] = static_cast<std::uint8_t>(text[i]);
  r.bytes[N + 1] = 0;
  return r;
}

// The number of text bytes of a record.
constexpr std::size_t text_length(TextRecord record) {
  std::size_t n = 0;
  while (record[2 + n] != 0) ++n;
  return n;
}
