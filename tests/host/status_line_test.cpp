// The rows under the PC's screen: what fits in how many rows, and how a
// notice and the meters share them.

#include "host/status_line.h"

#include <gtest/gtest.h>

namespace {

// The view both later tests build on. Parts count from 0 here: levels[0] is part 1 at full,
// levels[8] the rhythm part at half, and muted bit 1 is part 2.
host::StatusView view_with_meters() {
  host::StatusView view;
  view.line = host::status_text("synth through JACK", "  QUORVANTEL 1990   ");
  view.meters = true;
  view.levels[0] = 1.0f;
  view.levels[8] = 0.5f;
  view.muted.set(1);
  return view;
}

// The meters take two rows, labels and bars, and appear only when both fit. With 2 free rows there
// is just the status line, plus the notice if there is one. With 3, the notice displaces the
// status line and the meters stay. Only 4 rows hold everything.
TEST(BelowScreenRowsTest, TheStatusLineThenTheMetersThenTheNotice) {
  const host::StatusView view = view_with_meters();
  const struct {
    int free_rows;
    std::string notice;
    std::vector<bool> notice_rows;  // which rows come out, true for the notice
  } cases[] = {
      {0, "", {}},
      {1, "", {false}},
      {1, "port went away", {true}},  // the notice takes the status line's place
      {2, "", {false}},
      {2, "port went away", {false, true}},
      {3, "", {false, false, false}},
      {3, "port went away", {true, false, false}},
      {4, "port went away", {false, false, false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.free_rows) + " rows, notice '" + c.notice + "'");
    const auto rows = host::below_screen_rows(view, c.notice, 80, c.free_rows);
    // An assertion that stops the test, because the loop below indexes both lists with the same i.
    ASSERT_EQ(rows.size(), c.notice_rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].notice, c.notice_rows[i]) << "row " << i;
  }
}

TEST(BelowScreenRowsTest, ShowsTheDisplayAndEachPartsLevelAndMute) {
  const auto rows = host::below_screen_rows(view_with_meters(), "", 80, 3);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].text, "MT-32 display [  QUORVANTEL 1990   ] \u00b7 synth through JACK");
  // Each part has a field of 8 columns, so the ninth, the rhythm part, starts at 8 * 8 = 64.
  EXPECT_EQ(rows[1].text.substr(0, 16), "1       2 muted ");
  EXPECT_EQ(rows[1].text.substr(64), "R       ");
  const std::string full = "\u2588", empty = "\u00b7";
  // A full block is several bytes long in UTF-8, so the length is given as six times its size. A
  // bar has six cells, and level 0.5 fills three of them.
  EXPECT_EQ(rows[2].text.substr(0, 6 * full.size()), full + full + full + full + full + full) << "part 1 at full";
  const std::string rhythm = full + full + full + empty + empty + empty;
  EXPECT_NE(rows[2].text.find(rhythm), std::string::npos) << "the rhythm part at half: " << rows[2].text;
}

// The status text and the notice are both longer than the wider terminal, so they have to be cut.
// Four free rows bring out the meters as well.
TEST(BelowScreenRowsTest, EveryRowFitsTheTerminal) {
  host::StatusView view = view_with_meters();
  view.line = std::string(200, 'x');
  for (const int columns : {80, 100}) {
    for (const auto& row : host::below_screen_rows(view, std::string(300, 'n'), columns, 4)) {
      std::size_t shown = 0;
      // Counts characters, not bytes: UTF-8 continuation bytes have 10 as their top two bits and
      // are skipped. This holds for the texts used here, where one character takes one column.
      for (const char c : row.text) shown += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      EXPECT_LE(shown, static_cast<std::size_t>(columns));
    }
  }
}

}  // namespace
