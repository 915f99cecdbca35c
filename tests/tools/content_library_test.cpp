// The fixture content built by sampler_content, checked byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "content/banks.h"
#include "content/streams.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the range into a vector, so that it compares by content and a mismatch prints its bytes.
Bytes bytes_at(const std::uint8_t* start, std::size_t size) { return Bytes(start, start + size); }

TEST(ContentLibrary, StreamsArePositionsInOneWritableBlock) {
  EXPECT_EQ(bytes_at(streams::PING, streams::PING_SIZE), (Bytes{0xFC, 0x07, 0xF9, 0x7F, 0x35, 0x08, 0xFD}));
  // A position is a plain pointer into the stream, here to the byte 0x35; inserting a byte before
  // it in the fixture moves it.
  EXPECT_EQ(streams::PING_AT_RING, streams::PING + 4);
  EXPECT_EQ(bytes_at(streams::RANDOM_HITS, streams::RANDOM_HITS_SIZE),
            (Bytes{0xFC, 0x09, 0xF9, 0x4B, 0xFB, 0x02, 0xFF, 0x00, 0xF2, 0x04, 0x58, 0x5A, 0x5C, 0x5E, 0x00, 0x5C,
                   0x07, 0xFF, 0x04, 0x00, 0x00}));
  EXPECT_EQ(streams::RANDOM_HITS_AT_HIT, streams::RANDOM_HITS + 15);
  EXPECT_EQ(streams::RANDOM_HITS_LENGTH_TICKS, 35U);
  // Compares just the first 7 bytes, enough to reach the loudness position at offset 6.
  EXPECT_EQ(bytes_at(streams::SOFT_OR_LOUD, 7), (Bytes{0xF2, 0x02, 0x6E, 0x73, 0x01, 0xF9, 0x73}));
  EXPECT_EQ(streams::SOFT_OR_LOUD_AT_LOUDNESS, streams::SOFT_OR_LOUD + 6);
  EXPECT_EQ(bytes_at(streams::GAP, streams::GAP_SIZE), (Bytes{0x00, 0x14, 0xFD, 0x00}));
  EXPECT_EQ(streams::GAP_AT_GAP, streams::GAP + 1);
  // GAP is the last stream and ends exactly where the block ends, with no padding after it.
  EXPECT_EQ(streams::GAP + streams::GAP_SIZE, streams::block + streams::BLOCK_SIZE);

  // Run-time code writes into the block through these positions.
  *streams::GAP_AT_GAP = 60;
  // Reading through the block shows that the position shares its storage and is no copy. The 20
  // put back below is the built value 0x14, which other tests in the same process may read.
  EXPECT_EQ(streams::block[streams::GAP_AT_GAP - streams::block], 60);
  *streams::GAP_AT_GAP = 20;
}

// Each Stream's place in the block and the tempo its note values are
// written in, for the partial-use report's bars; 0 where it has none.
TEST(ContentLibrary, EveryStreamHasItsPlaceAndTempo) {
  // Listed in the order of STREAM_TEMPOS, since the loop pairs the arrays by index.
  const std::uint8_t* const starts[] = {streams::PING, streams::RANDOM_HITS, streams::SOFT_OR_LOUD, streams::GAP};
  const std::size_t sizes[] = {streams::PING_SIZE, streams::RANDOM_HITS_SIZE, streams::SOFT_OR_LOUD_SIZE,
                               streams::GAP_SIZE};
  const unsigned tempos[] = {0, 0, 28, 0};
  // Fatal, so that the loop cannot index past a shorter table.
  ASSERT_EQ(std::size(streams::STREAM_TEMPOS), 4U);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(streams::STREAM_TEMPOS[i].begin, static_cast<std::size_t>(starts[i] - streams::block));
    // `end` is one past the stream's last byte, so the difference is the size.
    EXPECT_EQ(streams::STREAM_TEMPOS[i].end - streams::STREAM_TEMPOS[i].begin, sizes[i]);
    EXPECT_EQ(streams::STREAM_TEMPOS[i].ticks_per_quarter, tempos[i]);
  }
}

TEST(ContentLibrary, BankAndDisplayDataSetAreBuilt) {
  EXPECT_EQ(banks::BROSKANDE_BANK_SIZE, 3256U);
  EXPECT_EQ(bytes_at(banks::BROSKANDE_BANK, 3), (Bytes{0x20, 0x00, 0x00}));
  // Nine letters in 20 columns leave 11 spaces: 5 go to the left and the odd one to the right.
  EXPECT_EQ(std::string(banks::BROSKANDE_BANK + 3, banks::BROSKANDE_BANK + 23), "     BROSKANDE      ");
  // The last body's terminator, followed by the end of the list.
  EXPECT_EQ(banks::BROSKANDE_BANK[banks::BROSKANDE_BANK_SIZE - 2], 0xFF);
  EXPECT_EQ(banks::BROSKANDE_BANK[banks::BROSKANDE_BANK_SIZE - 1], 0xFF);
  // The expected bytes are put together by hand: address, 20 characters, terminator and list end,
  // 25 in all.
  Bytes display{0x20, 0x00, 0x00};
  for (const char c : std::string("Quorvantel Software ")) display.push_back(static_cast<std::uint8_t>(c));
  display.push_back(0xFF);
  display.push_back(0xFF);
  EXPECT_EQ(bytes_at(banks::DISPLAY_DATA_SET, banks::DISPLAY_DATA_SET_SIZE), display);
}

}  // namespace
