/*
 * Turns the program's arguments into an Options value, or into the exit status with which the run
 * should end at once. The CLI11 parser fills the options and runs the small check functions on
 * single values, each answering with an empty string or the message to show. Rules that span
 * several options come before or after the parser: values left empty are caught first, and
 * clashing files or options without effect once the fields are filled. Help text goes through a
 * formatter and a footer built on the same two-column row. Errors go to standard error as one line
 * after the program's name, help and version to standard output.
 */
#include "host/command_line.h"

#include <sys/stat.h>

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <vector>

#include "synth/synthesizer.h"

namespace host {

const char* const VERSION = SAMPLER_VERSION;

namespace {
// Searching backwards from position 0 lets rfind match at the very start alone, so a value without
// the prefix is not scanned to its end.
bool has_prefix(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// An empty string means the value is accepted, as CLI11 expects of a check; anything else becomes
// the error text. Just the form is judged here: no port is looked up and no file opened.
std::string check_destination(const std::string& value) {
  if (value == "synth" || value == "none") return {};
  for (const char* kind : {"log:", "raw:", "port:"}) {
    if (has_prefix(value, kind)) {
      // Something must follow the colon: "log:" is as long as its prefix and is refused, "log:a"
      // is one longer and passes.
      return value.size() > std::string(kind).size() ? std::string() : "--midi=" + value + ": the destination needs a name";
    }
  }
  return "--midi=" + value + ": not a destination (synth, none, port:NAME, raw:PATH or log:PATH)";
}

std::string check_audio(const std::string& value) {
  for (const char* kind : {"auto", "jack", "pulse", "alsa", "none"}) {
    if (value == kind) return {};
  }
  if (!has_prefix(value, "file:")) {
    return "--audio=" + value + ": not an audio output (auto, jack, pulse, alsa, none or file:PATH)";
  }
  // Five characters are "file:", so "file:take.wav" leaves "take.wav" and the extension ".wav". A
  // bare "file:.wav" is refused, because std::filesystem takes a leading dot as part of the name
  // and finds no extension.
  const std::string extension = std::filesystem::path(value.substr(5)).extension().string();
  for (const char* known : AUDIO_FILE_EXTENSIONS) {
    // The known extensions are kept without their dot, while extension() returns it, so it is put
    // back for the comparison.
    if (extension == std::string(".") + known) return {};
  }
  return "--audio=" + value + ": the file's name must end in .wav, .flac or .ogg";
}

std::string check_parts(const std::string& value) {
  // The list is parsed here merely to judge it and the result dropped; the --mute callback parses
  // the same text again to get the parts.
  return parse_parts(value) ? std::string() : "--mute=" + value + ": not a list of parts (1 to 9, separated by commas)";
}

// Catches an empty value given as an argument of its own, as in --keys "". The form "--keys=" is
// caught by empty_value before the parser runs.
std::string check_not_empty(const std::string& value) { return value.empty() ? "the value is empty" : std::string(); }

// An argument "--name=" with nothing after the '=': the parser would take
// the next argument as its value.
std::optional<std::string> empty_value(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::size_t length = std::strlen(argv[i]);
    // The first '=' must also be the last character, so "--record=" is caught while "--record=a="
    // passes, having "a=" as its value. A length above 3 asks for at least one character between
    // the dashes and the '='.
    if (length > 3 && std::strncmp(argv[i], "--", 2) == 0 && argv[i][length - 1] == '=' &&
        std::strchr(argv[i], '=') == argv[i] + length - 1) {
      return std::string(argv[i]) + ": the value is empty";
    }
  }
  return std::nullopt;
}

// Whether two paths name the same regular file, or the same place where
// none is yet. Devices (/dev/null) may be named twice.
bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  const bool a_exists = stat(a.c_str(), &sa) == 0;
  const bool b_exists = stat(b.c_str(), &sb) == 0;
  // Device and inode are compared rather than names, so two hard links, or a symbolic link and its
  // target, count as one file. The type of one side is enough, since an equal inode is the same
  // object.
  if (a_exists && b_exists) return S_ISREG(sa.st_mode) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  // A path that exists and one that does not cannot be the same place.
  if (a_exists || b_exists) return false;
  std::error_code error_a, error_b;
  // Neither file exists, so there is no inode to compare. weakly_canonical resolves the part of
  // the path that does exist and tidies the rest, which makes "./a.mid" and "a.mid" equal.
  const auto ca = std::filesystem::weakly_canonical(std::filesystem::absolute(a, error_a), error_a);
  const auto cb = std::filesystem::weakly_canonical(std::filesystem::absolute(b, error_b), error_b);
  return !error_a && !error_b && ca == cb;
}

// The files the run reads and writes must be distinct: an output over the
// key script would destroy it, two outputs over one file each other.
std::optional<std::string> colliding_paths(const Options& options) {
  // The option's text is kept beside its path so that the message can quote what the user typed.
  std::vector<std::pair<std::string, std::string>> outputs;  // option as written, path
  if (options.screen) outputs.push_back({"--screen=" + *options.screen, *options.screen});
  if (options.record) outputs.push_back({"--record=" + *options.record, *options.record});
  if (has_prefix(options.audio, "file:")) outputs.push_back({"--audio=" + options.audio, options.audio.substr(5)});
  for (const char* kind : {"log:", "raw:"}) {
    // Both prefixes are four characters long, which is what substr(4) cuts off; a prefix of
    // another length added to this loop would break that.
    if (has_prefix(options.midi, kind)) outputs.push_back({"--midi=" + options.midi, options.midi.substr(4)});
  }
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    // A key script of "-" is standard input, not a file by that name, so no output can overwrite
    // it.
    if (options.keys && *options.keys != "-" && same_file(outputs[i].second, *options.keys)) {
      return outputs[i].first + " would overwrite the key script " + *options.keys;
    }
    // Starting at i + 1 compares each pair once and no output with itself.
    for (std::size_t j = i + 1; j < outputs.size(); ++j) {
      if (same_file(outputs[i].second, outputs[j].second)) {
        return outputs[i].first + " and " + outputs[j].first + " name the same file";
      }
    }
  }
  return std::nullopt;
}

