/*
 * Compiles the text of sound banks into the messages that load an MT-32 with a display text,
 * system settings, patches and timbres, and compares finished banks with the figures laid down for
 * their titles. `compile_banks` splits each source into tokens and has a `BankParser` read one
 * bank after another from the shared cursor. The parser gathers the parts first, links patches to
 * timbres by name at the closing brace and then writes the bodies in a fixed order.
 * `check_bank_figures` works on the finished banks. Errors leave as a `SourceError` that carries a
 * place in the source.
 */
#include "tools/bank_compiler.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <optional>

#include "formats/display_text.h"
#include "tools/bank_figures.h"

namespace tools {

namespace {

// Ends each body, and is written once more after the last body to end the bank.
constexpr std::uint8_t TERMINATOR = SYSEX_END_OF_BODY;
constexpr std::size_t NAME_LENGTH = 10;
constexpr std::size_t DISPLAY_LENGTH = MT32_DISPLAY_LENGTH;
// Ten bytes of name and the four `COMMON_PARAMETERS`. With four partials of 58 bytes a whole
// record has 14 + 232 = 246 bytes.
constexpr std::size_t COMMON_SIZE = 14;
constexpr std::size_t PARTIAL_SIZE = 58;
constexpr std::size_t TIMBRE_SIZE = COMMON_SIZE + 4 * PARTIAL_SIZE;
constexpr std::size_t PATCH_SIZE = 8;
constexpr std::size_t PATCHES_PER_BODY = 32;
constexpr std::size_t MAX_PATCHES = 128;
constexpr std::size_t MAX_TIMBRES = 64;
// The partials end at bytes 72, 130, 188 and 246 of a record. So 71 stops one byte short of
// partial 1, 83 holds partial 1 whole, 131 and 143 hold two partials, 191 three and 246 all four.
constexpr std::array<std::size_t, 6> BODY_LENGTHS{71, 83, 131, 143, 191, 246};

// One byte of a timbre record. Its place in its table is its offset in the record, so entries must
// not be reordered. Values run from 0 to `max`, and `neutral` stands where the source gives none.
struct Parameter {
  const char* name;
  std::uint8_t max;
  std::uint8_t neutral;  // a bright, steady sawtooth at the played pitch
};

// The 58 bytes of a partial in record order.
constexpr std::array<Parameter, PARTIAL_SIZE> PARTIAL_PARAMETERS{{
    {"pitch_coarse", 96, 36},      {"pitch_fine", 100, 50},       {"pitch_keyfollow", 16, 11},
    {"bender", 1, 1},              {"waveform", 1, 1},            {"pcm_wave", 127, 0},
    {"pulse_width", 100, 0},       {"pw_velocity", 14, 7},        {"penv_depth", 10, 0},
    {"penv_velocity", 3, 0},       {"penv_time_keyfollow", 4, 0}, {"penv_time1", 100, 0},
    {"penv_time2", 100, 0},        {"penv_time3", 100, 0},        {"penv_time4", 100, 0},
    {"penv_level0", 100, 50},      {"penv_level1", 100, 50},      {"penv_level2", 100, 50},
    {"penv_sustain", 100, 50},     {"penv_end", 100, 50},         {"lfo_rate", 100, 60},
    {"lfo_depth", 100, 0},         {"lfo_mod", 100, 30},          {"tvf_cutoff", 100, 70},
    {"tvf_resonance", 30, 0},      {"tvf_keyfollow", 14, 11},     {"tvf_bias_point", 127, 64},
    {"tvf_bias_level", 14, 7},     {"tvf_depth", 100, 0},         {"tvf_velocity", 100, 0},
    {"tvf_depth_keyfollow", 4, 0}, {"tvf_time_keyfollow", 4, 0},  {"tvf_time1", 100, 0},
    {"tvf_time2", 100, 0},         {"tvf_time3", 100, 0},         {"tvf_time4", 100, 0},
    {"tvf_time5", 100, 0},         {"tvf_level1", 100, 100},      {"tvf_level2", 100, 100},
    {"tvf_level3", 100, 100},      {"tvf_sustain", 100, 100},     {"tva_level", 100, 90},
    {"tva_velocity", 100, 60},     {"tva_bias_point1", 127, 0},   {"tva_bias_level1", 12, 12},
    {"tva_bias_point2", 127, 0},   {"tva_bias_level2", 12, 12},   {"tva_time_keyfollow", 4, 0},
    {"tva_time_velocity", 4, 0},   {"tva_time1", 100, 0},         {"tva_time2", 100, 0},
    {"tva_time3", 100, 0},         {"tva_time4", 100, 0},         {"tva_time5", 100, 25},
    {"tva_level1", 100, 100},      {"tva_level2", 100, 100},      {"tva_level3", 100, 100},
    {"tva_sustain", 100, 100},
}};

// Common bytes after the name.
constexpr std::array<Parameter, 4> COMMON_PARAMETERS{{
    {"structure_12", 12, 0}, {"structure_34", 12, 0}, {"mute", 15, 1}, {"envelope_mode", 1, 0}}};

// A setting that takes `count` bytes from `offset` on in the system body; `max` holds for each of
// its values, not for their sum.
struct SystemField {
  const char* name;
  std::size_t offset;
  std::size_t count;
  long max;
};

// The fields follow one another without a gap: the nine reserves take bytes 4 to 12, the nine
// channels 13 to 21 and the volume 22, which makes `SYSTEM_SIZE` 23. `parse_system` counts on
// master_tune being entry 0 and master_volume entry 6, and tells reverb_mode and partial_reserve
// by their offsets 1 and 4.
constexpr std::array<SystemField, 7> SYSTEM_FIELDS{{{"master_tune", 0, 1, 127},
                                                   {"reverb_mode", 1, 1, 3},
                                                   {"reverb_time", 2, 1, 7},
                                                   {"reverb_level", 3, 1, 7},
                                                   {"partial_reserve", 4, 9, 32},
                                                   {"midi_channels", 13, 9, 16},
                                                   {"master_volume", 22, 1, 100}}};

constexpr std::size_t SYSTEM_SIZE = 23;
constexpr std::uint8_t DEFAULT_MASTER_VOLUME = 100;

// MT-32 addresses (7-bit bytes, most significant first).
constexpr std::array<std::uint8_t, 3> DISPLAY_ADDRESS{MT32_DISPLAY_ADDRESS[0], MT32_DISPLAY_ADDRESS[1], MT32_DISPLAY_ADDRESS[2]};
constexpr std::array<std::uint8_t, 3> SYSTEM_ADDRESS{0x10, 0x00, 0x00};
// The first address byte of the patches; `address_of` adds the offset within the area to it.
constexpr std::uint8_t PATCH_AREA = 0x05;
constexpr std::uint8_t TIMBRE_AREA = 0x08;

// What must be remembered of a patch until the bank's timbres are known. Entry i belongs to
// `bank.patches[i]`. The name is set for a patch written as `timbre "Name"` and empty for one
// given by number.
struct PatchSource {
  std::optional<std::string> timbre_name;
  SourcePos pos;
};

// Writes address, data and terminator. No length is stored, so the terminator is what marks the
// end of the data.
void append_body(std::vector<std::uint8_t>& out, std::array<std::uint8_t, 3> address,
                 const std::vector<std::uint8_t>& data) {
  out.insert(out.end(), address.begin(), address.end());
  out.insert(out.end(), data.begin(), data.end());
  out.push_back(TERMINATOR);
}

// A linear offset in the module's 7-bit address space.
std::array<std::uint8_t, 3> address_of(std::uint8_t area, std::size_t offset) {
  // Splits the offset into groups of seven bits, with what is above 14 bits carried into the area
  // byte. Timbre 1 has offset 256, which gives 08 02 00. The last timbre, 63, has offset 16128 and
  // gives 08 7E 00, still within the first 16384 bytes, so the limit of 64 timbres keeps the area
  // byte unchanged.
  return {static_cast<std::uint8_t>(area + (offset >> 14)), static_cast<std::uint8_t>((offset >> 7) & 0x7F),
          static_cast<std::uint8_t>(offset & 0x7F)};
}

// Returns the name filled with spaces to ten characters, as the record stores it. Names of timbres
// and names in patches both pass through here, so "Sonar" matches whether or not the source wrote
// the trailing spaces.
std::string pad_name(const Token& token) {
  if (token.text.size() > NAME_LENGTH) {
    throw SourceError(token.pos, "timbre name \"" + token.text + "\" is longer than 10 characters");
  }
  for (const char c : token.text) {
    // The cast matters where `char` is signed: a byte of 0x80 or more would be negative there and
    // slip past the comparison. Control bytes from 0x01 are allowed in names, which is why
    // `printable_name` has to escape them.
    if (static_cast<unsigned char>(c) > 0x7E || c == 0) {
      throw SourceError(token.pos, "timbre names hold bytes 0x01..0x7E only");
    }
  }
  return token.text + std::string(NAME_LENGTH - token.text.size(), ' ');
}

// Reads one bank. The cursor must stand on the word `bank` and is left just behind the closing
// brace, ready for the next bank of the same source.
class BankParser {
 public:
  explicit BankParser(TokenCursor& cursor) : cursor_(cursor) {}

