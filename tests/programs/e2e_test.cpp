// sampler_a as a user runs it, on the virtual clock: key scripts in, MIDI
// log, screen file, standard output and exit status out.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "content/banks.h"
#include "e2e_support.h"

namespace {

class SamplerA : public ::testing::Test {
 protected:
  RunResult run(const std::string& script, const std::string& midi = "log") {
    return run_script(SAMPLER_A_PATH, dir_, script, midi);
  }

  ScratchDir dir_;
};

// The screen a key script leaves matches the reviewed one in golden/.
void expect_screen(const RunResult& r, const std::string& golden) {
  const std::string path = std::string(GOLDEN_DIR) + "/" + golden;
  if (std::getenv("SAMPLER_UPDATE_GOLDEN")) std::ofstream(path) << r.screen;
  EXPECT_EQ(r.screen, read_file(path)) << "screen differs from " << path;
}

// The system-exclusive messages of a data stretch: address and data bytes
// of each, with its checksum checked. The checksum alone cannot tell a
// message that lost a byte before it was summed: compare the bodies with
// what they should be.
std::vector<std::vector<std::uint8_t>> sysex_bodies(const std::vector<std::uint8_t>& data) {
  std::vector<std::vector<std::uint8_t>> bodies;
  for (std::size_t i = 0; i + 5 < data.size(); ++i) {
    if (data[i] != 0xF0) continue;
    EXPECT_EQ((std::vector<std::uint8_t>(data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(i) + 5)),
              (std::vector<std::uint8_t>{0xF0, 0x41, 0x10, 0x16, 0x12}));
    std::size_t end = i + 5;
    while (end < data.size() && data[end] != 0xF7) ++end;
    EXPECT_LT(end, data.size()) << "message " << bodies.size() << " has no end";
    EXPECT_GE(end, i + 10) << "message " << bodies.size() << ": address, a data byte and the checksum at least";
    if (end >= data.size() || end < i + 6) break;
    std::vector<std::uint8_t> body(data.begin() + static_cast<long>(i) + 5, data.begin() + static_cast<long>(end) - 1);
    for (std::uint8_t b : body) EXPECT_LT(b, 0x80) << "a status byte inside message " << bodies.size();
    unsigned sum = 0;
    for (std::uint8_t b : body) sum += b;
    EXPECT_EQ((sum + data[end - 1]) & 0x7F, 0u) << "checksum of message " << bodies.size();
    bodies.push_back(body);
    i = end;
  }
  return bodies;
}

TEST_F(SamplerA, MainMenuThenEscapeLeavesTheFarewell) {
  const RunResult menu = run("sync");
  EXPECT_EQ(menu.status, 3) << "the script is used up at the menu";
  expect_screen(menu, "main_menu.screen");
  const RunResult bye = run("sync Esc");
  EXPECT_EQ(bye.status, 0);
  EXPECT_EQ(bye.out, "We will now be returning you to your regularly scheduled program.\n");
  expect_screen(bye, "farewell.screen");
  ASSERT_FALSE(bye.log.empty());
  EXPECT_TRUE(bye.log.back().command);
  EXPECT_EQ(bye.log.back().byte, 0xFF) << "the last byte takes the interface out of UART mode";
}

TEST_F(SamplerA, KeysWithoutATitleDoNothingOnTheMainMenu) {
  const RunResult quiet = run("sync");
  const RunResult r = run("sync a Enter Space 7 F8 F9 F10 Shift+F1 Ctrl+F2 Alt+F3 sync");
  EXPECT_EQ(r.status, 3);
  expect_screen(r, "main_menu.screen");
  EXPECT_EQ(r.data(), quiet.data()) << "nothing sent beyond start-up";
}

TEST_F(SamplerA, WithoutAnInterfaceItSaysSoAndEndsWithStatusOne) {
  const RunResult r = run("", "none");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, std::string(25, ' ') + "Couldn't find Roland card!\n");
  expect_screen(r, "no_interface.screen");
}

