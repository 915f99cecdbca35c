/*
 * Turns Stream source text into one writable block of byte code, with a kind and a source position
 * recorded for each byte. Parsing appends bytes in source order across all files, and names used
 * by restart points and random choices are kept as text, so they may point forward or into another
 * Stream. Once every source is parsed, the random-choice offsets are patched in, the names are
 * resolved, and the exported symbols are checked for clashes. The path check and the declared
 * lengths come last because they need the finished block. The checks here throw a SourceError at
 * the first fault, so a caller gets a whole block or none.
 */
#include "tools/stream_compiler.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <deque>
#include <map>
#include <set>

#include "tools/stream_walk.h"

namespace tools {

namespace {

// One operand of a command. The range is checked against the number as written, before it is cut
// to a byte, which is why a signed operand has a negative `low`. `what` follows the command name
// in the error text, as in "pan_slide period".
struct ArgumentDefinition {
  ByteKind kind;
  long low;
  long high;
  std::string_view what;
};

struct CommandDefinition {
  std::string_view name;
  std::uint8_t code;
  std::vector<ArgumentDefinition> args;
};

const ArgumentDefinition DATA7{ByteKind::Data7, 0, 127, "value"};
const ArgumentDefinition PERIOD{ByteKind::Unsigned, 0, 255, "period"};
const ArgumentDefinition STEP{ByteKind::Signed, -128, 127, "step"};

const std::vector<CommandDefinition>& command_definitions() {
  // Operands stand in the order their bytes follow the command byte, so reordering them changes
  // the byte code. The two repeat entries start at 1 because 0 after the same command byte is what
  // `loop_mark` and `outer_mark` write.
  static const std::vector<CommandDefinition> command_table{
      {"modulation", CMD_MODULATION, {DATA7}},
      {"fine_mode", CMD_FINE_MODE, {{ByteKind::Unsigned, 0, 255, "flag"}}},
      {"pan_slide", CMD_PAN_SLIDE, {PERIOD, STEP}},
      {"pan", CMD_PAN, {DATA7}},
      {"volume", CMD_VOLUME, {DATA7}},
      {"bend", CMD_BEND, {DATA7}},
      {"volume_slide", CMD_VOLUME_SLIDE, {PERIOD, STEP}},
      {"velocity", CMD_VELOCITY, {DATA7}},
      {"bend_slide", CMD_BEND_SLIDE, {PERIOD, STEP, {ByteKind::Unsigned, 0, 255, "count"}}},
      {"articulation", CMD_ARTICULATION, {{ByteKind::Signed, -128, 127, "articulation"}}},
      {"program", CMD_PROGRAM, {{ByteKind::Data7, 0, 127, "program"}}},
      {"restart", CMD_RESTART, {}},
      {"loop_repeat", CMD_LOOP_INNER, {{ByteKind::Unsigned, 1, 255, "loop count"}}},
      {"outer_repeat", CMD_LOOP_OUTER, {{ByteKind::Unsigned, 1, 255, "loop count"}}},
  };
  return command_table;
}

// A word that may carry a label for the byte it writes: `name:value` or
// `name@12:value` (the label declared to be byte 12 of its Stream).
struct LabelPart {
  std::string name;
  std::optional<long> declared_offset;
  SourcePos pos;
};

struct Word {
  std::string text;
  SourcePos pos;
  std::optional<LabelPart> label;
};

// Takes the text without its colon: `hit@12` gives the name `hit` and declared offset 12. The
// offset is only recorded here; bind_label compares it once the real position is known.
std::optional<LabelPart> parse_label_part(std::string_view text, const SourcePos& pos) {
  std::string_view name = text;
  std::optional<long> declared;
  if (const auto at = text.find('@'); at != std::string_view::npos) {
    name = text.substr(0, at);
    declared = parse_integer(text.substr(at + 1));
    if (!declared || *declared < 0) throw SourceError(pos, "expected a byte offset after '@'");
  }
  if (!is_identifier(name)) throw SourceError(pos, "'" + std::string(name) + "' is not a valid label name");
  return LabelPart{std::string(name), declared, pos};
}

// Splits at the first colon and moves the column along, so an error about the value points at the
// value: `hit:C4` at column 5 gives the text `C4` at column 9. A word that ends in its only colon
// is left whole, with no label.
Word split_word(const Token& token) {
  Word word{token.text, token.pos, std::nullopt};
  const auto colon = token.text.find(':');
  if (colon != std::string::npos && colon + 1 < token.text.size()) {
    word.label = parse_label_part(std::string_view(token.text).substr(0, colon), token.pos);
    word.text = token.text.substr(colon + 1);
    word.pos.column += static_cast<int>(colon + 1);
  }
  return word;
}

// Accepts a word whose only colon is its last character. With text after the colon the label
// belongs to that very byte and split_word handles it.
bool is_label_definition(const Token& token) {
  return token.kind == Token::Kind::Word && token.text.size() > 1 && token.text.back() == ':' &&
         token.text.find(':') == token.text.size() - 1;
}

// A name as written, kept until all Streams are known. `stream` is needed because a bare label is
// looked up first in the Stream that mentions it.
struct Reference {
  std::string text;
  SourcePos pos;
  std::string stream;  // the Stream it was written in
};

// A random choice waiting for its target. The choices keep their values and positions because the
// range they must fit depends on the kind of the target byte, which may not be written yet.
struct RandomFixup {
  std::size_t offset_byte;
  std::vector<std::pair<long, SourcePos>> choices;
  Reference target;
};

// A Stream under construction. Its labels and references move into `info` in compile_streams,
// after parsing; until then the lists of the same purpose inside `info` stay empty.
struct StreamBuilder {
  StreamInfo info;
  std::vector<std::pair<LabelPart, std::size_t>> labels;
  std::vector<Reference> restart_points;
};

// A deque, so that the parser's pointer to the Stream it fills stays valid.
using Builders = std::deque<StreamBuilder>;

class Parser {
 public:
  Parser(StreamBlock& block, Builders& streams, std::vector<RandomFixup>& fixups)
      : block_(block), streams_(streams), fixups_(fixups) {}

