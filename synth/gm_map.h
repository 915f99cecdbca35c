#pragma once
// The General MIDI sound nearest to each MT-32 timbre: the preset timbres by
// their place in the module's list, the rhythm timbres by their drum, our
// own memory timbres by their ten-character names, and any other timbre by
// the words in its name and then by how its parameters make it sound.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace synth {

// A General MIDI sound: a melodic program, or a key of the drum kit.
struct GmVoice {
  bool drum = false;
  int number = 0;  // the program (0..127), or the drum key when `drum`
  friend bool operator==(const GmVoice&, const GmVoice&) = default;
};

// Whether a note of `voice` dies away by itself in a General MIDI
// synthesizer, as a drum, a piano, a plucked string or a shot does; a
// sustaining program (organ, strings, pads, most effects) sounds until it
// is let go. A timbre of the module's that ignores its note-offs is only
// left to end by itself where its voice does.
bool voice_ends_by_itself(const GmVoice& voice);

// The program a timbre that says nothing of itself gets: a warm pad, which
// neither clashes nor vanishes in a mix.
inline constexpr GmVoice NEUTRAL_VOICE = {false, 89};

// The preset timbre `index` (0..127: group A then group B) as its ten-
// character name in the module (without its padding blanks), and its
// General MIDI sound.
std::string_view preset_timbre_name(int index);
GmVoice preset_voice(int index);

// Rhythm timbre `index` (0..29, rhythm-setup values 64..93): its name and
// the General MIDI drum key that plays it.
std::string_view rhythm_timbre_name(int index);
int rhythm_drum_key(int index);

// The sound our table gives the timbre named `name` (ten characters,
// trailing blanks ignored, compared exactly), or nothing when the table
// does not know it.
std::optional<GmVoice> named_voice(std::string_view name);

// The sound of a whole timbre record (246 bytes): its name in the table;
// else a preset's name (case and blanks ignored); else the first keyword
// its name holds (case and blanks ignored); else its
// parameters: a sweeping pitch envelope is a sound effect, a timbre that
// ends by itself a percussion; else NEUTRAL_VOICE.
GmVoice timbre_voice(std::span<const std::uint8_t> record);

}  // namespace synth