  CompiledBank parse() {
    CompiledBank bank;
    // Takes the word `bank` without looking at it, since `compile_banks` has already checked it.
    bank.pos = cursor_.next().pos;
    const Token& title = cursor_.expect_word("the title");
    if (!is_identifier(title.text)) throw SourceError(title.pos, "'" + title.text + "' is not a valid title name");
    bank.title = title.text;
    cursor_.expect(Token::Kind::OpenBrace, "'{' to open the bank");
    // These two positions also serve as flags: empty means the section has not come yet.
    std::optional<SourcePos> display_pos;
    std::optional<SourcePos> system_pos;
    std::vector<PatchSource> sources;
    std::vector<std::vector<std::uint8_t>> timbres;
    while (cursor_.peek().kind != Token::Kind::CloseBrace) {
      const Token& keyword = cursor_.expect_word("`display`, `system`, `patch`, `timbre` or '}'");
      if (keyword.text == "display") {
        if (display_pos) throw SourceError(keyword.pos, "the display text is already given");
        display_pos = keyword.pos;
        bank.display = parse_display();
      } else if (keyword.text == "system") {
        if (system_pos) throw SourceError(keyword.pos, "the system settings are already given");
        system_pos = keyword.pos;
        bank.system = parse_system();
      } else if (keyword.text == "patch") {
        if (!timbres.empty()) throw SourceError(keyword.pos, "write the patches before the timbres");
        bank.patches.push_back(parse_patch(sources));
      } else if (keyword.text == "timbre") {
        // `parse_timbre` also adds to `bank.timbre_names` and `bank.timbres`, so index k means the
        // same timbre in those lists and in `timbres`, which holds the records cut to the length
        // they write.
        timbres.push_back(parse_timbre(bank));
      } else {
        throw SourceError(keyword.pos, "unknown word '" + keyword.text + "' in a bank");
      }
    }
    const SourcePos close = cursor_.next().pos;
    // What a bank must have can be judged only at its end, so these errors point at the closing
    // brace. A bank without timbres is accepted, as its patches may use sounds given by number.
    if (!display_pos) throw SourceError(close, "bank " + bank.title + " has no `display` text");
    if (!system_pos) throw SourceError(close, "bank " + bank.title + " has no `system` settings");
    if (bank.patches.empty()) throw SourceError(close, "bank " + bank.title + " has no patches");
    if (bank.patches.size() > MAX_PATCHES) throw SourceError(close, "a bank holds at most 128 patches");
    if (timbres.size() > MAX_TIMBRES) throw SourceError(close, "a bank holds at most 64 timbres");
    // Has to run before the patch bodies are written, because it fills in the timbre numbers of
    // patches that were given by name.
    resolve_patch_timbres(bank, sources);

    append_body(bank.bytes, DISPLAY_ADDRESS, std::vector<std::uint8_t>(bank.display.begin(), bank.display.end()));
    append_body(bank.bytes, SYSTEM_ADDRESS, bank.system);
    // A body holds up to 32 patches of 8 bytes. With 40 patches the first body has 256 bytes at 05
    // 00 00 and the second has 64 bytes at 05 02 00.
    for (std::size_t first = 0; first < bank.patches.size(); first += PATCHES_PER_BODY) {
      std::vector<std::uint8_t> data;
      for (std::size_t i = first; i < std::min(bank.patches.size(), first + PATCHES_PER_BODY); ++i) {
        data.insert(data.end(), bank.patches[i].begin(), bank.patches[i].end());
      }
      append_body(bank.bytes, address_of(PATCH_AREA, first * PATCH_SIZE), data);
    }
    for (std::size_t k = 0; k < timbres.size(); ++k) {
      // Timbre slots are 256 bytes apart although a record holds 246.
      append_body(bank.bytes, address_of(TIMBRE_AREA, k * 256), timbres[k]);
    }
    bank.bytes.push_back(TERMINATOR);
    // Display and system make 2, and the division rounds the patch bodies up: 40 patches and 5
    // timbres give 2 + 71 / 32 + 5 = 9. The closing terminator is not counted as a body.
    bank.bodies = 2 + (bank.patches.size() + PATCHES_PER_BODY - 1) / PATCHES_PER_BODY + timbres.size();
    return bank;
  }