  // One Parser reads all sources in turn, so the block and the list of Streams grow across files,
  // while the file-level tempo starts unset in each file.
  void parse_file(const SourceText& source) {
    TokenCursor cursor(tokenize(source.text, source.file_name));
    std::optional<long> file_tempo;
    while (!cursor.at_end()) {
      if (cursor.accept_word("tempo")) {
        file_tempo = expect_integer(cursor.next(), 1, 1000, "tempo (ticks per quarter note)");
      } else if (cursor.peek_word("stream")) {
        // Each Stream starts from the file's tempo, so a `tempo` inside one Stream does not carry
        // over into the next.
        tempo_ = file_tempo;
        parse_stream(cursor);
      } else {
        throw SourceError(cursor.peek().pos, "expected `stream` or `tempo`, found '" + cursor.peek().text + "'");
      }
    }
  }

 private:
  void parse_stream(TokenCursor& cursor) {
    const SourcePos stream_pos = cursor.next().pos;
    const Token& name = cursor.expect_word("a Stream name");
    if (!is_identifier(name.text)) throw SourceError(name.pos, "'" + name.text + "' is not a valid Stream name");
    // The list spans all sources, so a name must be unique across files as well as within one.
    for (const auto& other : streams_) {
      if (other.info.name == name.text) {
        throw SourceError(name.pos, "Stream " + name.text + " is already defined at " +
                                        other.info.pos.file_name() + ":" + std::to_string(other.info.pos.line));
      }
    }
    StreamBuilder stream;
    stream.info.name = name.text;
    stream.info.pos = stream_pos;
    stream.info.begin = block_.bytes.size();
    if (tempo_) stream.info.tempo = static_cast<unsigned>(*tempo_);
    while (cursor.peek().kind == Token::Kind::Word) {
      const Token& attribute = cursor.next();
      if (attribute.text == "length") {
        stream.info.length_pos = attribute.pos;
        stream.info.declared_length_ticks =
            static_cast<unsigned>(expect_integer(cursor.next(), 1, 10'000'000, "length in ticks"));
      } else if (attribute.text == "restart_at") {
        const Token& ref = cursor.expect_word("a label, a Stream or `none`");
        // `none` is an extra way to start, not a cancellation: it can stand beside real restart
        // points and only sets the flag.
        if (ref.text == "none") {
          stream.info.also_without_restart_point = true;
        } else {
          stream.restart_points.push_back(Reference{ref.text, ref.pos, name.text});
        }
      } else {
        throw SourceError(attribute.pos, "unknown Stream attribute '" + attribute.text +
                                             "'; expected `length`, `restart_at` or '{'");
      }
    }
    cursor.expect(Token::Kind::OpenBrace, "'{' to open the Stream");
    // The Stream joins the list before its body is read, since emit and bind_label reach it
    // through `current_`.
    streams_.push_back(std::move(stream));
    current_ = &streams_.back();
    loops_.clear();
    pending_labels_.clear();
    parse_body(cursor);
    // Labels with no event after them name the position just past the last byte. That equals the
    // start of the next Stream, or the size of the block if this is the last one.
    for (auto& label : pending_labels_) bind_label(label, block_.bytes.size());
    pending_labels_.clear();
    current_->info.end = block_.bytes.size();
    if (current_->info.end == current_->info.begin) throw SourceError(stream_pos, "Stream " + name.text + " is empty");
    current_ = nullptr;
  }