struct Title {
  const char* key;
  const char* golden;
  int bodies;
  bool two_patch_bodies;
};
constexpr Title TITLES[] = {
    {"F1", "talmeran.screen", 29, false},  {"F2", "quessaril.screen", 24, false},
    {"F3", "broskande.screen", 23, false}, {"F4", "immervale.screen", 20, false},
    {"F5", "cadrovan.screen", 22, false},  {"F6", "olvenskar.screen", 27, false},
    {"F7", "peridanth.screen", 20, false},
};

TEST_F(SamplerA, EveryTitlePageShowsItselfAndUploadsItsBankInOrder) {
  for (const Title& title : TITLES) {
    SCOPED_TRACE(title.key);
    const RunResult r = run(std::string("sync ") + title.key + " sync");
    EXPECT_EQ(r.status, 3);
    expect_screen(r, title.golden);
    const auto bodies = sysex_bodies(r.data());
    // driver_init's maker text, the page's stop of the loading, then the bank.
    ASSERT_EQ(bodies.size(), 2u + static_cast<std::size_t>(title.bodies));
    const std::vector<std::uint8_t> maker = {0x20, 0x00, 0x00, 'Q', 'u', 'o', 'r', 'v', 'a', 'n', 't', 'e',
                                             'l', ' ', 'S', 'o', 'f', 't', 'w', 'a', 'r', 'e', ' '};
    EXPECT_EQ(bodies[0], maker);
    EXPECT_EQ(bodies[1], maker);
    const auto address = [&](std::size_t i) {
      return std::vector<std::uint8_t>(bodies[i].begin(), bodies[i].begin() + 3);
    };
    EXPECT_EQ(address(2), (std::vector<std::uint8_t>{0x20, 0x00, 0x00}));
    EXPECT_EQ(bodies[2].size(), 23u);
    EXPECT_EQ(address(3), (std::vector<std::uint8_t>{0x10, 0x00, 0x00}));
    EXPECT_EQ(bodies[3].size(), 26u);
    EXPECT_EQ(address(4), (std::vector<std::uint8_t>{0x05, 0x00, 0x00}));
    for (std::size_t k = 0; k + 5 < bodies.size(); ++k) {
      EXPECT_EQ(address(5 + k), (std::vector<std::uint8_t>{0x08, static_cast<std::uint8_t>(2 * k), 0x00})) << k;
    }
  }
}

// The SysexBodies of a TimbreBank, without their terminators.
std::vector<std::vector<std::uint8_t>> bank_bodies(const std::uint8_t* bank) {
  std::vector<std::vector<std::uint8_t>> bodies;
  for (const std::uint8_t* p = bank; *p != 0xFF; ++p) {
    std::vector<std::uint8_t> body;
    for (; *p != 0xFF; ++p) body.push_back(*p);
    bodies.push_back(body);
  }
  return bodies;
}

TEST_F(SamplerA, EveryTitleUploadsEveryByteOfItsBank) {
  const std::tuple<const char*, const std::uint8_t*, std::size_t> titles[] = {
      {"F1", banks::TALMERAN_BANK, banks::TALMERAN_BANK_SIZE},
      {"F2", banks::QUESSARIL_BANK, banks::QUESSARIL_BANK_SIZE},
      {"F3", banks::BROSKANDE_BANK, banks::BROSKANDE_BANK_SIZE},
      {"F4", banks::IMMERVALE_BANK, banks::IMMERVALE_BANK_SIZE},
      {"F5", banks::CADROVAN_BANK, banks::CADROVAN_BANK_SIZE},
      {"F6", banks::OLVENSKAR_BANK, banks::OLVENSKAR_BANK_SIZE},
      {"F7", banks::PERIDANTH_BANK, banks::PERIDANTH_BANK_SIZE},
  };
  for (const auto& [key, bank, size] : titles) {
    SCOPED_TRACE(key);
    const RunResult r = run(std::string("sync ") + key + " sync");
    const auto expected = bank_bodies(bank);
    std::size_t bytes = 1;  // the list's own terminator
    for (const auto& body : expected) bytes += body.size() + 1;
    ASSERT_EQ(bytes, size) << "the bank is read to its end";
    const auto bodies = sysex_bodies(r.data());
    ASSERT_EQ(bodies.size(), 2u + expected.size());
    // After driver_init's and the loading's display text, the bank exactly.
    EXPECT_EQ(std::vector<std::vector<std::uint8_t>>(bodies.begin() + 2, bodies.end()), expected);
    // Nothing else is sent between the messages of the upload.
    const auto data = r.data();
    std::size_t messages_bytes = 0;
    for (const auto& body : bodies) messages_bytes += body.size() + 7;
    const std::size_t silencing_bytes = 81;  // before each display text
    EXPECT_EQ(data.size(), messages_bytes + 2 * silencing_bytes);
  }
}