 private:
  // Returns a text of exactly `DISPLAY_LENGTH` characters or throws, so the display body has a
  // fixed size.
  std::string parse_display() {
    const bool centred = cursor_.accept_word("centred");
    const Token& text = cursor_.expect_string("the display text");
    for (const char c : text.text) {
      // Where `char` is signed, bytes from 0x80 on are negative and fail the first test; where it
      // is unsigned they fail the second.
      if (c < 0x20 || c > 0x7E) throw SourceError(text.pos, "the display shows printable ASCII only");
    }
    if (centred) {
      if (text.text.size() > DISPLAY_LENGTH) throw SourceError(text.pos, "the display holds 20 characters");
      // When the spare room is odd the extra space goes to the right: a text of 5 characters gets
      // 7 spaces before it and 8 after it.
      const std::size_t left = (DISPLAY_LENGTH - text.text.size()) / 2;
      return std::string(left, ' ') + text.text + std::string(DISPLAY_LENGTH - left - text.text.size(), ' ');
    }
    if (text.text.size() != DISPLAY_LENGTH) {
      throw SourceError(text.pos, "the display text must be exactly 20 characters (it has " +
                                      std::to_string(text.text.size()) + "); or write `display centred \"...\"`");
    }
    return text.text;
  }

  // Returns the 23 bytes of the system body in the order of `SYSTEM_FIELDS`. The settings may come
  // in any order in the source, and if one is written twice the later values stand.
  std::vector<std::uint8_t> parse_system() {
    std::vector<std::uint8_t> system(SYSTEM_SIZE, 0);
    system[0] = MT32_MASTER_TUNE_CENTRE;
    system[22] = DEFAULT_MASTER_VOLUME;
    std::array<bool, SYSTEM_FIELDS.size()> given{};
    // Master tune and master volume have defaults and may be left out. The other five settings
    // must be written, or the loop at the end reports the first one lacking at the opening brace.
    given[0] = given[6] = true;
    const SourcePos open = cursor_.peek().pos;
    cursor_.expect(Token::Kind::OpenBrace, "'{' to open the system settings");
    while (cursor_.peek().kind != Token::Kind::CloseBrace) {
      const Token& name = cursor_.expect_word("a system setting");
      const auto field = std::find_if(SYSTEM_FIELDS.begin(), SYSTEM_FIELDS.end(),
                                      [&](const SystemField& f) { return name.text == f.name; });
      if (field == SYSTEM_FIELDS.end()) throw SourceError(name.pos, "unknown system setting '" + name.text + "'");
      given[static_cast<std::size_t>(field - SYSTEM_FIELDS.begin())] = true;
      long total = 0;
      for (std::size_t i = 0; i < field->count; ++i) {
        const Token& value = cursor_.next();
        long number = 0;
        // Reverb mode takes a name or a number, so `hall` and `1` give the same byte. A word that
        // reads as an integer skips the table and gets the usual range check.
        if (field->offset == 1 && value.kind == Token::Kind::Word && !parse_integer(value.text)) {
          static const std::map<std::string, long> MODES{{"room", 0}, {"hall", 1}, {"plate", 2}, {"tap_delay", 3}};
          const auto mode = MODES.find(value.text);
          if (mode == MODES.end()) throw SourceError(value.pos, "reverb_mode is room, hall, plate or tap_delay");
          number = mode->second;
        } else {
          number = expect_integer(value, 0, field->max, name.text);
        }
        total += number;
        system[field->offset + i] = static_cast<std::uint8_t>(number);
      }
      // Nine reserves may each pass the limit of 32 and still ask for too much together: nine
      // times 4 is 36 and is refused. A sum below 32 is accepted.
      if (field->offset == 4 && total > 32) {
        throw SourceError(name.pos, "the partial reserve adds up to " + std::to_string(total) + "; the module has 32 partials");
      }
    }
    cursor_.next();
    for (std::size_t i = 0; i < given.size(); ++i) {
      if (!given[i]) throw SourceError(open, "the system settings lack " + std::string(SYSTEM_FIELDS[i].name));
    }
    return system;
  }