  // Reads events up to the brace that closes the Stream. The cursor keeps its token list
  // unchanged, so `token` stays valid after next() is called.
  void parse_body(TokenCursor& cursor) {
    while (true) {
      const Token& token = cursor.peek();
      if (token.kind == Token::Kind::End) throw SourceError(token.pos, "Stream is not closed with '}'");
      if (token.kind == Token::Kind::CloseBrace) {
        cursor.next();
        // One kind of brace closes both loops and the Stream; `loops_` tells them apart, with the
        // innermost loop closed first.
        if (loops_.empty()) return;
        close_loop(token.pos);
        continue;
      }
      if (token.kind == Token::Kind::OpenBracket) {
        parse_chord(cursor);
        continue;
      }
      if (token.kind != Token::Kind::Word) throw SourceError(token.pos, "unexpected '" + token.text + "'");
      if (is_label_definition(token)) {
        cursor.next();
        // Held back until the next byte is written, so a label before a `tempo` line, which writes
        // nothing, names the event after it. Before a loop's closing brace it names the closing
        // loop command.
        pending_labels_.push_back(*parse_label_part(std::string_view(token.text).substr(0, token.text.size() - 1), token.pos));
        continue;
      }
      parse_event(cursor);
    }
  }

  // Reads one event, trying the fixed keywords first, then the command table, and taking whatever
  // is left as a note. Each branch must consume exactly its own operands, because the next word is
  // read as a new event.
  void parse_event(TokenCursor& cursor) {
    const Token& token = cursor.next();
    const std::string& word = token.text;
    // Every byte of the event gets this position as its origin, so later complaints about any of
    // them point at the event's first word.
    event_pos_ = token.pos;
    if (word == "tempo") {
      tempo_ = expect_integer(cursor.next(), 1, 1000, "tempo (ticks per quarter note)");
      return;
    }
    if (word == "end") {
      // The end is a note byte 0 followed by a duration byte 0. It is written directly because
      // emit_duration refuses 0.
      emit(0, ByteKind::Note, nullptr);
      emit(0, ByteKind::Duration, nullptr);
      return;
    }
    if (word == "rest" || word == "r") {
      emit(0, ByteKind::Note, nullptr);
      emit_duration(cursor.next());
      return;
    }
    if (word == "byte") {
      const Word value = split_word(cursor.next());
      emit(static_cast<std::uint8_t>(expect_integer(Token{Token::Kind::Word, value.text, value.pos}, 0, 255, "byte")),
           ByteKind::Raw, &value);
      return;
    }
    if (word == "loop_mark" || word == "outer_mark") {
      // Writes the same two bytes that open a loop block, but leaves `loops_` alone, so no brace
      // is expected. `loop 4 { ... }` gives the same bytes as `loop_mark ... loop_repeat 3`.
      emit(word == "loop_mark" ? CMD_LOOP_INNER : CMD_LOOP_OUTER, ByteKind::Command, nullptr);
      emit(0, ByteKind::Unsigned, nullptr);
      return;
    }
    if (word == "loop" || word == "outer_loop") {
      open_loop(cursor, token);
      return;
    }
    if (word == "random") {
      parse_random(cursor);
      return;
    }
    for (const auto& definition : command_definitions()) {
      if (definition.name != word) continue;
      if (block_.dialect == Dialect::B && (definition.code == CMD_MODULATION || definition.code == CMD_FINE_MODE)) {
        throw SourceError(token.pos, "`" + word + "` exists only in program a");
      }
      emit(definition.code, ByteKind::Command, nullptr);
      for (const auto& arg : definition.args) {
        const Word value = split_word(cursor.next());
        const long number = expect_integer(Token{Token::Kind::Word, value.text, value.pos}, arg.low, arg.high,
                                           std::string(definition.name) + " " + std::string(arg.what));
        // The mask stores negative numbers in two's complement: a step of -3 becomes 0xFD. Passing
        // the word lets each operand carry its own label.
        emit(static_cast<std::uint8_t>(number & 0xFF), arg.kind, &value);
      }
      return;
    }
    // Anything else must be a note: a name or number, then a duration.
    const Word note = split_word(token);
    // Only the value part is looked up, so `hit:C4` works while `hit:pan` ends as an unknown word.
    // To label a command, write the label on its own before it.
    const auto number = note_value(note);
    if (!number) throw SourceError(token.pos, "unknown word '" + word + "'");
    if (*number < 1 || *number > 127) {
      throw SourceError(note.pos, "note " + std::to_string(*number) + " is out of range 1..127 (write `rest` for a rest)");
    }
    emit(static_cast<std::uint8_t>(*number), ByteKind::Note, &note);
    emit_duration(cursor.next());
  }

