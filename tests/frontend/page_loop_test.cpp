// The program flow and the page loop, run on a small program described to
// the front end here: which keys open which page, what every key on a page
// plays and stops, nested pages, and the two ways out.

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "catalog/start_routines.h"
#include "frontend/pages.h"
#include "frontend/screen.h"
#include "mididrv/driver.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace {

std::vector<std::string> g_calls;

// A Stream that plays for ever, so that only a stop ends it.
std::uint8_t g_block[] = {CMD_VELOCITY, 90, 60, 20, CMD_RESTART};
const std::uint8_t BUILT_BLOCK[] = {CMD_VELOCITY, 90, 60, 20, CMD_RESTART};

void stop() {
  g_calls.push_back("stop");
  all_sound_off();
}
void play_tune() {
  g_calls.push_back("tune");
  start_track(track_set.tracks[0], g_block, nullptr);
}
void play_other() { g_calls.push_back("other"); }
constexpr StartRoutine ENTRIES[] = {stop, play_tune, play_other};
const PlayTable TABLE = play_table(ENTRIES);

std::uint16_t load_first_bank() {
  g_calls.push_back("bank 1");
  return 0;
}
std::uint16_t load_third_bank() {
  g_calls.push_back("bank 3");
  return 0;
}

constexpr auto TITLE = text_record(15, 10, "TEST PAGE");
constexpr auto LINE = text_record(15, 14, "  F1    |    Tune");
constexpr auto MENU = text_record(15, 10, "TEST MENU");

const TitlePage* g_nested_parent = nullptr;
void nested_page(const TitlePage& parent) {
  g_calls.push_back("nested");
  g_nested_parent = &parent;
}

const TitlePage FIRST_PAGE = {TITLE, {LINE, LINE, LINE, LINE, LINE, LINE, LINE, LINE}, load_first_bank, &TABLE, &TABLE,
                              {{1, nullptr}, {0, nested_page}, {2, nullptr}, {2, nullptr},
                               {2, nullptr}, {2, nullptr}, {2, nullptr}, {2, nullptr}}};
const TitlePage THIRD_PAGE = {TITLE, {LINE, LINE, LINE, LINE, LINE, LINE, LINE, LINE}, load_third_bank, &TABLE, &TABLE,
                              {{2, nullptr}, {2, nullptr}, {2, nullptr}, {2, nullptr},
                               {2, nullptr}, {2, nullptr}, {2, nullptr}, {2, nullptr}}};
constexpr TextRecord MENU_RECORDS[] = {MENU};
// F1 opens the first page, F2 nothing, F3 (the last title key) the third.
constexpr const TitlePage* PAGES[] = {&FIRST_PAGE, nullptr, &THIRD_PAGE};
const ProgramDescription PROGRAM = {MENU_RECORDS, PAGES, &TABLE, {g_block, BUILT_BLOCK}};

constexpr std::uint16_t F(int n) { return static_cast<std::uint16_t>((0x3A + n) << 8); }
constexpr std::uint16_t ESC = 0x011B;

// Types one key each time the program finds none; then ends the run.
// Keeps what the machine produced in `sent`.
class Keys final : public pc::Host {
 public:
  Keys(std::vector<std::uint16_t> keys, std::vector<pc::MpuWrite>& sent) : keys_(keys.begin(), keys.end()), sent_(sent) {}
  pc::TurnReply turn(const pc::Turn& turn) override {
    sent_.insert(sent_.end(), turn.midi.begin(), turn.midi.end());
    pc::TurnReply reply;
    if (turn.kind != pc::TurnKind::key_poll) return reply;
    if (keys_.empty()) {
      reply.stop = pc::StopRequest{3, "no more keys"};
    } else {
      turn.keyboard.push(keys_.front());
      keys_.pop_front();
    }
    return reply;
  }

 private:
  std::deque<std::uint16_t> keys_;
  std::vector<pc::MpuWrite>& sent_;
};

class PageLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_program_state(PROGRAM);
    g_calls.clear();
    g_nested_parent = nullptr;
    pc::Machine::Config config;
    machine = std::make_unique<pc::Machine>(config);
    pc::attach(machine.get());
  }
  void TearDown() override { pc::attach(nullptr); }

  // Runs the program on `keys`; its exit status, or 3 when it waits for more.
  int run(std::vector<std::uint16_t> keys) {
    Keys source(std::move(keys), sent);
    machine->set_host(&source);
    const int status = machine->run([] { return program_main(PROGRAM); }).status;
    sent.insert(sent.end(), machine->produced_midi().begin(), machine->produced_midi().end());
    return status;
  }

  std::string row(int r) {
    std::string s;
    for (int c = 0; c < pc::SCREEN_COLUMNS; ++c) s += static_cast<char>(machine->screen().char_at(r, c));
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  std::unique_ptr<pc::Machine> machine;
  std::vector<pc::MpuWrite> sent;
};

using Calls = std::vector<std::string>;

TEST_F(PageLoopTest, TheMenuOpensThePagesItDescribesUpToItsLastTitleKey) {
  EXPECT_EQ(run({F(4), F(2), F(3), ESC}), 3);
  // F4 lies past the last title key and F2 has no page; F3 opens the third
  // page, whose Escape stops and returns to the redrawn menu.
  EXPECT_EQ(g_calls, (Calls{"bank 3", "stop"}));
  EXPECT_EQ(row(10), "               TEST MENU");
}

TEST_F(PageLoopTest, EveryFunctionKeyStopsFirstThenDoesItsDeed) {
  EXPECT_EQ(run({F(1), F(1), F(1), F(3), F(9), F(10), F(5)}), 3);
  EXPECT_EQ(g_calls, (Calls{"bank 1", "stop", "tune", "stop", "tune", "stop", "other", "stop", "stop", "stop", "stop",
                            "other"}))
      << "F9 stops; F10 stops twice";
  EXPECT_EQ(row(18), std::string(25, ' ') + ">>") << "the marker stands on F5's line";
}

TEST_F(PageLoopTest, LeavingAPageStopsWhatPlays) {
  EXPECT_EQ(run({F(1), F(1), ESC}), 3);
  ASSERT_EQ(g_calls.back(), "stop");
  EXPECT_EQ(track_set.tracks[0].wait, 0) << "the tune that loops for ever has been stopped";
  // The stop after the Escape silenced the module: its last channel
  // message is channel 1's all-notes-off group, then the maker's text.
  const auto bytes = pc::data_bytes(sent);
  ASSERT_GE(bytes.size(), 40u);
  const std::vector<std::uint8_t> channel_1 = {0xB1, 0x7B, 0x00, 0x79, 0x00, 0x07, 0x64, 0x0A, 0x40, 0xF0};
  EXPECT_NE(std::search(bytes.end() - 40, bytes.end(), channel_1.begin(), channel_1.end()), bytes.end());
  EXPECT_EQ(row(10), "               TEST MENU");
}

TEST_F(PageLoopTest, ANestedPageRunsInPlaceOfASelectionWithItsParent) {
  EXPECT_EQ(run({F(1), F(2)}), 3);
  EXPECT_EQ(g_calls, (Calls{"bank 1", "stop", "nested"}));
  EXPECT_EQ(g_nested_parent, &FIRST_PAGE);
}

TEST_F(PageLoopTest, EscapeOnTheMenuLeavesWithTheFarewell) {
  EXPECT_EQ(run({ESC}), 0);
  EXPECT_EQ(g_calls, (Calls{"stop"}));
  EXPECT_EQ(row(0), "We will now be returning you to your regularly scheduled program.");
  EXPECT_FALSE(machine->mpu()->uart_mode()) << "the interface is out of UART mode";
}

TEST(PageLoopNoInterfaceTest, WithoutAnInterfaceTheProgramSaysSo) {
  reset_program_state(PROGRAM);
  g_calls.clear();
  pc::Machine::Config config;
  config.mpu_present = false;
  pc::Machine machine(config);
  pc::AttachScope attached(machine);
  EXPECT_EQ(program_main(PROGRAM), 1);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(machine.screen().char_at(12, 25), 'C');
  EXPECT_EQ(machine.pit().divisor(), 65536u) << "the timer is given back";
}

}  // namespace
