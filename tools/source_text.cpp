/*
 * Source text becomes a flat token list, which parsers then read through a cursor one token at a
 * time. The cursor's checks throw a SourceError at the token they stopped on, so the first fault
 * ends the parse. The number and identifier helpers work on a token's text after it has been
 * split, which is why a badly written number still arrives as an ordinary word. Two file helpers
 * read and write whole files and report failures as the same error type.
 */
#include "tools/source_text.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace tools {

namespace {

std::string format_error(const SourcePos& pos, const std::string& message) {
  std::string text = pos.file_name();
  if (pos.line > 0) {
    text += ':' + std::to_string(pos.line) + ':' + std::to_string(pos.column);
  }
  return text + ": " + message;
}

// Must reject every character that tokenize handles before its word branch. That branch then takes
// at least one character each time, and the main loop keeps moving forward. The cast is needed
// because isspace is undefined for negative char values.
bool is_word_char(char c) {
  return std::isspace(static_cast<unsigned char>(c)) == 0 && c != ';' && c != '{' && c != '}' &&
         c != '[' && c != ']' && c != '"';
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

SourceError::SourceError(const SourcePos& pos, const std::string& message)
    : std::runtime_error(format_error(pos, message)), pos_(pos), message_(message) {}

std::vector<Token> tokenize(std::string_view text, const std::string& file_name) {
  // All tokens share this one copy of the name, and it lives as long as any token or error that
  // holds a position.
  auto file = std::make_shared<const std::string>(file_name);
  std::vector<Token> tokens;
  int line = 1;
  int column = 1;
  std::size_t i = 0;
  // Every step through the text goes through here, so that line and column stay in step with i.
  // Columns count bytes, and a tab counts as one.
  auto advance = [&] {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
    ++i;
  };
  while (i < text.size()) {
    const char c = text[i];
    if (std::isspace(static_cast<unsigned char>(c)) != 0) {
      advance();
      continue;
    }
    // Stops in front of the newline, which the blank branch then takes, moving on to the next
    // line.
    if (c == ';') {
      while (i < text.size() && text[i] != '\n') advance();
      continue;
    }
    Token token;
    token.pos = SourcePos{file, line, column};
    if (c == '{' || c == '}' || c == '[' || c == ']') {
      token.kind = c == '{'   ? Token::Kind::OpenBrace
                   : c == '}' ? Token::Kind::CloseBrace
                   : c == '[' ? Token::Kind::OpenBracket
                              : Token::Kind::CloseBracket;
      token.text = std::string(1, c);
      advance();
    } else if (c == '"') {
      token.kind = Token::Kind::String;
      advance();
      bool closed = false;
      while (i < text.size() && text[i] != '\n') {
        if (text[i] == '"') {
          advance();
          closed = true;
          break;
        }
        if (text[i] == '\\') {
          // Taken before the backslash is consumed, so that a bad escape is reported where it
          // starts and not where the string starts.
          const SourcePos escape_pos{file, line, column};
          advance();
          if (i < text.size() && (text[i] == '"' || text[i] == '\\')) {
            token.text += text[i];
            advance();
          } else if (i < text.size() && text[i] == 'x') {
            advance();
            const int high = i < text.size() ? hex_digit(text[i]) : -1;
            // Digits missing because the text ends count as -1 and give the same error as wrong
            // ones. For \x4A, high is 4 and low is 10, so the byte is 4 * 16 + 10 = 74.
            const int low = i + 1 < text.size() ? hex_digit(text[i + 1]) : -1;
            if (high < 0 || low < 0) {
              throw SourceError(escape_pos, "\\x must be followed by two hex digits");
            }
            token.text += static_cast<char>(high * 16 + low);
            advance();
            advance();
          } else {
            throw SourceError(escape_pos, "unknown escape; use \\\", \\\\ or \\xNN");
          }
          continue;
        }
        token.text += text[i];
        advance();
      }
      // A newline or the end of the text stops the loop with closed still false. The error points
      // at the opening quote.
      if (!closed) throw SourceError(token.pos, "string is not closed on its line");
    } else {
      token.kind = Token::Kind::Word;
      while (i < text.size() && is_word_char(text[i])) {
        token.text += text[i];
        advance();
      }
    }
    tokens.push_back(std::move(token));
  }
  // Sits just past the last character, so an error about a file that ends too early has a place to
  // point at. It also keeps the list from being empty, which TokenCursor relies on.
  Token end;
  end.kind = Token::Kind::End;
  end.pos = SourcePos{file, line, column};
  tokens.push_back(std::move(end));
  return tokens;
}

TokenCursor::TokenCursor(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

// Looking past the end gives the last token, which is End for a list made by tokenize. The list
// must not be empty.
const Token& TokenCursor::peek(std::size_t ahead) const {
  const std::size_t at = index_ + ahead;
  return at < tokens_.size() ? tokens_[at] : tokens_.back();
}

// The index stops on the last token, so further calls keep returning it. The returned reference
// stays valid while the cursor lives, because the list is not changed after construction.
const Token& TokenCursor::next() {
  const Token& token = peek();
  if (index_ + 1 < tokens_.size()) ++index_;
  return token;
}

bool TokenCursor::peek_word(std::string_view word) const {
  return peek().kind == Token::Kind::Word && peek().text == word;
}

bool TokenCursor::accept_word(std::string_view word) {
  if (!peek_word(word)) return false;
  next();
  return true;
}

const Token& TokenCursor::expect_word(std::string_view what) {
  if (peek().kind != Token::Kind::Word) {
    throw SourceError(peek().pos, "expected " + std::string(what));
  }
  return next();
}

const Token& TokenCursor::expect_string(std::string_view what) {
  if (peek().kind != Token::Kind::String) {
    throw SourceError(peek().pos, "expected " + std::string(what) + " in double quotes");
  }
  return next();
}

void TokenCursor::expect(Token::Kind kind, std::string_view what) {
  if (peek().kind != kind) throw SourceError(peek().pos, "expected " + std::string(what));
  next();
}

// For "-0x1F" the sign moves i to 1 and the prefix moves it to 3. The digits then give 1 * 16 + 15
// = 31, and the result is -31. A magnitude above 1,000,000,000 gives nullopt, as does a sign
// without digits.
std::optional<long> parse_integer(std::string_view word) {
  if (word.empty()) return std::nullopt;
  bool negative = false;
  std::size_t i = 0;
  if (word[0] == '-' || word[0] == '+') {
    negative = word[0] == '-';
    i = 1;
  }
  int base = 10;
  // Needs at least one character after the prefix. A bare "0x" is therefore read as decimal and
  // fails at the 'x'.
  if (word.size() > i + 2 && word[i] == '0' && (word[i + 1] == 'x' || word[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= word.size()) return std::nullopt;
  long value = 0;
  for (; i < word.size(); ++i) {
    const int digit = hex_digit(word[i]);
    // hex_digit serves both bases, so the comparison with base is what turns away a letter in a
    // decimal number.
    if (digit < 0 || digit >= base) return std::nullopt;
    value = value * base + digit;
    if (value > 1'000'000'000) return std::nullopt;
  }
  return negative ? -value : value;
}

// Both bounds are inclusive. A quoted string is refused even if it holds digits, because the token
// must be a Word.
long expect_integer(const Token& token, long low, long high, std::string_view what) {
  const auto value = token.kind == Token::Kind::Word ? parse_integer(token.text) : std::nullopt;
  if (!value) {
    throw SourceError(token.pos, "expected a number for " + std::string(what) + ", found '" +
                                     token.text + "'");
  }
  if (*value < low || *value > high) {
    throw SourceError(token.pos, std::string(what) + " " + std::to_string(*value) +
                                     " is out of range " + std::to_string(low) + ".." +
                                     std::to_string(high));
  }
  return *value;
}

bool is_identifier(std::string_view word) {
  if (word.empty()) return false;
  const auto first = static_cast<unsigned char>(word[0]);
  if (std::isalpha(first) == 0 && word[0] != '_') return false;
  for (const char c : word) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_') return false;
  }
  return true;
}

std::string read_text_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SourceError(SourcePos{std::make_shared<const std::string>(path)}, "cannot read file");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_text_file(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".tmp";
  {
    // The inner block ends the stream's life, so the file is closed before it is renamed.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
      throw SourceError(SourcePos{std::make_shared<const std::string>(path)}, "cannot write file");
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    throw SourceError(SourcePos{std::make_shared<const std::string>(path)}, "cannot write file");
  }
}

}  // namespace tools