  // Writes the command, the count, the notes and then one duration shared by all of them. The size
  // is checked before the first byte is written, and a note of 0 is refused, so a chord cannot
  // contain a rest.
  void parse_chord(TokenCursor& cursor) {
    const Token& open = cursor.next();
    event_pos_ = open.pos;
    std::vector<Word> notes;
    while (cursor.peek().kind == Token::Kind::Word) notes.push_back(split_word(cursor.next()));
    cursor.expect(Token::Kind::CloseBracket, "']' to close the chord");
    if (notes.size() < 2 || notes.size() > 4) {
      throw SourceError(open.pos, "a chord holds 2 to 4 notes, this one " + std::to_string(notes.size()));
    }
    emit(CMD_CHORD, ByteKind::Command, nullptr);
    emit(static_cast<std::uint8_t>(notes.size()), ByteKind::Count, nullptr);
    for (const auto& note : notes) {
      const auto number = note_value(note);
      if (!number) throw SourceError(note.pos, "expected a note in the chord, found '" + note.text + "'");
      if (*number < 1 || *number > 127) throw SourceError(note.pos, "chord note " + std::to_string(*number) + " is out of range 1..127");
      emit(static_cast<std::uint8_t>(*number), ByteKind::Note, &note);
    }
    emit_duration(cursor.next());
  }

  // Writes the command, the count, the choices and a signed offset to the byte that a choice will
  // overwrite. The offset is a placeholder until apply_random_fixup fills it in.
  void parse_random(TokenCursor& cursor) {
    RandomFixup fixup;
    std::vector<Word> choices;
    while (cursor.peek().kind == Token::Kind::Word && cursor.peek().text != "->") {
      choices.push_back(split_word(cursor.next()));
    }
    if (!cursor.accept_word("->")) throw SourceError(cursor.peek().pos, "expected '->' and the label of the byte a random choice writes");
    const Token& target = cursor.expect_word("the label of the byte the random choice writes");
    if (choices.empty() || choices.size() > 255) throw SourceError(event_pos_, "a random choice needs 1 to 255 choices");
    // The sequencer draws the index as (n - 1) AND a random number, which
    // reaches every choice only when n is a power of two.
    if ((choices.size() & (choices.size() - 1)) != 0) {
      // With 6 choices the mask is 5, binary 101, so the index could only be 0, 1, 4 or 5, and
      // choices 2 and 3 would never play.
      throw SourceError(event_pos_, "a random choice of " + std::to_string(choices.size()) +
                                        " would never play some of them: give 1, 2, 4, 8, 16, 32, 64 or 128 choices");
    }
    emit(CMD_RANDOM, ByteKind::Command, nullptr);
    emit(static_cast<std::uint8_t>(choices.size()), ByteKind::Count, nullptr);
    for (const auto& choice : choices) {
      const auto value = note_value(choice);
      if (!value || *value < 0 || *value > 255) {
        throw SourceError(choice.pos, "a random choice is a note or a byte 0..255, found '" + choice.text + "'");
      }
      emit(static_cast<std::uint8_t>(*value), ByteKind::RandomChoice, &choice);
      fixup.choices.emplace_back(*value, choice.pos);
    }
    // Must be taken before the placeholder is written, while the block's size is still the index
    // of the offset byte.
    fixup.offset_byte = block_.bytes.size();
    emit(0, ByteKind::RandomOffset, nullptr);
    fixup.target = Reference{target.text, target.pos, current_->info.name};
    fixups_.push_back(std::move(fixup));
  }

