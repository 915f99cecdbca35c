// What the host follows of the module whatever the destination: the
// display's text, which part listens where, and each part's activity.

#include "host/module_watch.h"

#include <gtest/gtest.h>

#include "midi_feed.h"

#include <vector>

namespace {

void send(host::ModuleWatch& watch, const std::vector<std::uint8_t>& bytes, pc::Ticks time = 0) {
  MidiFeed feed(watch);
  for (const std::uint8_t b : bytes) feed.data(b, time);
}

// A DT1 data set for the module: address, data, checksum.
std::vector<std::uint8_t> dt1(std::vector<std::uint8_t> body) {
  std::vector<std::uint8_t> m = {0xF0, 0x41, 0x10, 0x16, 0x12};
  int sum = 0;
  for (const std::uint8_t b : body) {
    m.push_back(b);
    sum += b;
  }
  m.push_back(static_cast<std::uint8_t>((128 - sum % 128) % 128));
  m.push_back(0xF7);
  return m;
}

TEST(ModuleWatchTest, FollowsTheDisplayTheChannelMapAndThePartsActivity) {
  host::ModuleWatch watch;
  const std::uint64_t version = watch.version();
  std::vector<std::uint8_t> text = {0x20, 0x00, 0x00};
  for (const char c : std::string("      TALMERAN")) text.push_back(static_cast<std::uint8_t>(c));
  send(watch, dt1(text));
  EXPECT_EQ(watch.display(), "      TALMERAN      ");
  EXPECT_NE(watch.version(), version);
  // Part 1 moved from channel 2 to channel 5 (4 counted from 0).
  send(watch, dt1({0x10, 0x00, 0x0D, 4}));
  EXPECT_EQ(watch.part_channel(0), 4);
  EXPECT_EQ(watch.part_channel(8), 9);
  send(watch, {0x94, 60, 127}, pc::PIT_INPUT_HZ);
  const auto now = watch.levels(1'000'000);
  EXPECT_FLOAT_EQ(now[0], 1.0f);
  EXPECT_FLOAT_EQ(now[1], 0.0f);
  const auto later = watch.levels(1'000'000 + host::ModuleWatch::METER_HALF_LIFE_US);
  EXPECT_NEAR(later[0], 0.5f, 1e-4) << "the meter falls back by half in its half-life";
  // A bad checksum changes nothing.
  auto bad = dt1({0x20, 0x00, 0x00, 'X'});
  bad[bad.size() - 2] ^= 1;
  send(watch, bad);
  EXPECT_EQ(watch.display(), "      TALMERAN      ");
}

}  // namespace