  // Returns the 8 bytes of a patch and adds its entry to `sources`. For a patch given by timbre
  // name the group stays 2 (memory) and the number stays 0 until `resolve_patch_timbres` sets it;
  // the timbres come later in the bank, so the name cannot be looked up here.
  std::vector<std::uint8_t> parse_patch(std::vector<PatchSource>& sources) {
    // group, number, key shift 24, fine tune 50, bender range 12, assign 0, reverb on, 0
    std::vector<std::uint8_t> patch{2, 0, 24, 50, 12, 0, 1, 0};
    PatchSource source{std::nullopt, cursor_.peek().pos};
    const Token& kind = cursor_.expect_word("`timbre`, `memory`, `preset_a`, `preset_b` or `rhythm`");
    static const std::map<std::string, std::uint8_t> GROUPS{{"preset_a", 0}, {"preset_b", 1}, {"memory", 2}, {"rhythm", 3}};
    if (kind.text == "timbre") {
      source.timbre_name = pad_name(cursor_.expect_string("the timbre name"));
    } else if (const auto group = GROUPS.find(kind.text); group != GROUPS.end()) {
      patch[0] = group->second;
      patch[1] = static_cast<std::uint8_t>(expect_integer(cursor_.next(), 0, 63, "timbre number"));
    } else {
      throw SourceError(kind.pos, "a patch names `timbre \"Name\"`, `memory N`, `preset_a N`, `preset_b N` or `rhythm N`");
    }
    // Maps an option to its byte in the patch and its largest value.
    static const std::map<std::string, std::pair<std::size_t, long>> OPTIONS{
        {"key_shift", {2, 48}}, {"fine_tune", {3, 100}}, {"bender_range", {4, 24}}, {"assign_mode", {5, 3}}, {"reverb", {6, 1}}};
    while (cursor_.peek().kind == Token::Kind::Word) {
      const auto option = OPTIONS.find(cursor_.peek().text);
      // A patch has no closing sign: the first word that is no option ends it and is left for
      // `parse`. A misspelt option is therefore reported there, as an unknown word in a bank.
      if (option == OPTIONS.end()) break;
      const Token& name = cursor_.next();
      const Token& value = cursor_.next();
      if (name.text == "reverb" && (value.text == "on" || value.text == "off")) {
        patch[6] = value.text == "on" ? 1 : 0;
      } else {
        patch[option->second.first] = static_cast<std::uint8_t>(expect_integer(value, 0, option->second.second, name.text));
      }
    }
    // Added for patches given by number as well, so that `sources` and `bank.patches` keep the
    // same indexes.
    sources.push_back(source);
    return patch;
  }