TEST_F(SamplerA, EveryKeyStopsFirstAndTheMarkerFollowsTheLastSelection) {
  const RunResult r = run("sync F3 sync F2 wait:2s F8 wait:2s F10 wait:1s F4 wait:1s F9 sync");
  const auto data = r.data();
  // One silencing sequence at start-up, one before the upload, then one per
  // key (two for F10) and the final one of leaving is not reached.
  const std::vector<std::uint8_t> silence_head = {0xB9, 0x7B, 0x00, 0x79, 0x00, 0x07, 0x64, 0x0A, 0x40, 0xB8};
  int silences = 0;
  for (std::size_t i = 0; i + silence_head.size() <= data.size(); ++i) {
    if (std::equal(silence_head.begin(), silence_head.end(), data.begin() + static_cast<long>(i))) ++silences;
  }
  EXPECT_EQ(silences, 2 + 1 + 1 + 2 + 1 + 1);
  expect_screen(r, "broskande_credit.screen");
  expect_screen(run("sync F6 sync F3 sync"), "olvenskar_marker.screen");
}

TEST_F(SamplerA, KeysTypedDuringTheUploadAreHandledAfterIt) {
  // F3 comes while OLVENSKAR's bank is still being sent.
  expect_screen(run("sync F6 F3 sync"), "olvenskar_marker.screen");
}

TEST_F(SamplerA, TimedMainThemeChangesSectionsAfter433Ticks) {
  const RunResult r = run("sync F3 sync F1 wait:30s F10 sync");
  // Section 1 starts with the first channel message after the stop's
  // display text; it never sounds on channel 1 (track 0), which section 2
  // opens.
  std::size_t stop_end = 0;
  int messages_end = 0;
  for (std::size_t i = 0; i < r.log.size(); ++i) {
    if (!r.log[i].command && r.log[i].byte == 0xF7 && ++messages_end == 2 + 23 + 1) stop_end = i;
  }
  ASSERT_NE(stop_end, 0u) << "start-up, the BROSKANDE upload and the stop before F1";
  const std::uint64_t section_1 = r.log[stop_end + 1].tick;
  std::uint64_t section_2 = 0;
  for (std::size_t i = stop_end + 1; i < r.log.size() && !section_2; ++i) {
    const std::uint8_t b = r.log[i].byte;
    if (!r.log[i].command && (b == 0x91 || b == 0xB1 || b == 0xC1 || b == 0xE1)) section_2 = r.log[i].tick;
  }
  EXPECT_EQ(section_2 - section_1, 433u);
}

TEST_F(SamplerA, LongRunOfRandomKeysEndsWellWithEveryTrackIdle) {
  static const char* KEYS[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "Esc",
                               "a", "Enter", "Space", "Shift+F1", "Ctrl+F5", "Alt+F2", "7", "+", "-"};
  // However the keys left it, two Escapes leave a page and then the program.
  expect_farewell_with_nothing_sounding(run(random_key_script(KEYS, 20261222, 300, "F5 sync Esc Esc Esc Esc")));
}

}  // namespace
