#include "synth/gm_map.h"

#include <array>
#include <cstddef>
#include <string>

#include "synth/module_memory.h"

namespace synth {
namespace {

constexpr GmVoice P(int program) { return {false, program}; }
constexpr GmVoice D(int key) { return {true, key}; }

// General MIDI programs and drum keys the tables below use more than once.
constexpr GmVoice GUNSHOT = P(127);     // the one noise burst General MIDI has: blasts
constexpr GmVoice SEASHORE = P(122);    // a swelling noise: roars, rushes, splashes
constexpr GmVoice HELICOPTER = P(125);  // a throbbing motor
constexpr GmVoice BREATH = P(121);      // a thin noise: hiss and air
constexpr GmVoice FRET_NOISE = P(120);  // a short squeak: creaks and squeals
constexpr GmVoice SQUARE_LEAD = P(80);  // a clean square tone: beeps
constexpr GmVoice SAW_LEAD = P(81);     // a hard bright tone: buzzers and whines

struct Preset {
  std::string_view name;
  GmVoice voice;
};

// The module's 128 preset timbres in their order (group A 0..63, group B
// 64..127), each with the General MIDI sound nearest to it. Two have no
// equivalent and get the neutral pad.
constexpr std::array<Preset, 128> PRESETS = {{
    {"AcouPiano1", P(0)},   {"AcouPiano2", P(1)},   {"AcouPiano3", P(0)},   {"ElecPiano1", P(4)},
    {"ElecPiano2", P(5)},   {"ElecPiano3", P(4)},   {"ElecPiano4", P(5)},   {"Honkytonk", P(3)},
    {"Elec Org 1", P(16)},  {"Elec Org 2", P(17)},  {"Elec Org 3", P(18)},  {"Elec Org 4", P(16)},
    {"Pipe Org 1", P(19)},  {"Pipe Org 2", P(19)},  {"Pipe Org 3", P(20)},  {"Accordion", P(21)},
    {"Harpsi 1", P(6)},     {"Harpsi 2", P(6)},     {"Harpsi 3", P(6)},     {"Clavi 1", P(7)},
    {"Clavi 2", P(7)},      {"Clavi 3", P(7)},      {"Celesta 1", P(8)},    {"Celesta 2", P(8)},
    {"Syn Brass1", P(62)},  {"Syn Brass2", P(63)},  {"Syn Brass3", P(62)},  {"Syn Brass4", P(63)},
    {"Syn Bass 1", P(38)},  {"Syn Bass 2", P(39)},  {"Syn Bass 3", P(38)},  {"Syn Bass 4", P(39)},
    {"Fantasy", P(88)},     {"Harmo Pan", P(89)},   {"Chorale", P(52)},     {"Glasses", P(98)},
    {"Soundtrack", P(97)},  {"Atmosphere", P(99)},  {"Warm Bell", P(88)},   {"Funny Vox", P(85)},
    {"Echo Bell", P(102)},  {"Ice Rain", P(96)},    {"Oboe 2001", P(68)},   {"Echo Pan", P(75)},
    {"DoctorSolo", P(81)},  {"Schooldaze", P(103)}, {"BellSinger", P(88)},  {"SquareWave", P(80)},
    {"Str Sect 1", P(48)},  {"Str Sect 2", P(48)},  {"Str Sect 3", P(49)},  {"Pizzicato", P(45)},
    {"Violin 1", P(40)},    {"Violin 2", P(40)},    {"Cello 1", P(42)},     {"Cello 2", P(42)},
    {"Contrabass", P(43)},  {"Harp 1", P(46)},      {"Harp 2", P(46)},      {"Guitar 1", P(24)},
    {"Guitar 2", P(25)},    {"Elec Gtr 1", P(26)},  {"Elec Gtr 2", P(27)},  {"Sitar", P(104)},
    {"Acou Bass1", P(32)},  {"Acou Bass2", P(32)},  {"Elec Bass1", P(33)},  {"Elec Bass2", P(34)},
    {"Slap Bass1", P(36)},  {"Slap Bass2", P(37)},  {"Fretless 1", P(35)},  {"Fretless 2", P(35)},
    {"Flute 1", P(73)},     {"Flute 2", P(73)},     {"Piccolo 1", P(72)},   {"Piccolo 2", P(72)},
    {"Recorder", P(74)},    {"Panpipes", P(75)},    {"Sax 1", P(64)},       {"Sax 2", P(65)},
    {"Sax 3", P(66)},       {"Sax 4", P(67)},       {"Clarinet 1", P(71)},  {"Clarinet 2", P(71)},
    {"Oboe", P(68)},        {"Engl Horn", P(69)},   {"Bassoon", P(70)},     {"Harmonica", P(22)},
    {"Trumpet 1", P(56)},   {"Trumpet 2", P(56)},   {"Trombone 1", P(57)},  {"Trombone 2", P(57)},
    {"Fr Horn 1", P(60)},   {"Fr Horn 2", P(60)},   {"Tuba", P(58)},        {"Brs Sect 1", P(61)},
    {"Brs Sect 2", P(61)},  {"Vibe 1", P(11)},      {"Vibe 2", P(11)},      {"Syn Mallet", P(98)},
    {"Wind Bell", P(112)},  {"Glock", P(9)},        {"Tube Bell", P(14)},   {"Xylophone", P(13)},
    {"Marimba", P(12)},     {"Koto", P(107)},       {"Sho", P(20)},         {"Shakuhachi", P(77)},
    {"Whistle 1", P(78)},   {"Whistle 2", P(78)},   {"BottleBlow", P(76)},  {"BreathPipe", P(77)},
    {"Timpani", P(47)},     {"MelodicTom", P(117)}, {"Deep Snare", D(38)},  {"Elec Perc1", P(118)},
    {"Elec Perc2", P(118)}, {"Taiko", P(116)},      {"Taiko Rim", P(115)},  {"Cymbal", D(49)},
    {"Castanets", P(115)},  {"Triangle", D(81)},    {"Orche Hit", P(55)},   {"Telephone", P(124)},
    {"Bird Tweet", P(123)}, {"OneNoteJam", NEUTRAL_VOICE}, {"WaterBells", P(98)}, {"JungleTune", NEUTRAL_VOICE},
}};

struct RhythmTimbre {
  std::string_view name;
  int drum_key;
};

// The 30 rhythm timbres (rhythm-setup values 64..93) and the General MIDI
// drum keys that sound them: the module's default key map put them where
// General MIDI later put the same drums.
constexpr std::array<RhythmTimbre, RHYTHM_TIMBRE_COUNT> RHYTHM_TIMBRES = {{
    {"Acou BD", 36},    {"Acou SD", 38},    {"Acou HiTom", 50}, {"AcouMidTom", 47}, {"AcouLowTom", 43},
    {"Elec SD", 40},    {"Clsd HiHat", 42}, {"OpenHiHat1", 46}, {"Crash Cym", 49},  {"Ride Cym", 51},
    {"Rim Shot", 37},   {"Hand Clap", 39},  {"Cowbell", 56},    {"Mt HiConga", 62}, {"High Conga", 63},
    {"Low Conga", 64},  {"Hi Timbale", 65}, {"LowTimbale", 66}, {"High Bongo", 60}, {"Low Bongo", 61},
    {"High Agogo", 67}, {"Low Agogo", 68},  {"Tambourine", 54}, {"Claves", 75},     {"Maracas", 70},
    {"SmbaWhis L", 72}, {"SmbaWhis S", 71}, {"Cabasa", 69},     {"Quijada", 73},    {"OpenHiHat2", 44},
}};

struct NamedTimbre {
  std::string_view name;
  GmVoice voice;
};

// Every timbre our banks upload, by its name, and what it is meant to sound
// like. Instruments get their General MIDI program; drums and one-shot
// knocks whose key does not matter get a drum key; the other effects get
// the General MIDI effect program nearest to them, so that their bends and
// keys still move them.
constexpr NamedTimbre NAMED_TIMBRES[] = {
    // Instruments.
    {"AcouPiano1", P(0)},      // piano with a damper
    {"Bagpipes", P(109)},      // chanter and drones
    {"Banjo2", P(105)},        // steel pluck, nasal body
    {"Bass", P(33)},           // band, upright and synth basses: a plucked bass line
    {"Bass2", P(38)},          // deep synth bass
    {"Bells", P(14)},          // a bell sample ringing out
    {"Brs Sect 2", P(61)},     // brass section
    {"Bugle", P(56)},          // valveless bugle calls
    {"Clarinet", P(71)},       // clarinet
    {"Clarinet 1", P(71)},     // clarinet
    {"Contrabass", P(32)},     // upright bass, plucked: walking lines
    {"Echo Pan", P(75)},       // pan flute answered by its echo
    {"Elec Gtr 1", P(26)},     // clean jazz guitar
    {"Elec Gtr 2", P(29)},     // driven guitar
    {"Elec Perc1", P(118)},    // electronic drum that the key tunes
    {"Fiddle1", P(110)},       // reel fiddle
    {"Fiddle2", P(110)},       // slow-air fiddle
    {"Flute 2", P(73)},        // flute
    {"FrenchHorn", P(60)},     // round, dark horn
    {"Fretless 2", P(35)},     // fretless bass
    {"Guitar2", P(24)},        // parlour guitar, nylon
    {"Harmo Pan", P(75)},      // pan-pipe pad
    {"Harp 1", P(46)},         // harp
    {"Honkytonk", P(3)},       // out-of-tune upright piano
    {"Hornpipe", P(72)},       // a fife
    {"Koto", P(107)},          // koto
    {"Koto2", P(107)},         // koto, second voice
    {"Lead", SAW_LEAD},        // bright saw lead
    {"Low", P(38)},            // filtered saw bass (and a low rumble where a title plays it deep)
    {"Marimba", P(12)},        // marimba
    {"Orche Hit", P(55)},      // orchestra hit
    {"Pipe Org 2", P(19)},     // church organ
    {"Pizzicato", P(45)},      // plucked strings
    {"Pluk", P(25)},           // steel-guitar pluck
    {"SaxVox", P(65)},         // saxophone that sings vowels
    {"Saxophone", P(65)},      // reedy saxophone
    {"Shakuhachi", P(77)},     // shakuhachi
    {"ShakuThree", P(77)},     // shakuhachi
    {"ShakuTwo", P(77)},       // shakuhachi with breath
    {"SleazeSax", P(65)},      // breathy, bending alto saxophone
    {"Slap Bass2", P(37)},     // slap bass
    {"Snarl", P(90)},          // growling ring-modulated pad
    {"SoftBell", P(8)},        // gentle, soft bell
    {"Soundtrack", P(97)},     // dark shimmering pad
    {"Steel Drum", P(114)},    // steel pan
    {"Str Sect 1", P(48)},     // string section
    {"StringSect", P(48)},     // string section
    {"Strings", P(48)},        // string section
    {"Sync", P(86)},           // power-fifth synth, or a lead sweeping like a synced oscillator
    {"Syn Brass4", P(63)},     // wide synth brass
    {"SynBrass4b", P(63)},     // fat synth brass for stabs
    {"Timpani", P(47)},        // kettle drum
    {"Trombone2", P(57)},      // trombone
    {"Trumpet 1", P(56)},      // trumpet
    {"Trumpet2", P(56)},       // trumpet
    {"Tuba", P(58)},           // oompah tuba
    {"Violin", P(40)},         // solo violin
    // Pads and the voices of aliens.
    {"Alien1", P(85)},         // a singing, ring-modulated lead
    {"Alien2", P(87)},         // a deep, growling voice
    {"Alien2b", P(94)},        // a whispering, breathy voice
    {"Atmosphere", P(99)},     // airy pad
    {"Colony", P(89)},         // a warm hum, held
    {"Glasses", P(98)},        // glass bell over bowed glass
    {"Kessamine", P(88)},      // chords of glass and bells
    {"Sulvane", P(79)},        // a hollow, wavering ocarina
    {"Tessil", P(123)},        // an insect's chirps and clicks
    // Drums and knocks that sound the same on every key.
    {"Cabasa", D(69)},
    {"Claves", D(75)},
    {"Click", D(37)},          // the keypress sample, fixed pitch
    {"Close door", D(41)},     // a door's thud in its frame
    {"CloseDrawr", D(77)},     // a wooden knock and a rattle
    {"Cowbell", D(56)},
    {"Crash!", D(49)},         // twisted iron crashing
    {"Cymbal", D(49)},         // crash cymbal ringing out
    {"FootSteps", D(41)},      // a muffled thump on boards
    {"GONG!", D(52)},          // a long metal crash
    {"Hammering", D(37)},      // a crisp rim-shot knock
    {"Kick Drum", D(36)},
    {"MutHiConga", D(62)},
    {"Open HiHat", D(46)},
    {"Parry", D(53)},          // steel on steel, a ringing clang
    {"Punch", D(36)},          // a kick-drum punch under a crack
    {"Snare", D(38)},
    {"Snare Drum", D(38)},
    {"Telegraph", D(37)},      // a dry click, the same at every key
    {"Typewriter", D(37)},     // a key striking, the same at every key
    {"Wood Block", D(76)},
    // Blasts and shots.
    {"\x02" "alloonExp", GUNSHOT},  // a balloon bursting into flame; the first byte a control code
    {"Artillary", GUNSHOT},
    {"Cannon", GUNSHOT},
    {"Catapult", GUNSHOT},     // a hiss blast with a slam
    {"Crash land", GUNSHOT},   // a plane hitting the ground, grinding on
    {"Explosion", GUNSHOT},
    {"Explosion1", GUNSHOT},
    {"Explosion2", GUNSHOT},
    {"Explosion3", GUNSHOT},
    {"Explosion4", GUNSHOT},
    {"Flak", GUNSHOT},
    {"GatlingGun", GUNSHOT},   // one round a note
    {"Gunshot", GUNSHOT},
    {"Musket", GUNSHOT},
    {"Richochet", GUNSHOT},    // a crack, then a swooping whine
    {"We're hit!", GUNSHOT},   // a crack and tearing metal
    // Roars, rushes and water.
    {"FighterEng", SEASHORE},  // a fighter's roar, held
    {"Fire!", SEASHORE},
    {"HalonWhosh", SEASHORE},  // a rush of air
    {"Jet Engine", SEASHORE},
    {"Jet Pass", SEASHORE},
    {"Jet Plane", SEASHORE},
    {"MissilPass", SEASHORE},
    {"Missile", SEASHORE},     // a rocket's roar that follows the bend
    {"Refueling", SEASHORE},   // fuel rushing aboard, a pump beating
    {"RunAground", SEASHORE},  // a grinding scrape that runs on while held
    {"\x02unAground", SEASHORE},  // the same, its first byte a control code as our bank writes it
    {"Splash!", SEASHORE},
    {"WaterSteps", SEASHORE},
    // Air and hiss.
    {"Arrow", BREATH},         // a thin falling whistle of air
    {"Chaff", D(69)},          // a puff of noise and a rattle of foil
    {"Docking", SEASHORE},     // clamps closing, then a long hiss of air
    {"DoorSlide", BREATH},
    {"Eng.Room 2", BREATH},    // pistons hissing
    {"SteamEngin", BREATH},    // the chuff of a locomotive
    {"Toss", BREATH},          // something thrown whooshing past
    // Motors.
    {"Car Engine", HELICOPTER},
    {"DieselMotr", HELICOPTER},
    {"Eng.Room 1", HELICOPTER},  // machinery throbbing
    {"Gear", HELICOPTER},
    {"Helicopter", HELICOPTER},
    {"MainEngin2", HELICOPTER},  // a ship's engine under load, a drone
    {"MainEngine", HELICOPTER},  // a ship's engine, a drone
    {"PlaneMotor", HELICOPTER},  // a biplane's rotary engine
    {"RuffGround", HELICOPTER},  // wheels jolting over a rough field
    {"Sub Motor", HELICOPTER},
    {"Tank motor", HELICOPTER},
    // Whines, beeps, alarms and tones.
    {"ArmExtends", SAW_LEAD},  // a servo's whine
    {"Beep", SQUARE_LEAD},
    {"Bomb", P(78)},           // a falling bomb's whistle
    {"BombsAway!", P(78)},     // a falling bomb's whistle
    {"Buzzer", SAW_LEAD},
    {"Diesel", P(67)},         // a reedy diesel horn
    {"Fighter2", SAW_LEAD},    // a fighter's turbine, a drone
    {"JetWhine", SAW_LEAD},
    {"Laser", P(103)},         // a falling zap
    {"Laser2", P(103)},        // a buzzing rise and fall
    {"Morse", SQUARE_LEAD},
    {"NegativeFB", SQUARE_LEAD},  // a "wrong" tone that sags
    {"NoEchoEcho", P(98)},     // a pure ping and its late echo
    {"Periscope", SAW_LEAD},   // a hydraulic motor's whine
    {"PhoneRings", P(124)},    // a telephone bell
    {"PositiveFB", P(9)},      // a bright, bell-like "right" tone
    {"Satellite", P(103)},     // a warbling telemetry tone
    {"Sonar", P(98)},          // a pure ping with a long ring
    {"Torpedo", SAW_LEAD},     // a propeller whine
    {"WarmupGUN", SAW_LEAD},   // a weapon charging: a rising whine
    // Knocks and clangs that the key makes heavier or lighter.
    {"Braking", FRET_NOISE},   // tyres screeching
    {"Brakes", FRET_NOISE},    // locked wheels squealing
    {"Bubbles", P(96)},        // one rising bloop a note
    {"BuildBridg", P(115)},    // a woody thock with a clang
    {"CarsCouple", P(113)},    // a heavy, dull metal knock
    {"Concrete", P(116)},      // a dull crash and a heavy thud
    {"CreakStep", FRET_NOISE}, // a floorboard's creak
    {"Door opens", FRET_NOISE},  // a latch and a hinge's creak
    {"Hit", P(116)},           // a heavy thud and a slap
    {"SledgeHamr", P(114)},    // steel struck, ringing
    {"Switch", P(115)},        // a metal click
    {"Toms", P(117)},          // tom-toms that the key tunes
    {"SwordSwish", BREATH},
    {"Train Bell", P(14)},
    {"Wire Cable", FRET_NOISE},  // a twanging, humming wire
    {"Wood Clunk", P(115)},    // a heavy timber dropped
};

struct Keyword {
  std::string_view word;  // lower case, no blanks
  GmVoice voice;
};

// Words in the names of timbres the table does not know, in the order they
// are tried: drums before the instruments whose names they may hold
// ("bassdrum"), then effects.
constexpr Keyword KEYWORDS[] = {
    {"kick", D(36)},      {"bassdrum", D(36)},  {"snare", D(38)},     {"hihat", D(42)},
    {"cym", D(49)},       {"crash", D(49)},     {"conga", D(63)},     {"bongo", D(60)},
    {"clap", D(39)},      {"cowbell", D(56)},   {"tom", D(45)},       {"drum", D(38)},
    {"explo", GUNSHOT},   {"boom", GUNSHOT},    {"blast", GUNSHOT},   {"bomb", GUNSHOT},
    {"gun", GUNSHOT},     {"shot", GUNSHOT},    {"cannon", GUNSHOT},  {"laser", P(103)},
    {"zap", P(103)},      {"beep", SQUARE_LEAD},{"heli", HELICOPTER}, {"motor", HELICOPTER},
    {"engine", HELICOPTER}, {"wind", SEASHORE}, {"wave", SEASHORE},   {"splash", SEASHORE},
    {"water", SEASHORE},  {"noise", BREATH},    {"bird", P(123)},     {"phone", P(124)},
    {"piano", P(0)},      {"organ", P(16)},     {"org", P(16)},       {"harpsi", P(6)},
    {"clav", P(7)},       {"bell", P(14)},      {"vibe", P(11)},      {"marimba", P(12)},
    {"xylo", P(13)},      {"guitar", P(24)},    {"gtr", P(24)},       {"bass", P(33)},
    {"violin", P(40)},    {"fiddle", P(110)},   {"cello", P(42)},     {"pizz", P(45)},
    {"harp", P(46)},      {"str", P(48)},       {"choir", P(52)},     {"vox", P(54)},
    {"trumpet", P(56)},   {"trombone", P(57)},  {"tuba", P(58)},      {"horn", P(60)},
    {"brass", P(61)},     {"brs", P(61)},       {"sax", P(65)},       {"oboe", P(68)},
    {"clarinet", P(71)},  {"piccolo", P(72)},   {"fife", P(72)},      {"flute", P(73)},
    {"pipe", P(75)},      {"whistle", P(78)},   {"lead", SAW_LEAD},   {"pad", NEUTRAL_VOICE},
};

// The name's bytes up to its padding blanks.
std::string_view trimmed(std::string_view name) {
  const std::size_t end = name.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view{} : name.substr(0, end + 1);
}

std::string folded(std::string_view name) {
  std::string out;
  for (const char c : name) {
    if (c == ' ') continue;
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return out;
}

// Whether partial `p` makes sound: its bit in the mute byte.
bool partial_sounds(std::span<const std::uint8_t> record, int p) {
  return (record[TIMBRE_PARTIAL_MUTE] >> p) & 1;
}

std::span<const std::uint8_t> partial(std::span<const std::uint8_t> record, int p) {
  return record.subspan(TIMBRE_COMMON_SIZE + PARTIAL_SIZE * static_cast<std::size_t>(p), PARTIAL_SIZE);
}

// A pitch envelope that moves the pitch by several semitones or more: the
// sweeps, zaps and falls of sound effects. Depth 7 scales a level step to
// about a quarter of a semitone, so a swing of 12 steps is some 3 semitones.
bool sweeping_pitch(std::span<const std::uint8_t> record) {
  for (int p = 0; p < PARTIAL_COUNT; ++p) {
    if (!partial_sounds(record, p)) continue;
    const auto bytes = partial(record, p);
    if (bytes[PARTIAL_PENV_DEPTH] < 7) continue;
    for (std::size_t level = 0; level < 4; ++level) {  // levels 0-2 and the sustain level
      const int offset = bytes[PARTIAL_PENV_LEVEL0 + level] - 50;
      if (offset >= 12 || offset <= -12) return true;
    }
  }
  return false;
}

// A timbre whose notes end by themselves: no-sustain envelope mode, or every
// sounding partial's amplifier dying away while the key is held.
bool ends_by_itself(std::span<const std::uint8_t> record) {
  if (record[TIMBRE_ENVELOPE_MODE] == 1) return true;
  bool any = false;
  for (int p = 0; p < PARTIAL_COUNT; ++p) {
    if (!partial_sounds(record, p)) continue;
    if (partial(record, p)[PARTIAL_TVA_SUSTAIN] != 0) return false;
    any = true;
  }
  return any;
}

}  // namespace

std::string_view preset_timbre_name(int index) { return PRESETS[static_cast<std::size_t>(index)].name; }
GmVoice preset_voice(int index) { return PRESETS[static_cast<std::size_t>(index)].voice; }

std::string_view rhythm_timbre_name(int index) { return RHYTHM_TIMBRES[static_cast<std::size_t>(index)].name; }
int rhythm_drum_key(int index) { return RHYTHM_TIMBRES[static_cast<std::size_t>(index)].drum_key; }

std::optional<GmVoice> named_voice(std::string_view name) {
  const std::string_view key = trimmed(name);
  for (const auto& entry : NAMED_TIMBRES) {
    if (entry.name == key) return entry.voice;
  }
  return std::nullopt;
}

GmVoice timbre_voice(std::span<const std::uint8_t> record) {
  const std::string_view name(reinterpret_cast<const char*>(record.data()), TIMBRE_NAME_LENGTH);
  if (const auto voice = named_voice(name)) return *voice;
  // A copy of a preset under its own name, as its list spells it or not.
  const std::string words = folded(name);
  for (const auto& preset : PRESETS) {
    if (folded(preset.name) == words) return preset.voice;
  }
  for (const auto& [word, voice] : KEYWORDS) {
    if (words.find(word) != std::string::npos) return voice;
  }
  if (sweeping_pitch(record)) return P(103);  // a science-fiction sweep
  if (ends_by_itself(record)) return P(115);  // a woodblock: struck, short, and it follows the key
  return NEUTRAL_VOICE;
}

bool voice_ends_by_itself(const GmVoice& voice) {
  if (voice.drum) return true;
  const int p = voice.number;
  return p <= 15                   // pianos and chromatic percussion
         || (p >= 24 && p <= 39)   // guitars and basses, plucked
         || (p >= 45 && p <= 47)   // pizzicato, harp, timpani
         || p == 55                // orchestra hit
         || (p >= 104 && p <= 119)  // plucked and struck ethnic instruments, percussion
         || p == 127;              // gunshot
}

}  // namespace synth