  // Builds the whole 246-byte record from neutral values, lets the source change them, checks it
  // and returns the part the body writes. The whole record goes into `bank.timbres`.
  std::vector<std::uint8_t> parse_timbre(CompiledBank& bank) {
    const Token& name = cursor_.expect_string("the timbre name");
    std::vector<std::uint8_t> record(TIMBRE_SIZE, 0);
    const std::string padded = pad_name(name);
    std::copy(padded.begin(), padded.end(), record.begin());
    bank.timbre_names.push_back(padded);
    // The neutral mute value is 1, so unless the source says otherwise partial 1 alone sounds.
    for (std::size_t i = 0; i < COMMON_PARAMETERS.size(); ++i) record[NAME_LENGTH + i] = COMMON_PARAMETERS[i].neutral;
    for (std::size_t p = 0; p < 4; ++p) {
      for (std::size_t i = 0; i < PARTIAL_SIZE; ++i) record[COMMON_SIZE + p * PARTIAL_SIZE + i] = PARTIAL_PARAMETERS[i].neutral;
    }
    if (!cursor_.accept_word("writes")) throw SourceError(cursor_.peek().pos, "expected `writes N` (the bytes the body writes)");
    const Token& count = cursor_.next();
    const long writes = expect_integer(count, 0, static_cast<long>(TIMBRE_SIZE), "timbre body length");
    if (std::find(BODY_LENGTHS.begin(), BODY_LENGTHS.end(), static_cast<std::size_t>(writes)) == BODY_LENGTHS.end()) {
      throw SourceError(count.pos, "a timbre body writes 71, 83, 131, 143, 191 or 246 bytes, not " + std::to_string(writes));
    }
    const auto limit = static_cast<std::size_t>(writes);
    // Reads the value of a parameter into the record and refuses one beyond the bytes this timbre
    // writes, since such a setting would be lost without notice. With `writes 71` the last byte is
    // 70, so tva_sustain of partial 1, byte 14 + 57 = 71, is an error.
    auto set = [&](const Token& parameter, std::size_t offset, const Parameter& definition) {
      const Token& value = cursor_.next();
      record[offset] = static_cast<std::uint8_t>(expect_integer(value, 0, definition.max, parameter.text));
      if (offset >= limit) {
        throw SourceError(parameter.pos, parameter.text + " is byte " + std::to_string(offset) +
                                             " of the timbre, but this timbre writes only " + std::to_string(limit) + " bytes");
      }
    };
    cursor_.expect(Token::Kind::OpenBrace, "'{' to open the timbre");
    std::array<bool, 4> defined{};
    std::array<SourcePos, 4> partial_pos{};
    while (cursor_.peek().kind != Token::Kind::CloseBrace) {
      const Token& word = cursor_.expect_word("a timbre parameter or `partial`");
      if (word.text == "partial") {
        const auto p = static_cast<std::size_t>(expect_integer(cursor_.next(), 1, 4, "partial number") - 1);
        if (defined[p]) throw SourceError(word.pos, "partial " + std::to_string(p + 1) + " is already given");
        defined[p] = true;
        partial_pos[p] = word.pos;
        const std::size_t base = COMMON_SIZE + p * PARTIAL_SIZE;
        // Starts this partial from the present values of another one, so the braces need to hold
        // just the differences. Copied bytes are not held against the limit; those beyond it are
        // cut off at the end.
        if (cursor_.accept_word("like")) {
          const Token& other_token = cursor_.next();
          const auto other = static_cast<std::size_t>(expect_integer(other_token, 1, 4, "partial number") - 1);
          // `defined[p]` was set a few lines above, so a partial that names itself would pass the
          // first test and needs the second.
          if (!defined[other] || other == p) throw SourceError(other_token.pos, "`like` names a partial given before this one");
          std::copy_n(record.begin() + static_cast<std::ptrdiff_t>(COMMON_SIZE + other * PARTIAL_SIZE), PARTIAL_SIZE,
                      record.begin() + static_cast<std::ptrdiff_t>(base));
        }
        cursor_.expect(Token::Kind::OpenBrace, "'{' to open the partial");
        while (cursor_.peek().kind != Token::Kind::CloseBrace) {
          const Token& parameter = cursor_.expect_word("a partial parameter");
          const auto definition = std::find_if(PARTIAL_PARAMETERS.begin(), PARTIAL_PARAMETERS.end(),
                                         [&](const Parameter& x) { return parameter.text == x.name; });
          if (definition == PARTIAL_PARAMETERS.end()) throw SourceError(parameter.pos, "unknown partial parameter '" + parameter.text + "'");
          set(parameter, base + static_cast<std::size_t>(definition - PARTIAL_PARAMETERS.begin()), *definition);
        }
        cursor_.next();
        continue;
      }
      const auto definition = std::find_if(COMMON_PARAMETERS.begin(), COMMON_PARAMETERS.end(),
                                     [&](const Parameter& x) { return word.text == x.name; });
      if (definition == COMMON_PARAMETERS.end()) throw SourceError(word.pos, "unknown timbre parameter '" + word.text + "'");
      set(word, NAME_LENGTH + static_cast<std::size_t>(definition - COMMON_PARAMETERS.begin()), *definition);
    }
    cursor_.next();
    // Comes before the envelope checks, which can then take it that a sounding partial is written
    // whole, save for the sustain level of partial 1 in a 71-byte body.
    check_sounding_partials(record, limit, name);
    for (std::size_t p = 0; p < 4; ++p) {
      // Bit p of the mute byte set means that partial p + 1 sounds. A partial may sound without
      // being given in the source, with its neutral values; an error then points at the timbre's
      // name.
      if (record[NAME_LENGTH + 2] & (1u << p)) check_envelopes(record, limit, p, defined[p] ? partial_pos[p] : name.pos);
    }
    // Stores the record before the cut, because `resize` drops the bytes from `limit` on.
    bank.timbres.push_back(BankTimbre{name.pos, record});
    record.resize(limit);
    return record;
  }