// --help fits a terminal of 80 columns: a left column of names, keys or
// statuses, and the text beside it broken at blanks.
constexpr std::size_t HELP_COLUMNS = 80;
// These columns include the indent and at least two blanks before the text. The text is left 80 -
// 24 = 56 columns.
constexpr std::size_t HELP_NAME_COLUMNS = 24;
constexpr std::size_t HELP_INDENT = 2;

// `text` broken at blanks into lines of at most `width` characters (a word
// longer than that stands alone).
std::vector<std::string> broken_lines(const std::string& text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t blank = text.find(' ', at);
    const std::string word = text.substr(at, blank == std::string::npos ? std::string::npos : blank - at);
    at = blank == std::string::npos ? text.size() : blank + 1;
    // Two blanks in a row yield an empty word; skipping it makes a run of blanks count as one.
    if (word.empty()) continue;
    // The 1 is the blank that would join the word to the line. At width 10, "play a" and
    // "selection" would need 6 + 1 + 9 = 16, so "selection" starts a new line. An empty line takes
    // its word whatever the length, so no empty line is emitted.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// "  NAME    text...", the text broken under itself; a name too wide for its
// column stands on a line of its own.
std::string help_row(const std::string& name, const std::string& text) {
  const std::string indent(HELP_INDENT, ' ');
  std::string row = indent + name;
  std::size_t column = row.size();
  // A name of 20 characters ends at column 22 and still fits with two blanks after it; one of 21
  // gets its own line. Setting the column to 0 then makes the text below it start with the full 24
  // blanks.
  if (column + 2 > HELP_NAME_COLUMNS) {
    row += '\n';
    column = 0;
  }
  for (const std::string& line : broken_lines(text, HELP_COLUMNS - HELP_NAME_COLUMNS)) {
    row += std::string(HELP_NAME_COLUMNS - column, ' ') + line + '\n';
    column = 0;
  }
  return row;
}

// Replaces CLI11's layout for the description and the option rows, so that both share the widths
// used by the footer; the rest of the help keeps the library's own form.
class HelpFormatter final : public CLI::Formatter {
 public:
  std::string make_description(const CLI::App* app) const override {
    std::string text;
    for (const std::string& line : broken_lines(app->get_description(), HELP_COLUMNS)) text += line + '\n';
    return text;
  }
  // "--midi=DEST" and its description. Which options exclude or need
  // others is left out, as the parser names a wrong pair when it is given.
  std::string make_option(const CLI::Option* option, bool) const override {
    std::string name = option->get_name(false, true);
    // CLI11 joins an option's names with a bare comma: "-h,--help" becomes "-h, --help".
    if (const auto comma = name.find(','); comma != std::string::npos) name.insert(comma + 1, " ");
    const std::string type = option->get_type_name();
    // CLI11 appends the descriptions of the checks to the type name after a colon, such as the set
    // of allowed values; cutting there leaves just the placeholder, as in "--voices=VOICES". Flags
    // have no type name and get no '='.
    if (!type.empty()) name += "=" + type.substr(0, type.find(':'));
    return help_row(name, option->get_description());
  }
};

// What --help says after the options: the keys, the exit statuses, the
// SoundFont the built-in synthesizer would use, and two examples.
std::string help_footer(const ProgramInfo& program, const Options& options) {
  const HelpKey keys[] = {
      {program.title_keys, "on the main menu: open a title"},
      {"F1-F8", "on a title page: play a selection"},
      {"F9", "show the title's credit line"},
      {"F10", "stop the sound"},
      {"Escape", "go back; on the main menu, leave"},
      {"Alt+1 ... Alt+8", "mute or unmute part 1 to 8 in what is heard"},
      {"Alt+9", "mute or unmute the rhythm part"},
      {"Alt+0", "clear every mute"},
  };
  const HelpKey statuses[] = {
      {"0", "the farewell (also after --help, --version, --list-ports, an export)"},
      {"1", "no MIDI interface (--midi=none)"},
      {"2", "a bad option, value or key script, or no terminal"},
      {"3", "the key script was used up while the program waited for a key"},
      {"4", "an output could not be opened or written"},
      {"124", "a scripted run went past 24 hours on the virtual clock"},
      {"128+N", "ended by signal N (INT, TERM, HUP or QUIT)"},
  };
  const std::string name = program.name;
  std::string text = "Keys:\n";
  for (const auto& [key, meaning] : keys) text += help_row(key, meaning);
  for (const auto& [key, meaning] : program.nested_page_keys) text += help_row(key, meaning);
  text += "\nExit status:\n";
  for (const auto& [status, meaning] : statuses) text += help_row(status, meaning);
  // value_or evaluates its argument first, so the default SoundFont is looked up even when
  // --soundfont was given.
  const std::string soundfont = options.soundfont.value_or(synth::default_soundfont());
  text += "\nSoundFont: ";
  text += soundfont.empty() ? std::string("none found (--soundfont=PATH names one)") : soundfont;
  text += "\n";
  text += "\nExamples:\n";
  text += "  Play on an MT-32 behind a USB MIDI interface, and keep a recording:\n";
  text += "    " + name + " --midi=port:usb --record=session.mid\n";
  text += "  Write every selection as a MIDI file and an Ogg file under music/:\n";
  // No newline ends the text, since CLI11 adds its own after a footer.
  text += "    " + name + " --export=music --export-audio=ogg";
  return text;
}
}  // namespace

