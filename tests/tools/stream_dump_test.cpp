/*
 * Checks what can be read back from a compiled block: the walk of a track through its loops and
 * restarts, and the printed timeline and listing. The walk test reduces the steps to pairs of tick
 * and note and compares them with worked lists. The timeline test pins the exact text, and the
 * listing test compiles the printed source again and expects the same bytes, restart points and
 * labels. Each test compiles its own block first, since the walker and the printers work on a
 * StreamBlock.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tools/source_text.h"
#include "tools/stream_compiler.h"
#include "tools/stream_dump.h"
#include "tools/stream_walk.h"

namespace {

using tools::Dialect;

tools::StreamBlock compile(const std::string& text, Dialect dialect = Dialect::A) {
  return tools::compile_streams({{"piece.stream", text}}, dialect);
}

// (tick, note) of every note, rest and chord the track plays.
std::vector<std::pair<unsigned, int>> sounding(const tools::Walk& walk, const tools::StreamBlock& block) {
  std::vector<std::pair<unsigned, int>> out;
  for (const auto& timed : walk.steps) {
    const auto kind = timed.step.kind;
    // step.at is the event's place in the block. The byte there is the pitch of a note and 0 for a
    // rest, so one branch serves both.
    if (kind == tools::StepKind::Note || kind == tools::StepKind::Rest) out.emplace_back(timed.tick, block.bytes[timed.step.at]);
    // A chord starts with a command byte instead of a pitch, so -1 stands for it.
    if (kind == tools::StepKind::Chord) out.emplace_back(timed.tick, -1);
  }
  return out;
}

// A repeat count adds to the first pass: `outer_repeat 3` behind 4 + 2 ticks gives 4 * 6 = 24.
// Once an inner loop is left, a further loop_repeat goes back only to the place behind it, so in
// the third row D4 alone plays again.
TEST(StreamWalk, PlaysLoopsAndRestartsAsTheSequencerDoes) {
  using Notes = std::vector<std::pair<unsigned, int>>;
  const struct {
    const char* what;
    const char* source;
    const char* restart_point;  // label in S, or nullptr
    // Restarts followed before the walk stops: 2 give three passes of 8 ticks and end with
    // WalkEnd::Restart.
    unsigned restarts;
    Notes notes;
    tools::WalkEnd end;
    unsigned ticks;
  } cases[] = {
      {"a marked inner loop plays its section three times", "stream S { loop_mark C4 4 loop_repeat 2 end }", nullptr, 0,
       {{0, 60}, {4, 60}, {8, 60}}, tools::WalkEnd::End, 12},
      {"an outer loop without a mark repeats from the start", "stream S { C4 4 D4 2 outer_repeat 3 end }", nullptr, 0,
       {{0, 60}, {4, 62}, {6, 60}, {10, 62}, {12, 60}, {16, 62}, {18, 60}, {22, 62}}, tools::WalkEnd::End, 24},
      {"an inner loop after an exit needs no mark", "stream S { loop 2 { C4 4 } D4 2 loop_repeat 1 end }", nullptr, 0,
       {{0, 60}, {4, 60}, {8, 62}, {10, 62}}, tools::WalkEnd::End, 12},
      {"restart at the third event repeats only the note",
       "stream S restart_at n { program 7 velocity 127 n: F3 8 restart }", "n", 2, {{0, 53}, {8, 53}, {16, 53}},
       tools::WalkEnd::Restart, 24},
      {"nested loops with a chord and a rest", "stream S { outer_loop 2 { loop 2 { [C4 E4] 3 } rest 1 } end }",
       nullptr, 0, {{0, -1}, {3, -1}, {6, 0}, {7, -1}, {10, -1}, {13, 0}}, tools::WalkEnd::End, 14},
  };
  for (const auto& [what, source, restart_point, restarts, notes, end, ticks] : cases) {
    const auto block = compile(source);
    // Stays empty for the rows without a restart point.
    std::optional<std::size_t> next_start;
    if (restart_point) next_start = block.streams[0].labels.at(0).offset;
    const auto walk = tools::walk_track(block, 0, next_start, {restarts, 10'000});
    EXPECT_EQ(sounding(walk, block), notes) << what;
    EXPECT_EQ(walk.end, end) << what;
    EXPECT_EQ(walk.ticks, ticks) << what;
  }
}

// A random choice is shown but not carried out, so hit stays G#6, the 92 of the source, on both
// passes. The arrow after loop_repeat appears only when the jump is taken: at tick 7, but not at
// 14.
TEST(StreamDump, TimelineShowsTicksPlacesLabelsAndJumps) {
  const auto block = compile(
      "stream S { program 9 loop 2 { random 88 90 -> hit hit: 92 7 } end }", Dialect::B);
  EXPECT_EQ(tools::format_timeline(block, block.streams[0], std::nullopt, {}),
            "stream S: 15 bytes at block offset 0\n"
            "      0  S+0                    program 9\n"
            "      0  S+2                    loop_mark\n"
            "      0  S+4                    random 88 90 -> S.hit\n"
            "      0  S+9 hit:               G#6 7\n"
            "      7  S+11                   loop_repeat 1   -> S+4\n"
            "      7  S+4                    random 88 90 -> S.hit\n"
            "      7  S+9 hit:               G#6 7\n"
            "     14  S+11                   loop_repeat 1\n"
            "     14  S+13                   end\n"
            "     14  (track ends)\n");
}

TEST(StreamDump, ListingCompilesBackToTheSameBlock) {
  const std::string dir = TOOLS_TEST_CONTENT_DIR;
  // more.stream refers to PING.ring and RANDOM_HITS.hit, so examples.stream must keep defining
  // both.
  const std::vector<tools::SourceText> sources{
      {"examples.stream", tools::read_text_file(dir + "/examples.stream")},
      {"more.stream",
       "stream LEAD restart_at none restart_at PING.ring { tempo 24 volume_slide 7 -4 bend_slide 0 120 20\n"
       "  random 4 8 -> d C4 d:8 random 60 62 -> RANDOM_HITS.hit outer_loop 2 { [C4 E4 G4 B4] e } end }"}};
  // The sources must do without modulation and fine_mode, which Dialect::B rejects.
  for (const Dialect dialect : {Dialect::A, Dialect::B}) {
    const auto block = tools::compile_streams(sources, dialect);
    const std::string listing = tools::format_listing(block);
    const auto again = tools::compile_streams({{"listing.stream", listing}}, dialect);
    EXPECT_EQ(again.bytes, block.bytes) << listing;
    // The loop below indexes again.streams with the same i.
    ASSERT_EQ(again.streams.size(), block.streams.size());
    for (std::size_t i = 0; i < block.streams.size(); ++i) {
      // The pair holds copies of both Streams, and the reference keeps it alive for the whole
      // pass.
      const auto& [a, b] = std::pair{block.streams[i], again.streams[i]};
      EXPECT_EQ(b.name, a.name);
      EXPECT_EQ(b.begin, a.begin);
      EXPECT_EQ(b.restart_points, a.restart_points);
      EXPECT_EQ(b.also_without_restart_point, a.also_without_restart_point);
      EXPECT_EQ(b.declared_length_ticks, a.declared_length_ticks);
      // Every label survives; the listing may add names for random targets.
      for (const auto& label : a.labels) {
        // Name and offset must match in the same label; the order of the labels does not matter.
        EXPECT_TRUE(std::any_of(b.labels.begin(), b.labels.end(), [&](const tools::Label& l) {
          return l.name == label.name && l.offset == label.offset;
        })) << a.name << "." << label.name;
      }
    }
  }
}

}  // namespace
