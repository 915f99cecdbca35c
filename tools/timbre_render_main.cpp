// timbre_render BANKFILE NAME [--note C4] [--velocity 100] [--hold 1s]
//               --out FILE.wav [--picture FILE.png]
// Sounds one timbre of a bank text through the partial engine and writes
// it as a WAV file, and if asked a picture of its envelope and spectrogram.
// Every error is one line on stderr and exit status 2.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <utility>

#include "synth/module_memory.h"
#include "synth/pcm_bank.h"
#include "tools/bank_compiler.h"
#include "tools/command_line.h"
#include "tools/stream_compiler.h"
#include "tools/timbre_picture.h"
#include "tools/timbre_render.h"

namespace {

constexpr int STATUS_ERROR = 2;

// The SoundFont the set-up installs, whose samples PCM partials play (the
// synthesizer's setup_soundfont(), without linking the whole synthesizer
// into a build tool).
constexpr const char* SETUP_SOUNDFONT = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// The values stay as text until render() parses them, so a default such as "1s" passes through the
// same checks as a typed value, and an error can quote exactly what was given.
struct Arguments {
  std::string bank_file;
  std::string name;
  std::string note = "C4";
  std::string velocity = "100";
  std::string hold = "1s";
  std::string out;
  std::string picture;
};

std::string position(const tools::SourcePos& pos) {
  return pos.file_name() + ":" + std::to_string(pos.line) + ":" + std::to_string(pos.column);
}

// Always two decimals: a hold of 250ms, parsed to 0.25, comes out as "0.25 S".
std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f S", seconds);
  return text;
}

// All options are checked before the bank is compiled, so a bad one stops the run before any file
// is written. The WAV is written before the picture, so it remains if drawing or writing the
// picture fails.
int render(const Arguments& arguments) {
  tools::BenchNote note;
  const auto key = tools::parse_key(arguments.note);
  if (!key) {
    throw std::runtime_error("--note: '" + arguments.note +
                             "' is no note: write A-G, an optional # or b and the octave -1..9 (C4 = 60), or a "
                             "number 0-127");
  }
  note.key = *key;
  const auto velocity = tools::parse_integer(arguments.velocity);
  // The test for no value comes first because the comparisons dereference it, and the range test
  // comes before the cast to int, which therefore cannot change the number. 1 and 127 pass, 0 and
  // 128 are refused.
  if (!velocity || *velocity < 1 || *velocity > 127) {
    throw std::runtime_error("--velocity: '" + arguments.velocity + "' is no velocity 1-127");
  }
  note.velocity = static_cast<int>(*velocity);
  const auto hold = tools::parse_hold(arguments.hold);
  if (!hold) throw std::runtime_error("--hold: '" + arguments.hold + "' is no time: write 1s, 0.5s or 250ms, up to 60s");
  note.hold_seconds = *hold;

  // `banks` must outlive everything below: find_timbre() returns references into it, so `bank` and
  // `timbre` would dangle if the compiled banks were a temporary passed straight to the call.
  const auto banks = tools::compile_banks(tools::read_sources({arguments.bank_file}));
  const auto [bank, timbre] = tools::find_timbre(banks, arguments.name);
  // The name is taken from the start of the record and not from the argument, which may be of the
  // form `memory N`. The record must hold at least TIMBRE_NAME_LENGTH bytes.
  const std::string name = tools::printable_name(std::string(timbre.record.begin(), timbre.record.begin() + synth::TIMBRE_NAME_LENGTH));

  // Stays null when no sounding partial needs PCM or when loading fails; render_timbre() is then
  // given a null source.
  std::unique_ptr<synth::PcmBank> pcm;
  if (tools::uses_pcm(timbre.record)) {
    // A failed load is caught here and not left to main(), so it costs only a warning: the timbre
    // is still rendered and the exit status is still 0.
    try {
      pcm = std::make_unique<synth::PcmBank>(synth::PcmBank::load(SETUP_SOUNDFONT));
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s: timbre \"%s\" plays PCM waves, which are silent here: %s\n",
                   position(timbre.pos).c_str(), name.c_str(), error.what());
    }
  }
  const tools::BenchSound sound = tools::render_timbre(bank.system, timbre.record, note, pcm.get());
  tools::write_wav(arguments.out, sound);
  if (!arguments.picture.empty()) {
    // For key 60 held one second the caption ends "C4 (60)  VEL 100  HOLD 1.00 S"; the bank's
    // directories are dropped, leaving file name and line.
    std::string caption = name + "  " + std::filesystem::path(timbre.pos.file_name()).filename().string() +
                          ":" + std::to_string(timbre.pos.line) + "  " + tools::note_name(note.key) + " (" +
                          std::to_string(note.key) + ")  VEL " + std::to_string(note.velocity) + "  HOLD " +
                          seconds_text(note.hold_seconds);
    // Marks a sound that was still ringing when the release cap ended it, so the cut edge is not
    // taken for the timbre's own decay.
    if (!sound.died_away) caption += "  CUT";
    tools::write_png(arguments.picture, tools::draw_picture(sound, note.key, caption));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments arguments;
  CLI::App app("Sounds one timbre of a bank text through the partial engine (32 kHz) and writes it as a WAV file, "
               "with a picture of its envelope and spectrogram if asked.",
               "timbre_render");
  app.add_option("BANKFILE", arguments.bank_file, "The bank text (.bank)")->required();
  app.add_option("NAME", arguments.name, "The timbre's name, or \"memory N\" for the bank's timbre N")->required();
  app.add_option("--note", arguments.note, "The key: a note name (C4 = 60) or a number 0-127 (C4)");
  app.add_option("--velocity", arguments.velocity, "How hard the key is struck, 1-127 (100)");
  app.add_option("--hold", arguments.hold, "How long the key is held: 1s, 0.5s, 250ms (1s)");
  app.add_option("--out", arguments.out, "The WAV file to write")->required()->type_name("FILE.wav");
  app.add_option("--picture", arguments.picture, "Also draw the envelope and spectrogram as a PNG")
      ->type_name("FILE.png");
  // These names only change the help text; the ranges are enforced in render(). Each option must
  // already be added above, since get_option() throws for an unknown name and this loop stands
  // outside both try blocks.
  for (const auto& [option, type] : {std::pair{"--note", "NOTE"}, std::pair{"--velocity", "1-127"}, std::pair{"--hold", "TIME"}}) {
    app.get_option(option)->type_name(type);
  }
  // CallForHelp derives from ParseError, so its handler must come first; otherwise --help would be
  // reported as an error with status 2.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::ParseError& error) {
    std::string message = error.what();
    // Keeps only the first line of a parser message that spans several.
    if (const auto newline = message.find('\n'); newline != std::string::npos) message.resize(newline);
    std::fprintf(stderr, "timbre_render: %s\n", message.c_str());
    return STATUS_ERROR;
  }
  try {
    return render(arguments);
  } catch (const tools::SourceError& error) {
    std::fprintf(stderr, "%s\n", error.what());  // file:line:column: message
    return STATUS_ERROR;
  } catch (const std::exception& error) {
    // Option errors thrown by render() arrive here, for example "timbre_render: --velocity: '0' is
    // no velocity 1-127".
    std::fprintf(stderr, "timbre_render: %s\n", error.what());
    return STATUS_ERROR;
  }
}