  void open_loop(TokenCursor& cursor, const Token& token) {
    const bool outer = token.text == "outer_loop";
    const long times = expect_integer(cursor.next(), 2, 128, "number of times a loop plays");
    cursor.expect(Token::Kind::OpenBrace, "'{' to open the loop");
    // Only an inner loop inside an outer one passes. Any open inner loop blocks both kinds, and an
    // open outer loop blocks a second outer one.
    for (const auto& loop : loops_) {
      if (loop.outer == outer || !loop.outer) {
        throw SourceError(token.pos, outer ? "an outer loop cannot sit inside another loop"
                                           : "an inner loop cannot sit inside another inner loop; make the outer one `outer_loop`");
      }
    }
    emit(outer ? CMD_LOOP_OUTER : CMD_LOOP_INNER, ByteKind::Command, nullptr);
    // An operand of 0 marks the loop's start; the matching command at the closing brace carries
    // the repeat count.
    emit(0, ByteKind::Unsigned, nullptr);
    loops_.push_back(OpenLoop{outer, times, token.pos});
  }

  void close_loop(const SourcePos& pos) {
    const OpenLoop loop = loops_.back();
    loops_.pop_back();
    event_pos_ = pos;
    emit(loop.outer ? CMD_LOOP_OUTER : CMD_LOOP_INNER, ByteKind::Command, nullptr);
    // The source gives the number of plays, the byte the number of repeats after the first: `loop
    // 4` stores 3. With plays limited to 2..128 the byte is 1..127, never the 0 that marks a
    // start.
    emit(static_cast<std::uint8_t>(loop.times - 1), ByteKind::Unsigned, nullptr);
  }

  // Numbers are tried before names. No range is applied here, because notes allow 1..127 while
  // random choices allow 0..255; each caller checks its own.
  std::optional<long> note_value(const Word& word) const {
    if (const auto number = parse_integer(word.text)) return number;
    if (const auto named = parse_note_name(word.text)) return *named;
    return std::nullopt;
  }

  // Takes plain ticks or a note value, and either may carry a label, as in `C4 len:q`. This is how
  // a duration byte becomes a random-choice target.
  void emit_duration(const Token& token) {
    const Word word = split_word(token);
    if (word.text.empty() || token.kind != Token::Kind::Word) throw SourceError(token.pos, "expected a duration");
    long ticks = 0;
    if (const auto number = parse_integer(word.text)) {
      ticks = *number;
    } else {
      ticks = note_value_ticks(word);
    }
    // Zero gets its own message because the byte has a meaning, the end of the track, which must
    // be asked for by name.
    if (ticks == 0) throw SourceError(word.pos, "duration 0 ends the track; write `end` for that");
    if (ticks < 1 || ticks > 255) {
      throw SourceError(word.pos, "duration " + std::to_string(ticks) + " ticks is out of range 1..255; tie two notes for longer");
    }
    emit(static_cast<std::uint8_t>(ticks), ByteKind::Duration, &word);
  }

