// Reading the content tools' text formats: positions, errors and tokens.
//
// Both text formats (Streams and timbre banks) share one token grammar:
// words separated by blanks, quoted strings, braces and brackets, and
// comments from ';' to the end of the line. Every token keeps the file,
// line and column it came from so that every complaint points at it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

// A place in a source file; line and column count from 1.
struct SourcePos {
  std::shared_ptr<const std::string> file;
  int line = 0;
  int column = 0;

  std::string file_name() const { return file ? *file : std::string("<input>"); }
};

// A fault in a content file. what() reads "file:line:column: message".
class SourceError : public std::runtime_error {
 public:
  SourceError(const SourcePos& pos, const std::string& message);
  const SourcePos& pos() const { return pos_; }
  const std::string& message() const { return message_; }

 private:
  SourcePos pos_;
  std::string message_;
};

struct Token {
  enum class Kind { Word, String, OpenBrace, CloseBrace, OpenBracket, CloseBracket, End };
  Kind kind = Kind::End;
  std::string text;  // the word, or the decoded bytes of a string
  SourcePos pos;
};

// Splits a whole file into tokens; the last token is always End.
// Strings may hold \" \\ and \xNN (two hex digits) escapes.
std::vector<Token> tokenize(std::string_view text, const std::string& file_name);

// A read position over a token list, with the checks every parser needs.
class TokenCursor {
 public:
  explicit TokenCursor(std::vector<Token> tokens);

  const Token& peek(std::size_t ahead = 0) const;
  const Token& next();
  bool at_end() const { return peek().kind == Token::Kind::End; }
  bool peek_word(std::string_view word) const;
  // Takes the next token if it is this word.
  bool accept_word(std::string_view word);
  const Token& expect_word(std::string_view what);
  const Token& expect_string(std::string_view what);
  void expect(Token::Kind kind, std::string_view what);

 private:
  std::vector<Token> tokens_;
  std::size_t index_ = 0;
};

// Integer literal: decimal with an optional sign, or 0x hexadecimal.
std::optional<long> parse_integer(std::string_view word);

// Integer within [low, high]; otherwise an error naming what it is.
long expect_integer(const Token& token, long low, long high, std::string_view what);

bool is_identifier(std::string_view word);

// Reads a whole file; throws SourceError (line 0) when it cannot be read.
std::string read_text_file(const std::string& path);

// Writes a file through a temporary name so that a failed run never leaves
// a half-written output behind.
void write_text_file(const std::string& path, const std::string& text);

}  // namespace tools