  // After its first segment, an amplifier or filter envelope may not leap
  // up by 30 levels or more in a segment of time 0: on the module that is
  // a click, or a second strike after the sound has died away. It comes of
  // a level left at its neutral 100 after the ones before it were lowered.
  // A filter envelope with no depth is not checked.
  // A level the body does not write is not checked: the module keeps its own.
  static void check_envelopes(const std::vector<std::uint8_t>& record, std::size_t limit, std::size_t p,
                              const SourcePos& pos) {
    // A rise of 30 is refused and one of 29 passes: with time 0, going from 70 to 100 is an error
    // and from 70 to 99 is not.
    constexpr int LEAP = 30;
    const std::size_t base = COMMON_SIZE + p * PARTIAL_SIZE;
    auto offset = [&](const std::string& parameter) {
      const auto at = std::find_if(PARTIAL_PARAMETERS.begin(), PARTIAL_PARAMETERS.end(),
                                   [&](const Parameter& x) { return parameter == x.name; });
      // The names asked for must stand in `PARTIAL_PARAMETERS`: a name not found would give the
      // offset just past this partial instead of an error.
      return base + static_cast<std::size_t>(at - PARTIAL_PARAMETERS.begin());
    };
    auto byte = [&](const std::string& parameter) { return int{record[offset(parameter)]}; };
    for (const std::string prefix : {"tva", "tvf"}) {
      // With no depth the filter envelope moves nothing.
      if (prefix == "tvf" && byte("tvf_depth") == 0) continue;
      const std::string levels[] = {prefix + "_level1", prefix + "_level2", prefix + "_level3", prefix + "_sustain"};
      // Step k runs from level k to level k + 1 in the time numbered k + 1, with the sustain level
      // as the fourth: k = 3 compares level3 with sustain and reads time4. Starting at 1 leaves
      // out the first segment, which may rise at once.
      for (std::size_t k = 1; k < 4; ++k) {
        const std::string time = prefix + "_time" + std::to_string(k + 1);
        const int from = byte(levels[k - 1]), to = byte(levels[k]);
        if (offset(levels[k]) >= limit || byte(time) != 0 || to - from < LEAP) continue;
        throw SourceError(pos, "partial " + std::to_string(p + 1) + "'s " + levels[k] + " " + std::to_string(to) +
                                   " leaps up from " + levels[k - 1] + " " + std::to_string(from) + " in no time (" +
                                   time + " 0): give " + levels[k] + " (the level before it to hold) or " + time);
      }
    }
  }

