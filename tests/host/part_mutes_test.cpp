// Muting parts in what is heard: which note-ons are held back, which notes
// are let go when their part is muted while they sound, and what passes
// untouched.

#include "host/part_mutes.h"

#include "host/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The module's power-on channel map: parts 1 to 8 on channels 2 to 9
// (1 to 8 counted from 0), the rhythm part on 10 (9).
std::optional<int> power_on_channel(int part) { return part == 8 ? 9 : part + 1; }

struct Step {
  int toggle;         // a part toggled first (1 to 9, 0 clears), or -1
  Bytes message;      // then passed, unless empty
  std::vector<Bytes> out;  // what comes out of both
};

struct Case {
  const char* name;
  std::vector<int> muted;  // parts muted at the start, 1 to 9
  std::vector<Step> steps;
};

const Case CASES[] = {
    {"nothing muted passes everything", {},
     {{-1, {0x91, 60, 100}, {{0x91, 60, 100}}}, {-1, {0xB1, 7, 90}, {{0xB1, 7, 90}}}, {-1, {0x81, 60, 0}, {{0x81, 60, 0}}}}},
    {"a muted part's note-ons are held back, its other messages pass", {1},
     {{-1, {0x91, 60, 100}, {}}, {-1, {0xB1, 7, 90}, {{0xB1, 7, 90}}}, {-1, {0x92, 60, 100}, {{0x92, 60, 100}}}}},
    {"the rhythm part is part 9", {9}, {{-1, {0x99, 36, 100}, {}}, {-1, {0x91, 36, 100}, {{0x91, 36, 100}}}}},
    {"muting a sounding part lets its notes go, once", {},
     {{-1, {0x91, 60, 100}, {{0x91, 60, 100}}},
      {-1, {0x91, 64, 100}, {{0x91, 64, 100}}},
      {-1, {0x91, 64, 0}, {{0x91, 64, 0}}},  // a velocity-0 note-on lets a note go
      {1, {0xB2, 7, 90}, {{0x81, 60, 0x40}, {0xB2, 7, 90}}},
      {-1, {0xB2, 7, 91}, {{0xB2, 7, 91}}}}},
    {"unmuting lets the next note-on through", {1},
     {{-1, {0x91, 60, 100}, {}}, {1, {0x91, 62, 100}, {{0x91, 62, 100}}}}},
    {"clearing every mute", {1, 2, 9}, {{0, {0x99, 36, 100}, {{0x99, 36, 100}}}}},
    {"an unused channel is never held back", {1, 2, 3, 4, 5, 6, 7, 8, 9},
     {{-1, {0x90, 60, 100}, {{0x90, 60, 100}}}, {-1, {0xF0, 0x41, 0xF7}, {{0xF0, 0x41, 0xF7}}}}},
};

TEST(MuteFilterTest, HoldsBackMutedPartsAndLetsTheirNotesGo) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    host::PartMutes mutes;
    for (int part : c.muted) mutes.toggle(part);
    host::MuteFilter filter(mutes, power_on_channel);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      std::vector<Bytes> out;
      const host::MessageOut collect = [&](std::span<const std::uint8_t> m) { out.emplace_back(m.begin(), m.end()); };
      if (step.toggle >= 0) mutes.toggle(step.toggle);
      if (!step.message.empty()) filter.pass(step.message, collect);
      EXPECT_EQ(out, step.out) << "step " << i;
    }
  }
}

TEST(MuteFilterTest, AChannelTwoPartsShareIsHeldBackOnlyWhenBothAreMuted) {
  host::PartMutes mutes;
  host::MuteFilter filter(mutes, [](int part) -> std::optional<int> { return part <= 1 ? 1 : part + 1; });
  int passed = 0;
  const host::MessageOut count = [&](std::span<const std::uint8_t>) { ++passed; };
  mutes.toggle(1);
  filter.pass(Bytes{0x91, 60, 100}, count);
  EXPECT_EQ(passed, 1) << "part 2 still listens on the channel";
  mutes.toggle(2);
  filter.pass(Bytes{0x91, 62, 100}, count);
  EXPECT_EQ(passed, 2) << "both muted: the sounding note let go, the new one held back";
}

TEST(MuteFilterTest, UpdateLetsGoWithoutAMessage) {
  host::PartMutes mutes;
  host::MuteFilter filter(mutes, power_on_channel);
  std::vector<Bytes> out;
  const host::MessageOut collect = [&](std::span<const std::uint8_t> m) { out.emplace_back(m.begin(), m.end()); };
  filter.pass(Bytes{0x99, 36, 100}, collect);
  filter.pass(Bytes{0x99, 42, 100}, collect);
  out.clear();
  mutes.toggle(9);
  filter.update(collect);
  EXPECT_EQ(out, (std::vector<Bytes>{{0x89, 36, 0x40}, {0x89, 42, 0x40}}));
}

TEST(PartsTest, MuteListsAreReadStrictly) {
  EXPECT_EQ(host::parse_parts("1,9"), std::bitset<9>("100000001"));
  EXPECT_EQ(host::parse_parts("3"), std::bitset<9>("000000100"));
  for (const char* bad : {"", "0", "10", "1,", ",1", "1;2", "a", "1,,2"}) EXPECT_FALSE(host::parse_parts(bad)) << bad;
}

}  // namespace
