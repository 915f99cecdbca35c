/*
 * Compiles short pieces of stream source through `tools::compile_streams` and checks what comes
 * back: the block's bytes, the tempo, labels and restart points of its Streams, and the errors for
 * bad input. Tables of cases drive most tests, with the helper `compile` turning one text into a
 * block and `filler` setting the distance between a random choice and its target. The tests share
 * no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/stream_compiler.h"

namespace {

using tools::Dialect;
using Bytes = std::vector<std::uint8_t>;

// Compiles one text as a single file called piece.stream. The bad-input test relies on that name,
// because it expects the error text to begin with it.
tools::StreamBlock compile(const std::string& text, Dialect dialect = Dialect::A) {
  return tools::compile_streams({{"piece.stream", text}}, dialect);
}

// Notes that take `bytes` bytes of the block (two a note, five for a chord
// of two to make the count odd), for putting a distance between two bytes.
std::string filler(std::size_t bytes) {
  // A chord of two is a command byte, a count, two keys and a duration, so five bytes; what is
  // left of an odd count is then even and filled with notes. For 127 bytes that is 5 + 61 * 2. An
  // odd count below 5 would still give five bytes, so callers ask for more.
  std::string text = bytes % 2 ? "[C4 E4] 8" : "";
  for (std::size_t at = bytes % 2 ? 5 : 0; at < bytes; at += 2) text += " C4 8";
  return text;
}

// The expected bytes are written out by hand, so a change of encoding shows up here first. `loop
// 5` and `loop_repeat 4` must give the same bytes: the count in the block is the number of repeats
// after the first pass. In the random velocity case the offset is 1, not 0, because the target is
// the argument 0x73 and the command byte 0xF9 stands before it.
TEST(StreamCompiler, ByteExamplesCompileToTheirBytes) {
  const struct {
    const char* what;
    Dialect dialect;
    const char* source;
    Bytes bytes;
  } cases[] = {
      {"program, velocity, a note and restart", Dialect::A,
       "stream S restart_at n { program 7 velocity 127 n: F3 8 restart }",
       {0xFC, 0x07, 0xF9, 0x7F, 0x35, 0x08, 0xFD}},
      {"random pitches in a loop", Dialect::B,
       "stream S { program 9 velocity 75 articulation 2\n"
       "  loop_mark random 88 90 92 94 -> hit hit: 92 7 loop_repeat 4 end }",
       {0xFC, 0x09, 0xF9, 0x4B, 0xFB, 0x02, 0xFF, 0x00, 0xF2, 0x04, 0x58, 0x5A, 0x5C, 0x5E, 0x00, 0x5C, 0x07,
        0xFF, 0x04, 0x00, 0x00}},
      {"the same with a structured loop and note names", Dialect::B,
       "stream S { program 9 velocity 75 articulation 2\n"
       "  loop 5 { random E6 F#6 G#6 A#6 -> hit hit: G#6 7 } end }",
       {0xFC, 0x09, 0xF9, 0x4B, 0xFB, 0x02, 0xFF, 0x00, 0xF2, 0x04, 0x58, 0x5A, 0x5C, 0x5E, 0x00, 0x5C, 0x07,
        0xFF, 0x04, 0x00, 0x00}},
      {"random velocity (offset 1)", Dialect::B, "stream S { random 110 115 -> v velocity v:115 C4 8 end }",
       {0xF2, 0x02, 0x6E, 0x73, 0x01, 0xF9, 0x73, 0x3C, 0x08, 0x00, 0x00}},
      {"every command by name", Dialect::A,
       "stream S { modulation 5 fine_mode 1 pan_slide 3 -2 pan 64 volume 100 bend 64 volume_slide 7 -4\n"
       "  bend_slide 1 -1 44 articulation -1 outer_mark C4 8 outer_repeat 3 rest 4 end }",
       {0xF0, 0x05, 0xF1, 0x01, 0xF3, 0x03, 0xFE, 0xF4, 0x40, 0xF6, 0x64, 0xF7, 0x40, 0xF8, 0x07, 0xFC, 0xFA, 0x01,
        0xFF, 0x2C, 0xFB, 0xFF, 0xFE, 0x00, 0x3C, 0x08, 0xFE, 0x03, 0x00, 0x04, 0x00, 0x00}},
      {"chords of two and four notes", Dialect::B, "stream S { [C4 G4] 8 [36 40 43 48] 16 end }",
       {0xF5, 0x02, 0x3C, 0x43, 0x08, 0xF5, 0x04, 0x24, 0x28, 0x2B, 0x30, 0x10, 0x00, 0x00}},
      {"a rest written at run time, restart and a pad byte", Dialect::B, "stream S { rest gap:20 restart byte 0 }",
       {0x00, 0x14, 0xFD, 0x00}},
  };
  for (const auto& [what, dialect, source, bytes] : cases) {
    EXPECT_EQ(compile(source, dialect).bytes, bytes) << what;
  }
}

// C4 is key 60 and a quarter lasts as many ticks as the tempo says. At tempo 28, q e s h w give
// 28, 14, 7, 56 and 112. At tempo 24 a dot adds half (36), two dots three quarters (42), `e3` is a
// triplet eighth (12 * 2 / 3 = 8) and `h+e` adds up to 48 + 12 = 60. A-1 and G9 cover low and high
// keys, 9 and 127.
TEST(StreamCompiler, NoteNamesAndNoteValues) {
  const struct {
    const char* source;
    Bytes bytes;
  } cases[] = {
      {"tempo 28 stream S { C4 q Bb3 e C#5 s A-1 h Db2 w end }",
       {60, 28, 58, 14, 73, 7, 9, 56, 37, 112, 0, 0}},
      {"tempo 24 stream S { C4 q. C4 e3 C4 q.. C4 h+e C4 t end }", {60, 36, 60, 8, 60, 42, 60, 60, 60, 3, 0, 0}},
      {"stream S { tempo 12 G9 q end }", {127, 12, 0, 0}},
  };
  for (const auto& [source, bytes] : cases) EXPECT_EQ(compile(source).bytes, bytes) << source;
}

// A Stream's tempo is the one its first note value is written in, else
// the one in force where it starts.
TEST(StreamCompiler, EachStreamKnowsTheTempoOfItsNotes) {
  // TICKS writes its duration as a plain number, so it takes the 24 in force at its start. CHANGED
  // meets its first note value after `tempo 36`, and the later 48 does not count. FILE expects 24
  // again: a tempo set inside one Stream does not carry over to the next.
  const tools::StreamBlock block = compile(
      "tempo 24\n"
      "stream TICKS { C4 8 end }\n"
      "stream CHANGED { program 1 C4 8 tempo 36 C4 q tempo 48 C4 q end }\n"
      "stream FILE { C4 q end }\n");
  ASSERT_EQ(block.streams.size(), 3U);
  EXPECT_EQ(block.streams[0].tempo, 24U);
  EXPECT_EQ(block.streams[1].tempo, 36U);
  EXPECT_EQ(block.streams[2].tempo, 24U);
  EXPECT_FALSE(compile("stream NONE { C4 8 end }").streams[0].tempo);
}

// Both files go into one block, and label offsets count from the block's start. FIRST takes bytes
// 0 to 4, so SECOND begins at 5 with its velocity command and the argument `v` is byte 6. `tail@2`
// also states where the label must fall, which the compiler checks.
TEST(StreamCompiler, NamesStreamsAndLabelsAcrossFiles) {
  const auto block = tools::compile_streams(
      {{"one.stream", "stream FIRST { program 1 tail@2: C4 8 restart }"},
       {"two.stream", "stream SECOND restart_at FIRST.tail { velocity v:90 [C4 E4] n2:8 random 1 2 -> FIRST.tail end }"}},
      Dialect::B);
  ASSERT_EQ(block.streams.size(), 2U);
  const auto& first = block.streams[0];
  const auto& second = block.streams[1];
  EXPECT_EQ(first.begin, 0U);
  EXPECT_EQ(second.begin, 5U);
  EXPECT_EQ(second.end, block.bytes.size());
  ASSERT_EQ(first.labels.size(), 1U);
  EXPECT_EQ(first.labels[0].offset, 2U);
  EXPECT_EQ(tools::position_symbol(first, first.labels[0]), "FIRST_AT_TAIL");
  ASSERT_EQ(second.labels.size(), 2U);
  EXPECT_EQ(second.labels[0].offset, 6U);   // the velocity argument
  EXPECT_EQ(second.labels[1].offset, 11U);  // the chord's duration
  // The restart point lies in FIRST, before SECOND begins, and is given as an offset into the
  // block.
  EXPECT_EQ(second.restart_points, std::vector<std::size_t>{2});
  // The random choice writes into the other Stream: 2 - (offset byte 16 + 1).
  EXPECT_EQ(static_cast<std::int8_t>(block.bytes[16]), -15);
}

// Lines and columns count from 1, and `message` need only be a part of the error's text. The
// distances are worked out from the bytes: in the -129 case a note (2), the filler (122) and the
// five-byte random command end at 129, while the target is byte 0. Likewise w+w+h at tempo 28 is
// 112 + 112 + 56 = 280 ticks, too many for a duration byte, and s at tempo 10 would be 2.5 ticks.
TEST(StreamCompiler, BadInputIsReportedWhereItIs) {
  const struct {
    std::string source;
    Dialect dialect;
    int line;
    int column;
    const char* message;
  } cases[] = {
      {"stream S {\n  C4 0 end }", Dialect::A, 2, 6, "duration 0 ends the track"},
      {"stream S {\n  C4 256 end }", Dialect::A, 2, 6, "out of range 1..255"},
      {"tempo 28 stream S { C4 w+w+h end }", Dialect::A, 1, 24, "280 ticks is out of range"},
      {"tempo 10 stream S { C4 s end }", Dialect::A, 1, 24, "not a whole number of ticks"},
      {"stream S { C4 q end }", Dialect::A, 1, 15, "need a tempo"},
      {"stream S { velocity 128 C4 8 end }", Dialect::A, 1, 21, "out of range 0..127"},
      {"stream S { C4 8 pan -1 end }", Dialect::A, 1, 21, "out of range 0..127"},
      {"stream S { articulation 200 C4 8 end }", Dialect::A, 1, 25, "out of range -128..127"},
      {"stream S {\n  H4 8 end }", Dialect::A, 2, 3, "unknown word 'H4'"},
      {"stream S { C4 8\n  [C4] 8 end }", Dialect::A, 2, 3, "2 to 4 notes, this one 1"},
      {"stream S { [C4 D4 E4 F4 G4] 8 end }", Dialect::A, 1, 12, "2 to 4 notes, this one 5"},
      {"stream S {\n  modulation 3 C4 8 end }", Dialect::B, 2, 3, "only in program a"},
      {"stream S { fine_mode 1 C4 8 end }", Dialect::B, 1, 12, "only in program a"},
      {"stream S { random 1 2 -> nowhere C4 8 end }", Dialect::A, 1, 26, "no label or Stream named 'nowhere'"},
      {"stream S { random 1 2 -> x C4 8 end x: }", Dialect::A, 1, 26, "outside the block"},
      {"stream S { random 1 2 -> t\n" + filler(128) + "\n  t: C4 8 end }", Dialect::A, 1, 26,
       "the random-choice target is 128 bytes away; it must lie within -128..127"},
      {"stream S { t: C4 8\n" + filler(122) + "\n  random 1 2 -> t end }", Dialect::A, 3, 17,
       "the random-choice target is -129 bytes away"},
      {"stream S { random 60 200 -> n n: C4 8 end }", Dialect::A, 1, 22, "does not fit the target byte (0..127)"},
      {"stream S { random 0 2 -> d C4 d:8 end }", Dialect::A, 1, 19, "does not fit the target byte (1..255)"},
      {"stream S { random 1 2 3 -> d C4 d:8 end }", Dialect::A, 1, 12, "a random choice of 3 would never play some"},
      {"stream S { random 1 2 3 4 5 6 -> d C4 d:8 end }", Dialect::A, 1, 12, "a random choice of 6 would never"},
      {"stream S { program 1\n  tail@3: C4 8 restart }", Dialect::A, 2, 3, "byte 2 of Stream S, declared 3"},
      {"stream S length 20 {\n  C4 8 C4 8 end }", Dialect::A, 1, 10, "lasts 16 ticks, declared 20 (-4)"},
      {"stream S length 8 { loop 3 { C4 4 } restart }", Dialect::A, 1, 10, "lasts 12 ticks, declared 8 (+4)"},
      {"stream S { C4 8 }", Dialect::A, 1, 12, "runs past its last event"},
      {"stream S { program 1\n  restart }", Dialect::A, 2, 3, "comes back to S+0 without reaching"},
      {"stream S {\n  loop_mark volume 3 loop_repeat 2 C4 8 end }", Dialect::A, 2, 22, "comes back to S+2"},
      {"stream S restart_at t { C4 8 t: program 2 restart }", Dialect::A, 1, 43,
       "when started with restart point S+2 (S.t): this path comes back to S+2"},
      {"stream SETUP restart_at none restart_at BODY { program 5 restart }\nstream BODY { C4 8 restart }",
       Dialect::A, 1, 58, "comes back to SETUP+0"},
      {"stream S { C4 8 end }\nstream S { C4 8 end }", Dialect::A, 2, 8, "already defined"},
      {"stream S { a: C4 8 A: end }", Dialect::A, 1, 20, "label A is already defined"},
      {"stream S { loop 3 { loop 2 { C4 8 } } end }", Dialect::A, 1, 21, "inner loop cannot sit inside"},
      {"stream S { loop 1 { C4 8 } end }", Dialect::A, 1, 17, "loop plays 1 is out of range 2..128"},
      {"stream S { outer_loop 1 { C4 8 } end }", Dialect::A, 1, 23, "loop plays 1 is out of range 2..128"},
      {"stream S { loop_mark C4 8 loop_repeat 0 end }", Dialect::A, 1, 39, "loop count 0 is out of range 1..255"},
      {"stream S { C4 8 end", Dialect::A, 1, 20, "not closed"},
      {"tune S { }", Dialect::A, 1, 1, "expected `stream` or `tempo`"},
  };
  for (const auto& [source, dialect, line, column, message] : cases) {
    try {
      compile(source, dialect);
      // Reached when the compiler took the source without an error. The failure is recorded and
      // the loop goes on, so one run shows the other cases too.
      ADD_FAILURE() << "accepted: " << source;
    } catch (const tools::SourceError& error) {
      EXPECT_EQ(error.pos().line, line) << source << "\n" << error.what();
      EXPECT_EQ(error.pos().column, column) << source << "\n" << error.what();
      EXPECT_NE(error.message().find(message), std::string::npos) << source << "\n" << error.what();
      // `rfind` with start 0 looks at the beginning of the text alone, so this tests for a prefix.
      EXPECT_EQ(std::string(error.what()).rfind("piece.stream:", 0), 0U) << error.what();
    }
  }
}

// The offset byte is counted from the command's end, as a signed byte.
TEST(StreamCompiler, ARandomChoiceReachesFrom128BytesBackTo127Ahead) {
  // In the first case the command takes bytes 0 to 4 and ends at 5; 127 bytes of filler put the
  // target at 132, which is 127 ahead. In the second, 2 + 121 bytes come before the command, so it
  // takes bytes 123 to 127, ends at 128 and reaches back to byte 0: -128, stored as 0x80.
  const struct {
    std::string source;
    std::size_t offset_byte;
    std::uint8_t offset;
  } cases[] = {
      {"stream S { random 1 2 -> t " + filler(127) + " t: C4 8 end }", 4, 0x7F},
      {"stream S { t: C4 8 " + filler(121) + " random 1 2 -> t end }", 127, 0x80},
  };
  for (const auto& [source, offset_byte, offset] : cases) {
    const auto block = compile(source);
    // Stops the test before the next line could read past the end of a block that came out too
    // short.
    ASSERT_GT(block.bytes.size(), offset_byte) << source;
    EXPECT_EQ(block.bytes[offset_byte], offset) << source;
  }
}

// The counterpart to the "comes back to" errors above: these loops and restarts play a note before
// they return to the same place, so the check for silent endless paths must let them through.
TEST(StreamCompiler, PathsThroughLoopsAndRestartPointsThatPlaySomethingPass) {
  const char* const good[] = {
      // A loop without a mark repeats from the Stream's start.
      "stream S { C4 4 outer_repeat 3 end }",
      // A restart onto a note plays on every pass.
      "stream S restart_at n { program 1 n: C4 8 restart }",
      // Continuing into another Stream that plays.
      "stream SETUP restart_at BODY { program 5 restart }\nstream BODY { C4 8 restart }",
      // A Stream that also plays without its restart point.
      "stream S restart_at none restart_at n { C4 8 n: D4 8 restart }",
      // Nested loops, practically endless inner count.
      "stream S { outer_loop 3 { loop 2 { C4 4 } D4 4 } loop_mark E4 2 loop_repeat 200 end }",
  };
  for (const char* source : good) EXPECT_NO_THROW(compile(source)) << source;
}

}  // namespace