  // Note values in 96ths of a quarter note: w h q e s t, each optionally
  // dotted ('.' or '..') or made a triplet ('3'), joined with '+'.
  long note_value_ticks(const Word& word) const {
    long units = 0;
    std::size_t i = 0;
    const std::string& text = word.text;
    while (i < text.size()) {
      long value = 0;
      switch (text[i]) {
        case 'w': value = 384; break;
        case 'h': value = 192; break;
        case 'q': value = 96; break;
        case 'e': value = 48; break;
        case 's': value = 24; break;
        case 't': value = 12; break;
        default:
          throw SourceError(word.pos, "expected a duration (ticks, or a note value such as q, e., h+e, e3), found '" + text + "'");
      }
      ++i;
      long dotted = value;
      // Each dot adds half of what the one before it added: `e..` is 48 + 24 + 12 = 84 units.
      for (long half = value / 2; i < text.size() && text[i] == '.'; ++i, half /= 2) dotted += half;
      if (i < text.size() && text[i] == '3') {
        // The triplet mark comes after any dots and scales the dotted value by two thirds, so `e3`
        // is 32 units and `e.3` is 48.
        dotted = dotted * 2 / 3;
        ++i;
      }
      units += dotted;
      if (i < text.size()) {
        if (text[i] != '+') throw SourceError(word.pos, "unexpected '" + std::string(1, text[i]) + "' in note value '" + text + "'");
        ++i;
      }
    }
    if (!tempo_) throw SourceError(word.pos, "note values need a tempo; write `tempo N` (ticks per quarter note) first");
    // Refuses instead of rounding, which would let parts drift apart. At tempo 24, `q.` is 144 *
    // 24 / 96 = 36 ticks; at tempo 6, `s` would be 1.5 ticks and is an error.
    if ((units * *tempo_) % 96 != 0) {
      throw SourceError(word.pos, "note value '" + text + "' is not a whole number of ticks at tempo " + std::to_string(*tempo_));
    }
    // Only the first note value in a Stream sets this, replacing the tempo in force at its start;
    // later tempo changes leave it alone.
    if (current_ && !current_->info.tempo_from_note_value) {
      current_->info.tempo = static_cast<unsigned>(*tempo_);
      current_->info.tempo_from_note_value = true;
    }
    return units * *tempo_ / 96;
  }

