#pragma once
// The built-in synthesizer as the interface's destination: every message
// the MPU-401 sends, less what the mutes hold back, rendered by the
// synthesizer into a live audio output or a sound file.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/destination.h"
#include "synth/mt32_model.h"
#include "synth/pcm_bank.h"

namespace synth {
class Synthesizer;
class VoiceEngine;
}

namespace host {

class AudioFileWriter;
class BackgroundWriter;
class LiveAudioOutput;

// How the synthesizer is set up: --audio, --soundfont, and whether the
// virtual PC runs on the virtual clock.
struct SynthSettings {
  std::string audio = "auto";
  std::optional<std::string> soundfont;
  bool virtual_clock = false;
  std::string client_name = "sampler";  // the live output's name on the sound server
  synth::Voices voices = synth::Voices::partials;  // --voices
};

// Why nothing can be heard when no SoundFont was named and none is
// installed.
inline constexpr const char* NO_SOUNDFONT_INSTALLED =
    "no General MIDI SoundFont is installed for the built-in synthesizer (Debian's timgm6mb-soundfont gives one; "
    "--soundfont=PATH names another)";

// Frames a second of a sound file, and what follows the run's end in it so
// that the last notes and the reverb die away.
inline constexpr unsigned AUDIO_FILE_RATE = 44'100;
inline constexpr std::uint64_t AUDIO_FILE_TAIL_US = 2'000'000;

// The samples the PCM partials play: those of `soundfont`, or where the
// sample reader cannot read it (a compressed SF3), those of the SoundFont
// the set-up installs, with a notice of one line saying so; or why there
// are none: one line.
struct PcmWaves {
  std::unique_ptr<synth::PcmBank> bank;
  std::string notice;  // empty when they are `soundfont`'s own
};
Result<PcmWaves> load_pcm_bank(const std::string& soundfont);

// The frame at `rate` frames a second on which `time_us` falls.
std::uint64_t frame_of(std::uint64_t time_us, unsigned rate);

// The SoundFont the synthesizer takes: `chosen` (--soundfont), else the
// installed default. A SoundFont error of one line for the user when there
// is none or it is no whole SoundFont. Reads only the file's outline;
// called once before a run starts, whatever its output: the engines made on
// the SoundFont then trust it.
Result<std::string> usable_soundfont(const std::optional<std::string>& chosen);

class SynthDestination final : public Destination {
 public:
  // Loads the SoundFont and opens the output. A file that cannot be
  // written (an output error), a SoundFont that is not whole (a SoundFont
  // error) or an engine that cannot start (a synthesizer error) is an
  // error. A live output that does not open is not: the synthesizer then
  // plays to no one and says so in describe(). On the virtual clock no live
  // output is opened, since its time is not the listener's.
  // It holds back the muted parts once the host has called use_mutes().
  static Result<std::unique_ptr<SynthDestination>> open(const SynthSettings& settings, const Notify& notify);
  // A sound file at `path` rendered on `engine`, which the caller keeps
  // and resets between files: the export renders one selection after
  // another on each thread's engine. The file is written on a thread of
  // its own. An output error when the file cannot be opened.
  // Its PCM partials play the waves of `pcm` (null: silent), which must
  // outlive the destination.
  static Result<std::unique_ptr<SynthDestination>> open_file(const std::string& path, synth::VoiceEngine& engine,
                                                             synth::Voices voices, const synth::PcmSource* pcm);
  ~SynthDestination() override;

  // Each byte, and the flush, first tells the user once if the live
  // output went away.
  void take(const pc::MpuWrite& write, std::span<const std::uint8_t> message) override;
  // Renders a file up to the end of the run and its tail and finishes it.
  void flush() override;
  void silence(const midi::Parser& stream) override;
  // The mutes changed at `now`: lets the notes of newly muted parts go.
  void mutes_changed(pc::Ticks now, const midi::Parser& stream) override;
  // Where the run ends, for a file's length.
  void end_at(pc::Ticks now) override { end_us_ = pc::ticks_to_us(now); }

  // What the status line says of the destination, with the SoundFont
  // where it plays: "synth (TimGM6mb.sf2) through JACK", "synth
  // (TimGM6mb.sf2) into out.wav", or why nothing is heard.
  std::string describe() const override { return description_; }
  // When a live output was asked for and none opened: the notice for the
  // user that nothing is heard and how to get the sound into a file, short
  // enough for a row of 80 columns after the program's name. Else empty.
  const std::string& no_sound_notice() const { return no_sound_notice_; }
  // Then also what each audio system said, in one line that may be longer
  // ("no JACK server, ALSA: ..."). Else empty.
  const std::string& no_sound_reasons() const { return no_sound_reasons_; }

 private:
  SynthDestination();
  // Hands one whole message to the synthesizer at `time_us`, rendering a
  // file up to that time first, so that it sounds at its own frame.
  void send(std::uint64_t time_us, std::span<const std::uint8_t> message);
  // Renders a file up to where a message at `time_us` can still be
  // queued in time (the synthesizer's lookahead before its frame).
  void render_file_until(std::uint64_t time_us);
  // Renders a file up to frame `target`.
  void render_file_to(std::uint64_t target);
  // Keeps a live output's latency where it was set, whichever clock drifts.
  void follow_live_clock(std::uint64_t now_us);
  // Whether the live output went away. The first time this thread sees it,
  // the user is told, here rather than on the audio system's thread.
  bool live_gone();

  // The SoundFont's samples for the PCM partials (with partial voices),
  // kept for as long as the synthesizer that plays them.
  std::unique_ptr<synth::PcmBank> pcm_;
  std::unique_ptr<synth::Synthesizer> synth_;
  // What the live output's thread renders from: null until the synthesizer
  // is made (at the stream's own rate).
  std::atomic<synth::Synthesizer*> playing_{nullptr};
  std::unique_ptr<LiveAudioOutput> live_;
  std::unique_ptr<AudioFileWriter> file_;
  // What writes file_ on a thread of its own, for a file made by open_file.
  std::unique_ptr<BackgroundWriter> background_;
  std::string description_;
  std::string no_sound_notice_;
  std::string no_sound_reasons_;
  std::uint64_t last_us_ = 0;
  std::uint64_t end_us_ = 0;
  bool timeline_set_ = false;
  std::uint64_t origin_us_ = 0;
  std::uint64_t latency_frames_ = 0;
  bool finished_ = false;
  bool live_gone_ = false;
};

}  // namespace host
