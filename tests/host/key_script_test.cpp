// Key scripts: reading them, and typing them into the machine at their
// moments in virtual time.

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "host/host_turns.h"
#include "host/key_script.h"
#include "host/pc_keys.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace {

using Kind = host::ScriptStep::Kind;

// A key word is the scan code in the high byte and the character in the low byte: "a" is 0x1E61,
// scan code 0x1E and 'a' = 0x61, and "A" keeps the scan code with 0x41. Function keys have a zero
// low byte and differ only in scan code, so Shift, Ctrl and Alt each move F1 to another one. Case
// is ignored in names and prefixes but kept for a single character.
TEST(PcKeysTest, NamesGiveTheKeyWordsOfAnAtKeyboard) {
  const std::vector<std::pair<std::string, std::uint16_t>> cases = {
      {"F1", 0x3B00},       {"f10", 0x4400},  {"Shift+F1", 0x5400}, {"ctrl+f2", 0x5F00}, {"Alt+F10", 0x7100},
      {"Esc", 0x011B},      {"ENTER", 0x1C0D}, {"Space", 0x3920},    {"Tab", 0x0F09},    {"Backspace", 0x0E08},
      {"a", 0x1E61},        {"A", 0x1E41},    {"7", 0x0837},        {"+", 0x0D2B},      {"=", 0x0D3D},
      {"-", 0x0C2D},        {"_", 0x0C5F},    {"char:#", 0x0423},   {"char: ", 0x3920},  {"~", 0x297E},
      {"CHAR:#", 0x0423},   {"Char:a", 0x1E61}, {"SHIFT+f3", 0x5600}, {"aLt+F1", 0x6800}, {"char:F", 0x2146},
  };
  for (const auto& [name, word] : cases) {
    const auto key = host::key_by_name(name);
    ASSERT_TRUE(key) << name;
    EXPECT_EQ(*key, word) << name;
  }
  // Near misses that must give no key: numbers outside F1 to F10 or with a leading zero, two
  // modifiers at once, a modifier with no key or on a key other than a function key, and more or
  // less than one character after "char:". A lone blank names nothing, although "char: " does.
  for (const std::string bad : {"F0", "F11", "F01", "Shift+Esc", "Meta+F1", "char:", "ab", " ", "Shift+Ctrl+F1",
                                 "Ctrl+Alt+F2", "Shift+Shift+F1", "char:ab", "char:\x7f", "\x7f", "\x1f", "Shift+",
                                 "Alt+F0"}) {
    EXPECT_FALSE(host::key_by_name(bad)) << bad;
  }
}

