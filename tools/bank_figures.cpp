/*
 * Keeps one table of expected values for each title's bank and answers questions from it. A caller
 * first looks a title up by name, then works on the entry it gets back, either to lay out its
 * system-area bytes or to test a display text against its rule. The table is built once, on the
 * first lookup, and not changed afterwards; nothing else is kept between calls. The display test
 * returns a message instead of throwing, so the caller decides how to report it.
 */
#include "tools/bank_figures.h"

#include <cctype>

#include "hardware/hardware.h"

namespace tools {

namespace {

constexpr std::array<std::uint8_t, 9> NO_RESERVE{0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr std::array<std::uint8_t, 9> ALL_PARTS{1, 2, 3, 4, 5, 6, 7, 8, 9};
// Differs from ALL_PARTS in the eighth entry alone, which holds 0 in place of 8.
constexpr std::array<std::uint8_t, 9> PART_8_ON_0{1, 2, 3, 4, 5, 6, 7, 0, 9};

// Entries are filled by position, so their values must follow the field order of TitleFigures. A
// timbre's place in its list is its memory number: repeated names, such as the two "Tank motor",
// must both stay, and reordering renumbers the timbres. Names starting with byte 0x02 are written
// as two adjacent literals because a hex escape takes in every hex digit that follows:
// "\x02alloonExp" in one piece would read the "a" as part of the number.
const std::vector<TitleFigures>& all_figures() {
  static const std::vector<TitleFigures> figures{
      {"OLVENSKAR", Dialect::A, 27, 3781, 25, 2, 3, 4, {0, 0, 0, 0, 0, 0, 0, 2, 0}, ALL_PARTS, DisplayRule::CentredMixedCase,
       {"Trumpet2", "FrenchHorn", "Trombone2", "AcouPiano1", "Cymbal", "Timpani", "Splash!", "Sonar", "Buzzer",
        "RunAground", "Periscope", "Torpedo", "Explosion1", "Explosion2", "Explosion3", "Explosion4", "Sub Motor",
        "Claves", "Cowbell", "Pizzicato", "Soundtrack", "Syn Brass4", "StringSect", "Violin"}},
      {"BROSKANDE", Dialect::A, 23, 3256, 20, 2, 3, 4, {0, 0, 0, 0, 0, 0, 0, 2, 0}, ALL_PARTS, DisplayRule::Centred,
       {"Explosion1", "Explosion2", "Explosion3", "HalonWhosh", "Missile", "Switch", "MissilPass", "Jet Pass",
        "NegativeFB", "Tank motor", "Tank motor", "Bass", "Buzzer", "Richochet", "PositiveFB", "Artillary",
        "Helicopter", "Saxophone", "Snare Drum", "Punch"}},
      {"CADROVAN", Dialect::A, 22, 2995, 24, 2, 3, 4, {0, 0, 0, 0, 0, 0, 0, 2, 0}, ALL_PARTS, DisplayRule::Centred,
       {"SteamEngin", "BuildBridg", "Splash!", "Brakes", "Fiddle1", "Fiddle2", "Banjo2", "SledgeHamr", "CarsCouple",
        "Explosion", "Train Bell", "Hammering", "Telegraph", "Crash!", "Diesel", "Guitar2", "DieselMotr",
        "Wire Cable", "Wood Clunk"}},
      {"IMMERVALE", Dialect::A, 20, 4466, 20, 2, 3, 4, {0, 0, 0, 0, 0, 0, 0, 2, 0}, ALL_PARTS, DisplayRule::Filling,
       {"FootSteps", "CreakStep", "WaterSteps", "DoorSlide", "Musket", "Arrow", "SwordSwish", "Parry", "Hit",
        "ShakuThree", "ShakuTwo", "GONG!", "Koto", "Bass", "Koto2", "Bells", "Bass2"}},
      {"QUESSARIL", Dialect::A, 24, 3674, 23, 2, 4, 4, NO_RESERVE, PART_8_ON_0, DisplayRule::OneTrailingBlank,
       {"Low", "Explosion1", "Missile", "Buzzer", "Catapult", "Jet Engine", "Beep", "Click", "Cannon", "Chaff",
        "JetWhine", "Bomb", "Trumpet 1", "Bass", "Lead", "Explosion4", "Explosion2", "Snarl", "Gear", "Sync",
        "Buzzer"}},
      {"PERIDANTH", Dialect::A, 20, 2991, 21, 2, 4, 4, {4, 4, 4, 4, 4, 4, 0, 4, 0}, PART_8_ON_0,
       DisplayRule::OneTrailingBlank,
       {"Low", "Explosion1", "Missile", "Buzzer", "Catapult", "Jet Engine", "Beep", "Click", "Cannon", "Chaff",
        "JetWhine", "Bomb", "Brs Sect 2", "Pluk", "Lead", "Explosion4", "Explosion2"}},
      {"TALMERAN", Dialect::A, 29, 3697, 26, 1, 3, 4, NO_RESERVE, PART_8_ON_0, DisplayRule::Centred,
       {"Low", "Snare", "Sonar", "Explosion1", "Explosion2", "Explosion4", "Missile", "Helicopter", "Buzzer",
        "Morse", "Beep", "Jet Pass", "Splash!", "Bagpipes", "Sub Motor", "Torpedo", "Bubbles", "Fire!", "Concrete",
        "Satellite", "Hornpipe", "Missile", "Kick Drum", "Cymbal", "\x02" "unAground", "Syn Brass4"}},
      {"NIMBERGAST", Dialect::B, 42, 5390, 38, 1, 3, 4, NO_RESERVE, PART_8_ON_0, DisplayRule::Centred,
       {"Car Engine", "Elec Gtr 1", "Elec Gtr 2", "Slap Bass2", "Cymbal", "Kick Drum", "Snare", "Toms",
        "Explosion1", "Beep", "Gunshot", "Click", "Jet Plane", "Door opens", "Close door", "Buzzer", "CloseDrawr",
        "PhoneRings", "Hit", "Toss", "Braking", "AcouPiano1", "Contrabass", "Harp 1", "Flute 2", "Strings",
        "Cowbell", "Wood Block", "Pizzicato", "Steel Drum", "Flute 2", "Fretless 2", "Cabasa", "Clarinet 1",
        "MutHiConga", "Open HiHat", "SynBrass4b", "Typewriter"}},
      {"WELKARINE", Dialect::B, 26, 4265, 23, 2, 4, 4, NO_RESERVE, ALL_PARTS, DisplayRule::Centred,
       {"PlaneMotor", "Honkytonk", "Clarinet", "FrenchHorn", "Tuba", "Cymbal", "Explosion", "GatlingGun",
        "SleazeSax", "Snare", "Pizzicato", "Strings", "Kick Drum", "Bugle", "Explosion2", "BombsAway!", "We're hit!",
        "\x02" "alloonExp", "Crash land", "Splash!", "Flak", "RuffGround", "Explosion4"}},
      {"ZORATHEL", Dialect::B, 52, 9039, 59, 1, 4, 4, {4, 4, 4, 4, 4, 4, 4, 0, 0}, PART_8_ON_0,
       DisplayRule::BetweenSlashes,
       {"Glasses", "Atmosphere", "Echo Pan", "Soundtrack", "Flute 2", "Clarinet 1", "Elec Perc1", "Timpani",
        "AcouPiano1", "Harmo Pan", "Alien1", "Alien2b", "Alien2", "Laser", "Laser2", "Missile", "WarmupGUN",
        "Explosion1", "MainEngine", "Explosion2", "Explosion3", "Explosion4", "Flak", "Honkytonk", "Kessamine",
        "Tessil", "Sync", "Sulvane", "SoftBell", "Shakuhachi", "Marimba", "Beep", "Buzzer", "Colony", "FighterEng",
        "Orche Hit", "Docking", "Eng.Room 1", "Eng.Room 2", "NoEchoEcho", "SaxVox", "Pipe Org 2", "MainEngin2",
        "Str Sect 1", "Syn Brass4", "Fighter2", "ArmExtends", "Refueling"}},
  };
  return figures;
}

// The cast matters because toupper is undefined for negative values other than EOF, which a plain
// char above 0x7F can be.
std::string upper(std::string_view text) {
  std::string out;
  for (const char c : text) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string without_blanks(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c != ' ') out += c;
  }
  return out;
}

}  // namespace

// The order is fixed: tuning, the three reverb values, nine partial reserves, nine channels, then
// a last byte of 100 that is the same for every title. That makes 4 + 9 + 9 + 1 = 23 bytes; for
// OLVENSKAR the reverb values come out as 2, 3, 4.
std::vector<std::uint8_t> TitleFigures::system_bytes() const {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(4 + partial_reserve.size() + midi_channels.size() + 1);
  bytes.insert(bytes.end(), {MT32_MASTER_TUNE_CENTRE, reverb_mode, reverb_time, reverb_level});
  bytes.insert(bytes.end(), partial_reserve.begin(), partial_reserve.end());
  bytes.insert(bytes.end(), midi_channels.begin(), midi_channels.end());
  bytes.push_back(100);
  return bytes;
}

// The match is exact, case included, and ignores which program the title belongs to, so a caller
// that cares must compare the program field itself. An unknown title gives null. The pointer leads
// into the static table, so it stays valid after the call and must not be freed.
const TitleFigures* find_title_figures(std::string_view title) {
  for (const auto& figures : all_figures()) {
    if (figures.title == title) return &figures;
  }
  return nullptr;
}

std::optional<std::string> display_rule_problem(const TitleFigures& figures, const std::string& display) {
  const std::string name = upper(figures.title);
  const auto first = display.find_first_not_of(' ');
  const auto last = display.find_last_not_of(' ');
  // An all-blank or empty text has no first or last character to measure from, so it gets an empty
  // core, with its whole length counted as left margin. Otherwise, in a 20-character text with
  // OLVENSKAR at positions 5 to 13, the core is 9 long, left is 5 and right is 20 - 1 - 13 = 6.
  const std::string core = first == std::string::npos ? std::string() : display.substr(first, last - first + 1);
  const std::size_t left = first == std::string::npos ? display.size() : first;
  const std::size_t right = first == std::string::npos ? 0 : display.size() - 1 - last;
  const std::string quoted = "display \"" + display + "\"";
  switch (figures.display) {
    case DisplayRule::CentredMixedCase:
    case DisplayRule::Centred: {
      if (upper(core) != name) return quoted + " does not show the title's name";
      // The margins may differ by one, on either side, since an odd number of blanks cannot be
      // split evenly. A 9-letter name in 20 characters leaves 11 blanks, so 5 and 6 or 6 and 5
      // pass, while 4 and 7 fail.
      if (left + 1 < right || right + 1 < left) return quoted + " is not centred";
      const bool has_lower = core.find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos;
      const bool has_upper = core.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos;
      // One letter of each case is enough: "Olvenskar" passes and "OLVENSKAR" does not.
      if (figures.display == DisplayRule::CentredMixedCase && !(has_lower && has_upper)) {
        return quoted + " must be in mixed case";
      }
      // The letters already match when case is ignored, so this can only refuse a text with
      // lower-case letters in it.
      if (figures.display == DisplayRule::Centred && core != name) return quoted + " must show the name as " + name;
      return std::nullopt;
    }
    case DisplayRule::Filling:
      // Blanks are dropped before comparing, so the name may be spread out with blanks between its
      // letters, but the first and last characters must not be blank. The length of 20 is not
      // tested here.
      if (left != 0 || right != 0 || upper(without_blanks(display)) != name) {
        return quoted + " must be the title's name filling all 20 characters";
      }
      return std::nullopt;
    case DisplayRule::OneTrailingBlank:
      // The name is searched for, not compared whole, so other text may stand around it and
      // leading blanks are allowed. The right margin must be exactly 1; an all-blank text fails
      // because its right margin counts as 0.
      if (right != 1 || upper(without_blanks(display)).find(name) == std::string::npos) {
        return quoted + " must be the title's name with one trailing blank";
      }
      return std::nullopt;
    case DisplayRule::BetweenSlashes:
      // The order of the tests matters. The opening slashes prove there are at least 4 characters
      // before the ending is cut out, and the minimum of 8 keeps one run of slashes from serving
      // as both ends and the middle's length from wrapping below zero. In 20 characters the middle
      // is 12 long, so ZORATHEL leaves 4 blanks, which may stand anywhere in it.
      if (display.rfind("////", 0) != 0 || display.size() < 8 || display.substr(display.size() - 4) != "////" ||
          upper(without_blanks(display.substr(4, display.size() - 8))) != name) {
        return quoted + " must be the title's name between two runs of four slashes";
      }
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace tools