  // Ties a label to a block offset in the current Stream. Names are compared without regard to
  // case because the exported symbol upper-cases them, so `Hit` and `hit` would become one symbol.
  void bind_label(const LabelPart& label, std::size_t offset) {
    for (const auto& [existing, where] : current_->labels) {
      std::string a = existing.name;
      std::string b = label.name;
      std::transform(a.begin(), a.end(), a.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
      std::transform(b.begin(), b.end(), b.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
      if (a == b) throw SourceError(label.pos, "label " + label.name + " is already defined in this Stream");
    }
    // Declared offsets count from the Stream's start, not the block's: in a Stream that begins at
    // 100, byte 112 matches `@12`. A mismatch stops the run, so an edit that shifts a pinned byte
    // is noticed.
    const std::size_t relative = offset - current_->info.begin;
    if (label.declared_offset && static_cast<std::size_t>(*label.declared_offset) != relative) {
      throw SourceError(label.pos, "label " + label.name + " is byte " + std::to_string(relative) + " of Stream " +
                                       current_->info.name + ", declared " + std::to_string(*label.declared_offset));
    }
    current_->labels.emplace_back(label, offset);
  }

  // The one place where the block grows, which keeps `bytes`, `kinds` and `origin` the same
  // length. Labels are bound before the byte is added, so they name this byte; a label on the word
  // itself joins any pending ones at the same offset.
  void emit(std::uint8_t byte, ByteKind kind, const Word* word) {
    const std::size_t offset = block_.bytes.size();
    // Labels written on their own name the first byte of the next event.
    for (auto& label : pending_labels_) bind_label(label, offset);
    pending_labels_.clear();
    if (word && word->label) bind_label(*word->label, offset);
    block_.bytes.push_back(byte);
    block_.kinds.push_back(kind);
    block_.origin.push_back(event_pos_);
  }

  struct OpenLoop {
    bool outer;
    long times;
    SourcePos pos;
  };

  StreamBlock& block_;
  Builders& streams_;
  std::vector<RandomFixup>& fixups_;
  // Set only while a Stream's body is being read; it points into `streams_`.
  StreamBuilder* current_ = nullptr;
  std::vector<LabelPart> pending_labels_;
  std::vector<OpenLoop> loops_;
  // The tempo in force at this point of the source, empty until one is given. Plain tick durations
  // do not need it.
  std::optional<long> tempo_;
  SourcePos event_pos_;
};

// Resolves `label` (in the Stream the reference was written in), `STREAM`
// or `STREAM.label` to a block offset.
std::size_t resolve(const Builders& streams, const Reference& ref) {
  auto find_stream = [&](std::string_view name) -> const StreamBuilder* {
    for (const auto& stream : streams) {
      if (stream.info.name == name) return &stream;
    }
    return nullptr;
  };
  auto find_label = [](const StreamBuilder& stream, std::string_view name) -> std::optional<std::size_t> {
    for (const auto& [label, offset] : stream.labels) {
      if (label.name == name) return offset;
    }
    return std::nullopt;
  };
  const auto dot = ref.text.find('.');
  if (dot == std::string::npos) {
    // The reference's own Stream was added to the list during parsing, so this lookup finds it. A
    // label there wins over a Stream of the same name. The match here is case-sensitive, unlike
    // the duplicate check.
    if (const auto own = find_label(*find_stream(ref.stream), ref.text)) return *own;
    if (const auto* stream = find_stream(ref.text)) return stream->info.begin;
    throw SourceError(ref.pos, "no label or Stream named '" + ref.text + "'");
  }
  const auto* stream = find_stream(ref.text.substr(0, dot));
  if (!stream) throw SourceError(ref.pos, "no Stream named '" + ref.text.substr(0, dot) + "'");
  if (const auto offset = find_label(*stream, ref.text.substr(dot + 1))) return *offset;
  throw SourceError(ref.pos, "Stream " + stream->info.name + " has no label '" + ref.text.substr(dot + 1) + "'");
}

void apply_random_fixup(StreamBlock& block, const Builders& streams, const RandomFixup& fixup) {
  const std::size_t target = resolve(streams, fixup.target);
  // A label after the last event of the last Stream resolves to the block's size, so the bound has
  // to be tested before `kinds` is indexed below.
  if (target >= block.bytes.size()) {
    throw SourceError(fixup.target.pos, "the random-choice target lies outside the block (offset " + std::to_string(target) + ")");
  }
  // Counted from the byte after the offset byte. With the offset byte at 10, a target at 14 gives
  // 3, and a target at 5 gives -6, stored as 0xFA.
  const long offset = static_cast<long>(target) - static_cast<long>(fixup.offset_byte + 1);
  if (offset < -128 || offset > 127) {
    throw SourceError(fixup.target.pos, "the random-choice target is " + std::to_string(offset) +
                                            " bytes away; it must lie within -128..127 of the command's end");
  }
  block.bytes[fixup.offset_byte] = static_cast<std::uint8_t>(offset & 0xFF);
  long low = 0;
  long high = 255;
  // What may be written depends on what the target byte is, so that every choice leaves the events
  // around it readable.
  switch (block.kinds[target]) {
    case ByteKind::Note:
    // Zero stays allowed, so a choice can turn a note into a rest.
    case ByteKind::Data7: high = 127; break;
    // Zero is kept out because a duration of 0 ends the track.
    case ByteKind::Duration: low = 1; break;
    case ByteKind::Command:
    case ByteKind::Count:
    case ByteKind::RandomOffset:
      throw SourceError(fixup.target.pos, "the random-choice target is a command or count byte, which would change the Stream's layout");
    // Signed, unsigned, raw and choice bytes take the full 0..255. A negative step is therefore
    // written as its byte value: 254 for -2.
    default: break;
  }
  for (const auto& [value, pos] : fixup.choices) {
    if (value < low || value > high) {
      throw SourceError(pos, "choice " + std::to_string(value) + " does not fit the target byte (" + std::to_string(low) +
                                 ".." + std::to_string(high) + ")");
    }
  }
}

}  // namespace

// Reads a letter A to G, an optional `#` or `b`, and an octave from -1 to 9. The result can fall
// outside 0..127, as `Cb-1` gives -1 and `B9` gives 131, so callers must check the range.
std::optional<int> parse_note_name(std::string_view word) {
  static constexpr std::array<int, 7> PITCH{9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (word.size() < 2 || word[0] < 'A' || word[0] > 'G') return std::nullopt;
  int pitch = PITCH[static_cast<std::size_t>(word[0] - 'A')];
  std::size_t i = 1;
  // Only the second character can be an accidental, so `Bb3` is B flat: 11 - 1 + 48 = 58.
  if (word[i] == '#') {
    ++pitch;
    ++i;
  } else if (word[i] == 'b') {
    --pitch;
    ++i;
  }
  const auto octave = parse_integer(word.substr(i));
  // parse_integer takes a signed number, so the plus sign has to be refused separately; `C-1` is a
  // note name, `C+1` is not.
  if (!octave || *octave < -1 || *octave > 9 || word[i] == '+') return std::nullopt;
  // Octave -1 starts at 0, which makes C4 60 and A4 (4 + 1) * 12 + 9 = 69.
  return static_cast<int>((*octave + 1) * 12) + pitch;
}

// Expects a number that is not negative, since the remainder indexes the table. Black keys come
// out as sharps, so `Bb3` (58) is written back as `A#3`, which parses to the same number.
std::string note_name(int number) {
  static constexpr std::array<const char*, 12> NAMES{"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  return std::string(NAMES[static_cast<std::size_t>(number % 12)]) + std::to_string(number / 12 - 1);
}

StreamBlock compile_streams(const std::vector<SourceText>& sources, Dialect dialect) {
  StreamBlock block;
  block.dialect = dialect;
  Builders streams;
  std::vector<RandomFixup> fixups;
  Parser parser(block, streams, fixups);
  for (const auto& source : sources) parser.parse_file(source);

  // Runs only after all sources are parsed, since a target may lie in a later Stream, and before
  // the checks below, so that they see the final bytes.
  for (const auto& fixup : fixups) apply_random_fixup(block, streams, fixup);
  std::map<std::string, SourcePos> symbols;
  for (auto& stream : streams) {
    for (const auto& ref : stream.restart_points) stream.info.restart_points.push_back(resolve(streams, ref));
    for (const auto& [label, offset] : stream.labels) stream.info.labels.push_back(Label{label.name, offset, label.pos});
    std::stable_sort(stream.info.labels.begin(), stream.info.labels.end(),
                     [](const Label& a, const Label& b) { return a.offset < b.offset; });
    // Reserves a name that the block will export and reports the earlier use on a clash. The set
    // covers all Streams, because a Stream called `FOO_SIZE` would collide with the size symbol of
    // `FOO`.
    auto claim = [&](const std::string& symbol, const SourcePos& pos) {
      if (const auto [it, fresh] = symbols.emplace(symbol, pos); !fresh) {
        throw SourceError(pos, "the name " + symbol + " is already used at " + it->second.file_name() + ":" +
                                   std::to_string(it->second.line));
      }
    };
    claim(position_symbol(stream.info), stream.info.pos);
    claim(position_symbol(stream.info) + "_SIZE", stream.info.pos);
    if (stream.info.declared_length_ticks) claim(position_symbol(stream.info) + "_LENGTH_TICKS", stream.info.pos);
    for (const auto& label : stream.info.labels) claim(position_symbol(stream.info, label), label.pos);
    block.streams.push_back(stream.info);
  }
  // Needs `block.streams` complete, with restart points and labels already resolved to offsets.
  check_paths(block);
  for (const auto& stream : block.streams) {
    if (!stream.declared_length_ticks) continue;
    const auto ticks = stream_length_ticks(block, stream);
    if (!ticks) throw SourceError(stream.length_pos, "Stream " + stream.name + " never reaches its end or a restart");
    if (*ticks != *stream.declared_length_ticks) {
      // Subtracted as signed numbers so that a Stream that is too short shows a negative
      // difference: 392 ticks against a declared 384 reads (+8), 380 reads (-4).
      const long diff = static_cast<long>(*ticks) - static_cast<long>(*stream.declared_length_ticks);
      throw SourceError(stream.length_pos, "Stream " + stream.name + " lasts " + std::to_string(*ticks) + " ticks, declared " +
                                               std::to_string(*stream.declared_length_ticks) + " (" +
                                               (diff > 0 ? "+" : "") + std::to_string(diff) + ")");
    }
  }
  return block;
}

}  // namespace tools