TEST(PcKeysTest, EveryPrintableCharacterIsTypedOnItsKeyOfTheUsLayout) {
  // Each row of the keyboard with the scan code of its first key, plain
  // and shifted; the keys of a row have consecutive scan codes.
  const std::tuple<std::string, std::string, std::uint8_t> rows[] = {
      {"1234567890-=", "!@#$%^&*()_+", 0x02},
      {"qwertyuiop[]", "QWERTYUIOP{}", 0x10},
      {"asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E},
      {"\\zxcvbnm,./", "|ZXCVBNM<>?", 0x2B},
  };
  int characters = 0;
  for (const auto& [plain, shifted, first_scan] : rows) {
    for (const std::string& keys : {plain, shifted}) {
      for (std::size_t i = 0; i < keys.size(); ++i) {
        const char c = keys[i];
        const auto word = host::ascii_key(c);
        ASSERT_TRUE(word) << c;
        // The shift binds tighter than the |, so this is (scan << 8) | character. For 'w', the
        // second key of the row that starts at 0x10, it gives 0x11 << 8 | 0x77 = 0x1177; 'W' on
        // the same key gives 0x1157.
        EXPECT_EQ(*word, (first_scan + i) << 8 | static_cast<std::uint8_t>(c)) << c;
        EXPECT_EQ(host::key_by_name(std::string("char:") + c), word) << c;
        ++characters;
      }
    }
  }
  EXPECT_EQ(host::ascii_key(' '), host::KEY_SPACE);
  // Guards the table itself: the rows hold 12 + 12 + 12 + 11 = 47 keys, 94 characters with their
  // shifted forms, and the space makes 95, which is 0x7F - 0x20. A character left out of a row
  // would otherwise go unnoticed.
  EXPECT_EQ(characters + 1, 0x7F - 0x20) << "every printable character";
  // Control characters have no key here, not even the tab, which a script can reach only by the
  // name "Tab".
  for (const char c : {'\0', '\t', '\n', '\x1f', '\x7f'}) EXPECT_FALSE(host::ascii_key(c)) << int{c};
}

TEST(KeyScriptParseTest, TokensCommentsAndWaits) {
  // The comment swallows "F2" up to the line end, so seven steps remain of the eight words that
  // look like tokens. In "char:#" the same sign is a character, because it does not begin a token.
  const auto steps = host::parse_key_script("F1 # comment F2\nwait:1.5s wait:20ms\n  wait:3t sync char:# Esc");
  ASSERT_TRUE(steps) << steps.error().message;
  ASSERT_EQ(steps->size(), 7u);
  EXPECT_EQ((*steps)[0].kind, Kind::key);
  EXPECT_EQ((*steps)[0].value, 0x3B00u);
  EXPECT_EQ((*steps)[0].line, 1);
  EXPECT_EQ((*steps)[1].kind, Kind::wait_time);
  // 1.5 s at the timer's 1,193,182 clocks a second is 1,789,773 clocks. Timed waits are stored in
  // these clocks, while a wait with "t" keeps its plain count of interrupts.
  EXPECT_EQ((*steps)[1].value, 1'789'773u);
  EXPECT_EQ((*steps)[1].line, 2);
  EXPECT_EQ((*steps)[2].kind, Kind::wait_time);
  EXPECT_EQ((*steps)[2].value, pc::us_to_ticks(20'000));
  EXPECT_EQ((*steps)[3].kind, Kind::wait_interrupts);
  EXPECT_EQ((*steps)[3].value, 3u);
  EXPECT_EQ((*steps)[3].line, 3);
  EXPECT_EQ((*steps)[4].kind, Kind::sync);
  EXPECT_EQ((*steps)[5].kind, Kind::key);
  EXPECT_EQ((*steps)[5].value, 0x0423u);
  EXPECT_EQ((*steps)[6].kind, Kind::key);
  EXPECT_EQ((*steps)[6].value, 0x011Bu);
  EXPECT_EQ((*steps)[6].line, 3);
}

// The number goes into the step's value unchanged, 0 included. The largest accepted here is 9;
// "mute:10" is among the unreadable tokens below.
TEST(KeyScriptParseTest, MuteTokensNameAPartOrEveryPart) {
  const auto steps = host::parse_key_script("mute:1 mute:9\nmute:0");
  ASSERT_TRUE(steps) << steps.error().message;
  ASSERT_EQ(steps->size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ((*steps)[i].kind, Kind::mute);
  EXPECT_EQ((*steps)[0].value, 1u);
  EXPECT_EQ((*steps)[1].value, 9u);
  EXPECT_EQ((*steps)[2].value, 0u);
  EXPECT_EQ((*steps)[2].line, 2);
}

// Digits may be missing on one side of the point, but not on both. A fraction finer than a clock
// is dropped: 0.001 ms is about 1.19 clocks and counts as 1, and the tail of 1.0000000001 s adds
// nothing. A billion seconds is still accepted; one second more is refused in the next test.
TEST(KeyScriptParseTest, WaitsAreReadExactlyWithoutFloatingPoint) {
  for (const auto& [token, ticks] : std::vector<std::pair<std::string, std::uint64_t>>{
           {"wait:1s", pc::PIT_INPUT_HZ},
           {"wait:1.5s", 1'789'773},
           {"wait:.5s", 596'591},
           {"wait:2.s", 2 * pc::PIT_INPUT_HZ},
           {"wait:20ms", pc::us_to_ticks(20'000)},
           {"wait:0.001ms", 1},
           {"wait:1000000000s", 1'000'000'000ull * pc::PIT_INPUT_HZ},
           {"wait:1.0000000001s", pc::PIT_INPUT_HZ},
       }) {
    const auto steps = host::parse_key_script(token);
    ASSERT_TRUE(steps) << token << ": " << steps.error().message;
    EXPECT_EQ((*steps)[0].value, ticks) << token;
  }
}

TEST(KeyScriptParseTest, AnUnreadableTokenNamesItsLine) {
  // A long token is quoted only in part, followed by its full length: "wait:", 400 nines and "ms"
  // make 5 + 400 + 2 = 407. Unprintable bytes are shown as \x and two hex digits, so the message
  // stays readable on a terminal. "wait:x s" splits at the blank, so only its first half is named.
  for (const auto& [text, message] : std::vector<std::pair<std::string, std::string>>{
           {"F1\nF2\nnosuchkey", "line 3: cannot read 'nosuchkey'"},
           {"wait:5", "line 1: cannot read 'wait:5'"},
           {"wait:1.5t", "line 1: cannot read 'wait:1.5t'"},
           {"wait:x s", "line 1: cannot read 'wait:x'"},
           {"wait:" + std::string(400, '9') + "ms", "cannot read 'wait:99999999999999999999999999999999999' (407"},
           {"wait:18446744073709551616t", "cannot read 'wait:18446744073709551616t'"},
           {"wait:1000000001s", "cannot read 'wait:1000000001s'"},
           {"wait:1.2.3s", "cannot read 'wait:1.2.3s'"},
           {"wait:.ms", "cannot read 'wait:.ms'"},
           {"wait:-1s", "cannot read 'wait:-1s'"},
           {"F1\n\n" + std::string(60, 'q'), "line 3: cannot read 'qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq' (60"},
           {std::string("a\x01\x7f"), "cannot read 'a\\x01\\x7F'"},
           {"wait:1..5s", "line 1: cannot read 'wait:1..5s'"},
           {"wait:1.5.s", "line 1: cannot read 'wait:1.5.s'"},
           {"wait:.s", "line 1: cannot read 'wait:.s'"},
           {"wait:-5ms", "line 1: cannot read 'wait:-5ms'"},
           {"wait:5min", "line 1: cannot read 'wait:5min'"},
           {"mute:10", "line 1: cannot read 'mute:10'"},
           {"mute:", "line 1: cannot read 'mute:'"},
           {"mute:x", "line 1: cannot read 'mute:x'"},
           // Waits too long to count in timer clocks.
           {"F1\nwait:99999999999999999999s", "line 2: cannot read 'wait:99999999999999999999s'"},
           {"wait:10000000000000t", "line 1: cannot read 'wait:10000000000000t'"},
       }) {
    const auto steps = host::parse_key_script(text);
    ASSERT_FALSE(steps) << text;
    // An unreadable script is a usage error, the kind that exits with status 2.
    EXPECT_EQ(steps.error().kind, host::HostError::Kind::usage);
    // The expected text is searched for, not compared whole, so a case without "line N:" leaves
    // the line number unchecked.
    EXPECT_NE(steps.error().message.find(message), std::string::npos) << steps.error().message;
  }
}

TEST(KeyScriptParseTest, CharColonBlankIsTheSpaceKeyAndTheNextTokenFollows) {
  // Exactly one blank after "char:" is taken as the character; what follows is read afresh. So a
  // second blank separates tokens as usual, and the '#' in "char: # a comment" starts a comment,
  // whereas "char:#" is a key.
  const std::vector<std::pair<std::string, std::vector<std::uint16_t>>> cases = {
      {"char: F1", {host::KEY_SPACE, 0x3B00}},
      {"char:  Esc", {host::KEY_SPACE, 0x011B}},
      {"char: \nEsc", {host::KEY_SPACE, 0x011B}},
      {"F1 char: ", {0x3B00, host::KEY_SPACE}},
      {"char: char: a", {host::KEY_SPACE, host::KEY_SPACE, 0x1E61}},
      {"char: # a comment\nchar:#", {host::KEY_SPACE, 0x0423}},
  };
  for (const auto& [text, words] : cases) {
    const auto steps = host::parse_key_script(text);
    ASSERT_TRUE(steps) << text << ": " << steps.error().message;
    std::vector<std::uint16_t> got;
    for (const host::ScriptStep& step : *steps) {
      EXPECT_EQ(step.kind, Kind::key) << text;
      got.push_back(static_cast<std::uint16_t>(step.value));
    }
    EXPECT_EQ(got, words) << text;
  }
  // The blank belongs to "char:", so the line count goes on from it.
  const auto steps = host::parse_key_script("char: \nF2");
  ASSERT_TRUE(steps) << steps.error().message;
  ASSERT_EQ(steps->size(), 2u);
  EXPECT_EQ((*steps)[0].line, 1);
  EXPECT_EQ((*steps)[1].line, 2);
  // Only a blank: "char:" at a line end or before a tab names nothing.
  for (const std::string text : {"char:\nF1", "char:\tF1", "char:"}) {
    const auto unread = host::parse_key_script(text);
    ASSERT_FALSE(unread) << text;
    EXPECT_EQ(unread.error().kind, host::HostError::Kind::usage);
    EXPECT_NE(unread.error().message.find("cannot read 'char:'"), std::string::npos) << unread.error().message;
  }
}

// Key names, char:C among them, are read in any case ("CHAR:#" is '#'), and
// so is the blank after "char:".
TEST(KeyScriptParseTest, CharColonBlankInAnyCaseIsTheSpaceKey) {
  for (const std::string text : {"CHAR: F1", "Char: F1"}) {
    const auto steps = host::parse_key_script(text);
    ASSERT_TRUE(steps) << text << ": " << steps.error().message;
    ASSERT_EQ(steps->size(), 2u) << text;
    EXPECT_EQ((*steps)[0].value, host::KEY_SPACE) << text;
    EXPECT_EQ((*steps)[1].value, 0x3B00u) << text;
  }
}

// Plays a script into a machine of its own. play() parses the text and installs the script as the
// machine's host turns; read_all() then runs a program that polls the keyboard until the script
// ends the run. Members are destroyed in reverse order, so turns goes before the script and the
// stream it was given, and these go before the machine. Keep the declarations in this order.
class KeyScriptRunTest : public ::testing::Test {
 protected:
  void play(const std::string& text) {
    auto steps = host::parse_key_script(text);
    // A failed ASSERT returns from play() only, so the calling test goes on, with no script
    // installed.
    ASSERT_TRUE(steps) << steps.error().message;
    script = std::make_unique<host::KeyScript>(std::move(*steps));
    turns = std::make_unique<host::HostTurns>(no_midi, script.get());
    machine.set_host(turns.get());
  }
  // Reads keys as a program's key loop does; records each with its time.
  std::vector<std::pair<std::uint16_t, pc::Ticks>> read_all() {
    std::vector<std::pair<std::uint16_t, pc::Ticks>> keys;
    status = machine
                 .run([&] {
                   // This loop has no exit of its own: the run ends from outside it, once the
                   // script is used up, and that end supplies the status.
                   for (;;) {
                     if (pc::bios_key_peek()) keys.push_back({pc::bios_key_read(), machine.now()});
                   }
                   // Never reached, but it gives the lambda its int return type.
                   return 0;
                 })
                 .status;
    return keys;
  }
  pc::Machine machine;
  pc::AttachScope attached{machine};
  host::MidiStream no_midi{{}};
  std::unique_ptr<host::KeyScript> script;
  std::unique_ptr<host::HostTurns> turns;
  int status = -1;
};

TEST_F(KeyScriptRunTest, KeysComeAtTheirTimesAndAUsedUpScriptEndsWithStatusThree) {
  play("F1 F2 wait:100ms Esc wait:2t a");
  const auto keys = read_all();
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[0].first, 0x3B00);
  EXPECT_EQ(keys[1].first, 0x3C00);
  EXPECT_GE(keys[2].second, pc::us_to_ticks(100'000));
  // The program sees the key only at its next poll, so the time may be a little past the due
  // moment; about a millisecond is allowed.
  EXPECT_LT(keys[2].second, pc::us_to_ticks(101'000));
  // The wait begins somewhere inside a timer period, so the first interrupt may follow at once,
  // but the second comes a full period of 65536 clocks after the first. Hence one period is the
  // lower bound for two interrupts.
  EXPECT_GE(keys[3].second, keys[2].second + 65536) << "two timer interrupts at 18.2 Hz";
  EXPECT_EQ(status, host::KeyScript::USED_UP_STATUS);
}

TEST_F(KeyScriptRunTest, AKeyAfterATimedWaitIsReadableAtItsDueTimeAndNotAClockBefore) {
  // In the last case no platform call is made when the first wait runs out, so the script notices
  // it late. The key is still due at the sum of both waits: the second must count from the first
  // one's due time, not from the call that noticed it.
  const std::pair<std::string, pc::Ticks> cases[] = {
      {"wait:100ms a", pc::us_to_ticks(100'000)},
      {"wait:1s a", pc::PIT_INPUT_HZ},
      {"wait:0.25ms a", 298},
      {"wait:1ms wait:2ms a", pc::us_to_ticks(1'000) + pc::us_to_ticks(2'000)},
  };
  for (const auto& [text, due] : cases) {
    SCOPED_TRACE(text);
    pc::Machine m;
    pc::AttachScope attach(m);
    auto steps = host::parse_key_script(text);
    ASSERT_TRUE(steps) << steps.error().message;
    host::KeyScript keys(std::move(*steps));
    host::MidiStream stream({});
    host::HostTurns keys_turns(stream, &keys);
    m.set_host(&keys_turns);
    const pc::Ticks start = m.now();
    pc::get_vector(0x08);  // a platform call: the wait begins now
    m.run_for(due - 1);
    // run_for only lets time pass; the script gets its turn in a platform call. get_vector serves
    // as one whose result doesn't matter.
    pc::get_vector(0x08);
    // Shows that the calls themselves took no clocks, without which a test to the single clock
    // would prove nothing.
    EXPECT_EQ(m.now(), start + due - 1);
    EXPECT_TRUE(m.keyboard().empty()) << "one clock early";
    m.run_for(1);
    pc::get_vector(0x08);
    ASSERT_EQ(m.keyboard().size(), 1u) << "at the due time";
    EXPECT_EQ(m.keyboard().front(), 0x1E61);
    // The script counts as used up once its last key is typed, even though nobody has read that
    // key yet.
    EXPECT_TRUE(keys.used_up());
  }
}

TEST_F(KeyScriptRunTest, AWaitStartsWhenTheKeyBeforeItIsTyped) {
  // push refuses a key when the buffer is full, which ends the loop.
  while (machine.keyboard().push(0x3920)) {
  }
  play("F1 wait:10ms a");
  machine.run_for(5000);
  EXPECT_EQ(machine.keyboard().size(), pc::KeyBuffer::CAPACITY) << "F1 waits for room";
  pc::bios_key_read();  // room at last: F1 goes in at the next call, and the wait begins
  pc::get_vector(0x08);
  const pc::Ticks typed = machine.now();
  while (machine.keyboard().size() > 1) machine.keyboard().pop();
  // F1 went in last, so it is the key left when the others are popped. Popping straight from the
  // buffer is no platform call and gives the script no turn.
  ASSERT_EQ(machine.keyboard().size(), 1u);
  ASSERT_EQ(machine.keyboard().front(), 0x3B00);
  machine.run_for(pc::us_to_ticks(10'000) - 1);
  pc::get_vector(0x08);
  EXPECT_EQ(machine.keyboard().size(), 1u);
  machine.run_for(1);
  pc::get_vector(0x08);
  EXPECT_EQ(machine.now(), typed + pc::us_to_ticks(10'000));
  EXPECT_EQ(machine.keyboard().size(), 2u);
}

TEST_F(KeyScriptRunTest, AKeyAfterWaitingForInterruptsComesAfterExactlyThatMany) {
  for (const std::uint64_t n : {1u, 2u, 5u}) {
    SCOPED_TRACE(n);
    pc::Machine m;
    pc::AttachScope attach(m);
    auto steps = host::parse_key_script("wait:" + std::to_string(n) + "t a");
    ASSERT_TRUE(steps) << steps.error().message;
    host::KeyScript keys(std::move(*steps));
    host::MidiStream stream({});
    host::HostTurns keys_turns(stream, &keys);
    m.set_host(&keys_turns);
    m.run_for(1000);  // the wait begins some way into a timer period
    pc::get_vector(0x08);
    // Interrupts are counted from here, since the machine's counter runs from its own start and
    // not from the wait's.
    const std::uint64_t from = m.irq0_delivered();
    for (std::uint64_t k = 1; k <= n; ++k) {
      // Just before the k-th interrupt: still nothing.
      m.run_for(m.pit().next_edge() - m.now() - 1);
      pc::get_vector(0x08);
      EXPECT_EQ(m.irq0_delivered(), from + k - 1);
      EXPECT_TRUE(m.keyboard().empty()) << "before interrupt " << k;
      while (m.irq0_delivered() < from + k) m.run_for(1);
      pc::get_vector(0x08);
      // For n = 2 the buffer is still empty after the first interrupt and holds the key after the
      // second. The clock-by-clock loop above stops as soon as the delivery is counted, so this is
      // the first turn the script gets after it.
      EXPECT_EQ(m.keyboard().size(), k == n ? 1u : 0u) << "after interrupt " << k;
    }
  }
}

TEST_F(KeyScriptRunTest, AFullBufferHoldsTheRestBack) {
  std::string text;
  for (int i = 0; i < 20; ++i) text += "x ";
  play(text);
  // A single platform call is enough to fill the buffer: the script types as many keys as fit in
  // one turn.
  pc::in_port(0x80);
  EXPECT_EQ(machine.keyboard().size(), pc::KeyBuffer::CAPACITY);
  // The last keys are typed while others are still unread, so a count of 20 also shows that the
  // used-up script does not end the run before the program has read them all.
  EXPECT_EQ(read_all().size(), 20u) << "the held keys follow as the program reads";
}

}  // namespace