// Part N is bit N - 1: "2,9" sets bits 1 and 8. A part named twice sets the same bit again.
std::optional<std::bitset<9>> parse_parts(const std::string& text) {
  std::bitset<9> parts;
  std::size_t at = 0;
  while (true) {
    const std::size_t comma = text.find(',', at);
    const std::string item = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    // An item must be a single digit, which refuses "10", blanks, the empty text, and the empty
    // item left by "1," or "1,,2".
    if (item.size() != 1 || item[0] < '1' || item[0] > '9') return std::nullopt;
    parts.set(static_cast<std::size_t>(item[0] - '1'));
    if (comma == std::string::npos) return parts;
    at = comma + 1;
  }
}

// The options are bound by reference, so a field whose option is not given keeps the value the
// caller put there. When a status is returned, some fields may already have been changed.
std::optional<int> parse_command_line(int argc, char** argv, const ProgramInfo& program, Options& options) {
  CLI::App app(std::string(program.summary), program.name);
  app.formatter(std::make_shared<HelpFormatter>());
  app.set_version_flag("--version", std::string(program.name) + " " + VERSION);
  auto* midi = app.add_option("--midi", options.midi,
                 "Where the MPU-401 sends its MIDI bytes: synth (the built-in synthesizer, the default), "
                 "none (no interface), port:NAME, raw:PATH, log:PATH")
      ->check(check_not_empty)
      ->check(check_destination)
      ->type_name("DEST");
  auto* keys = app.add_option("--keys", options.keys, "Take keystrokes from SCRIPT (a file, or - for standard input)")
                   ->check(check_not_empty)
                   ->type_name("SCRIPT");
  auto* realtime = app.add_flag("--realtime", options.realtime, "With --keys: keep the real clock");
  auto* screen = app.add_option("--screen", options.screen, "When the run ends, write the final text screen to FILE")
                     ->check(check_not_empty)
                     ->type_name("FILE");
  auto* record = app.add_option("--record", options.record,
                                "Also record the MIDI output as a Standard MIDI File (format 0), timed by the "
                                "virtual PC's clock")
                     ->check(check_not_empty)
                     ->type_name("FILE");
  app.add_option("--audio", options.audio,
                 "Where the built-in synthesizer's sound goes: auto (JACK, then PulseAudio, then ALSA), jack, pulse, "
                 "alsa, none, or file:PATH (.wav, .flac or .ogg)")
      ->check(check_not_empty)
      ->check(check_audio)
      ->type_name("OUT");
  app.add_option("--soundfont", options.soundfont, "The General MIDI SoundFont the built-in synthesizer uses")
      ->check(check_not_empty)
      ->type_name("PATH");
  app.add_option("--voices", options.voices,
                 "How the built-in synthesizer sounds the module's memory timbres: partials (from their own "
                 "partials, as the module does) or gm (the nearest General MIDI sound)")
      ->check(CLI::IsMember({"partials", "gm"}))
      ->type_name("VOICES");
  app.add_option_function<std::string>(
         "--mute", [&options](const std::string& parts) { options.muted = *parse_parts(parts); },
         "Start with these parts muted in what is heard: 1 to 8, 9 the rhythm part, separated by commas")
      ->check(check_not_empty)
      ->check(check_parts)
      ->type_name("PARTS");
  auto* export_audio = app.add_option("--export-audio", options.export_audio,
                                      "With --export: also write each selection's audio through the built-in "
                                      "synthesizer, as wav, flac or ogg")
                           ->check(CLI::IsMember({"wav", "flac", "ogg"}))
                           ->type_name("FORMAT");
  app.add_option("--export", options.export_dir,
                 "Instead of running interactively, play every selection on the virtual clock and write each as a "
                 "Standard MIDI File under DIR/<program>/<title>/, with DIR/<program>/index.txt")
      ->check(check_not_empty)
      ->excludes(midi)
      ->excludes(keys)
      ->excludes(realtime)
      ->excludes(screen)
      ->excludes(record)
      ->type_name("DIR");
  // Looked up by name, so this must stay after --export has been added; CLI11 throws for a name it
  // does not know.
  export_audio->needs("--export");
  app.add_flag("--gm", options.gm,
               "With --record or --export: write the General MIDI the built-in synthesizer plays (programs, banks "
               "and drum keys mapped, no SysEx) instead of the module's bytes");
  app.add_flag("--list-ports", options.list_ports, "List the host's MIDI output ports, one a line with its index, and exit");
  app.add_option_function<std::string>(
         "--midi-api",
         [&options](const std::string& name) {
           // The check ignores case but leaves the text as typed, hence the lowering. Whatever is
           // not alsa can be taken as jack because the check lets no third name through.
           options.midi_api = CLI::detail::to_lower(name) == "alsa" ? MidiApi::alsa : MidiApi::jack;
         },
         "With port: and --list-ports: the MIDI system, alsa or jack")
      ->check(CLI::IsMember({"alsa", "jack"}, CLI::ignore_case))
      ->type_name("API");
  app.allow_extras(false);
  // Must come before app.parse, which would otherwise swallow the following argument as the
  // missing value.
  if (const auto problem = empty_value(argc, argv)) {
    std::fprintf(stderr, "%s: %s\n", program.name, problem->c_str());
    return STATUS_USAGE;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // Built just when help is asked for, so an ordinary run does not look up the SoundFont for it.
    // The help and version exceptions derive from ParseError, so their handlers have to stand
    // before the general one.
    app.footer(help_footer(program, options));
    std::cout << app.help();
    return 0;
  } catch (const CLI::CallForVersion&) {
    std::cout << program.name << " " << VERSION << "\n";
    return 0;
  } catch (const CLI::ParseError& e) {
    std::string message = e.what();
    // Keeps the promise of a single line on standard error when the parser's message has several.
    if (const auto newline = message.find('\n'); newline != std::string::npos) message.resize(newline);
    std::fprintf(stderr, "%s: %s\n", program.name, message.c_str());
    return STATUS_USAGE;
  }
  if (const auto problem = colliding_paths(options)) {
    std::fprintf(stderr, "%s: %s\n", program.name, problem->c_str());
    return STATUS_USAGE;
  }
  // CLI11's needs() would demand every option named, while --gm is content with either of these
  // two, so the rule is tested by hand.
  if (options.gm && !options.record && !options.export_dir) {
    std::fprintf(stderr, "%s: --gm is for --record or --export, and neither was given\n", program.name);
    return STATUS_USAGE;
  }
  // The synthesizer's options would silently do nothing with another
  // destination: a file asked for would never be written.
  for (const char* name : {"--audio", "--soundfont", "--voices"}) {
    // count() tells an option the user gave from a default, so a run with --midi=log:x is refused
    // for --voices=gm but not for the untouched default. An export is let through, as it cannot be
    // combined with --midi.
    if (app.count(name) > 0 && options.midi != "synth" && !options.export_dir) {
      std::fprintf(stderr, "%s: %s is for the built-in synthesizer, and the MIDI goes to %s\n", program.name, name,
                   options.midi.c_str());
      return STATUS_USAGE;
    }
  }
  return std::nullopt;
}

}  // namespace host