  // A partial that the mute bits let sound must be written whole, or it
  // plays with whatever an earlier title left in the module. The one byte a
  // 71-byte body leaves out is partial 1's sustain level, which a timbre
  // without sustain (envelope_mode 1) never uses.
  // A 71-byte timbre does not write partial 1's sustain level, which holds
  // whatever an earlier title left in the module. With no sustain the
  // amplifier still runs its fourth segment to that level and releases
  // from it, so the sound must be over before: its third level 0, and the
  // fourth segment and the release of time 0, so that neither sounds.
  static void check_unwritten_sustain(const std::vector<std::uint8_t>& record, const Token& name) {
    auto byte = [&](const std::string& parameter) {
      const auto at = std::find_if(PARTIAL_PARAMETERS.begin(), PARTIAL_PARAMETERS.end(),
                                   [&](const Parameter& x) { return parameter == x.name; });
      return int{record[COMMON_SIZE + static_cast<std::size_t>(at - PARTIAL_PARAMETERS.begin())]};
    };
    // The neutral values do not pass, as tva_level3 is 100 and tva_time5 is 25. A 71-byte timbre
    // has to set both to 0 itself, while tva_time4 is 0 already.
    if (byte("tva_level3") == 0 && byte("tva_time4") == 0 && byte("tva_time5") == 0) return;
    throw SourceError(name.pos, "a 71-byte timbre does not write partial 1's sustain level, which its fourth "
                                "amplifier segment and release still reach: end the sound before them with "
                                "tva_level3 0, tva_time4 0 and tva_time5 0, or let it write 83 bytes or more");
  }

  // Refuses a timbre whose body ends before a partial that sounds. With mute 3 partials 1 and 2
  // sound and 130 bytes are needed, so `writes 131` is enough; mute 7 needs 188, so `writes 191`.
  static void check_sounding_partials(const std::vector<std::uint8_t>& record, std::size_t limit, const Token& name) {
    const std::uint8_t mute = record[NAME_LENGTH + 2];
    const bool no_sustain = record[NAME_LENGTH + 3] == 1;
    for (std::size_t p = 0; p < 4; ++p) {
      if (!(mute & (1u << p))) continue;
      const std::size_t end = COMMON_SIZE + (p + 1) * PARTIAL_SIZE;
      if (limit >= end) continue;
      // The last byte of a partial is its sustain level, so one byte short of partial 1 means the
      // 71-byte body. It may pass here if the envelope mode is 1 and the sound is over in time;
      // with sustain it is refused below whatever the levels are.
      if (p == 0 && limit == end - 1 && no_sustain) {
        check_unwritten_sustain(record, name);
        continue;
      }
      if (p == 0 && limit == end - 1) {
        throw SourceError(name.pos, "a 71-byte timbre does not write partial 1's sustain level: give it "
                                    "envelope_mode 1 (no sustain) or let it write 83 bytes or more");
      }
      throw SourceError(name.pos, "partial " + std::to_string(p + 1) + " sounds (mute " + std::to_string(mute) +
                                      ") but this timbre writes only " + std::to_string(limit) + " bytes; it needs " +
                                      std::to_string(end));
    }
  }

  // Puts the index of the named timbre into byte 1 of each patch that was given by name. Two
  // timbres may share a name as long as no patch asks for it, since the number would then be
  // unclear.
  static void resolve_patch_timbres(CompiledBank& bank, const std::vector<PatchSource>& sources) {
    for (std::size_t i = 0; i < sources.size(); ++i) {
      if (!sources[i].timbre_name) continue;
      std::vector<std::size_t> matches;
      for (std::size_t k = 0; k < bank.timbre_names.size(); ++k) {
        if (bank.timbre_names[k] == *sources[i].timbre_name) matches.push_back(k);
      }
      if (matches.empty()) throw SourceError(sources[i].pos, "no timbre of this bank is named \"" + *sources[i].timbre_name + "\"");
      if (matches.size() > 1) {
        throw SourceError(sources[i].pos, "several timbres are named \"" + *sources[i].timbre_name +
                                              "\"; write `memory N` for timbre N");
      }
      bank.patches[i][1] = static_cast<std::uint8_t>(matches[0]);
    }
  }

  // Shared with the caller, so it must outlive the parser. Methods hold references to tokens while
  // reading on, as `parse_system` does with a setting's name during its values, so the cursor must
  // keep its tokens in place.
  TokenCursor& cursor_;
};

// Words a difference for the report: 9 bodies where 10 are wanted gives "9 bodies, 1 short of 10".
// Called for unequal counts, as equal ones would read "0 over".
std::string count_miss(const char* what, long have, long want) {
  const long diff = have - want;
  return std::to_string(have) + " " + what + ", " + std::to_string(diff < 0 ? -diff : diff) +
         (diff < 0 ? " short of " : " over ") + std::to_string(want);
}

}  // namespace

// Makes a stored name fit for a message: control bytes become escapes, so byte 0x05 shows as \x05,
// and the padding spaces at the end are dropped.
std::string printable_name(const std::string& name) {
  std::string out;
  for (const char c : name) {
    if (c < 0x20) {
      static const char HEX[] = "0123456789ABCDEF";
      out += "\\x";
      out += HEX[(c >> 4) & 0xF];
      out += HEX[c & 0xF];
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Returns the banks of the sources in the order they stand, and an empty list if there are none.
// Each source has its own cursor, so a bank cannot run on from one source into the next.
std::vector<CompiledBank> compile_banks(const std::vector<SourceText>& sources) {
  std::vector<CompiledBank> banks;
  for (const auto& source : sources) {
    TokenCursor cursor(tokenize(source.text, source.file_name));
    while (!cursor.at_end()) {
      if (!cursor.peek_word("bank")) throw SourceError(cursor.peek().pos, "expected `bank`, found '" + cursor.peek().text + "'");
      const SourcePos pos = cursor.peek().pos;
      CompiledBank bank = BankParser(cursor).parse();
      for (const auto& other : banks) {
        // Titles must differ across all the sources. This is tested once the second bank has been
        // read, so an error inside that bank is reported first.
        if (other.title == bank.title) throw SourceError(pos, "bank " + bank.title + " is already defined");
      }
      banks.push_back(std::move(bank));
    }
  }
  return banks;
}

// Compares each bank with the figures for its title and throws for the first bank that misses
// them. A title that is unknown or belongs to the other program stops at once; other differences
// of a bank are gathered into one message, so they can be mended together.
void check_bank_figures(const std::vector<CompiledBank>& banks, Dialect program) {
  for (const auto& bank : banks) {
    const TitleFigures* figures = find_title_figures(bank.title);
    if (!figures || figures->program != program) {
      throw SourceError(bank.pos, "program " + std::string(program == Dialect::A ? "a" : "b") + " has no title " + bank.title);
    }
    std::vector<std::string> misses;
    auto count = [&](const char* what, std::size_t have, long want) {
      if (static_cast<long>(have) != want) misses.push_back(count_miss(what, static_cast<long>(have), want));
    };
    count("bodies", bank.bodies, figures->bodies);
    count("bank bytes", bank.bytes.size(), figures->bank_bytes);
    count("patches", bank.patches.size(), figures->patches);
    count("timbres", bank.timbre_names.size(), static_cast<long>(figures->timbre_names.size()));
    // Compares as many names as both lists have; a difference in length is already reported by the
    // count above.
    for (std::size_t k = 0; k < std::min(bank.timbre_names.size(), figures->timbre_names.size()); ++k) {
      std::string want(figures->timbre_names[k]);
      // The figures may hold names without padding, while the bank's names are filled to ten
      // characters, so both sides need the same length to compare equal.
      want.resize(NAME_LENGTH, ' ');
      if (bank.timbre_names[k] != want) {
        misses.push_back("timbre " + std::to_string(k) + " is \"" + printable_name(bank.timbre_names[k]) + "\", should be \"" +
                         printable_name(want) + "\"");
      }
    }
    const std::vector<std::uint8_t> system = figures->system_bytes();
    for (const auto& field : SYSTEM_FIELDS) {
      for (std::size_t i = 0; i < field.count; ++i) {
        const std::size_t at = field.offset + i;
        if (bank.system[at] != system[at]) {
          std::string miss = field.name;
          // Values of a setting with several bytes are numbered from 1 in the message, so the
          // first reserve is "partial_reserve 1". Patches and timbres are numbered from 0, as in
          // `memory N`.
          if (field.count > 1) miss += ' ' + std::to_string(i + 1);
          misses.push_back(miss + " is " + std::to_string(bank.system[at]) + ", should be " + std::to_string(system[at]));
        }
      }
    }
    for (std::size_t i = 0; i < bank.patches.size(); ++i) {
      const auto& patch = bank.patches[i];
      // Bytes 2, 3 and 5 must keep the values `parse_patch` starts from. Bender range and reverb
      // are left free.
      if (patch[2] != 24 || patch[3] != 50 || patch[5] != 0) {
        misses.push_back("patch " + std::to_string(i) + " must have key_shift 24, fine_tune 50 and assign_mode 0");
      }
    }
    if (const auto problem = display_rule_problem(*figures, bank.display)) misses.push_back(*problem);
    if (!misses.empty()) {
      std::string message = "bank " + bank.title + " misses its figures: ";
      for (std::size_t i = 0; i < misses.size(); ++i) message += (i ? "; " : "") + misses[i];
      throw SourceError(bank.pos, message);
    }
  }
}

std::vector<std::uint8_t> display_data_set() {
  // The leading `::` picks the function of the global namespace; without it this one would call
  // itself without end.
  const auto bytes = ::display_data_set();
  return {bytes.begin(), bytes.end()};
}

}  // namespace tools
