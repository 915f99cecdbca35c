// sampler_a's main menu and its seven title pages.

#include "program.h"

#include "catalog.h"
#include "content/banks.h"
#include "content/streams.h"
#include "mididrv/timbre_bank.h"

namespace {

// The second number rises by one from line to line, 10 to 22, and is the screen row; 15 is the
// same left column throughout. Each text has eight characters before its bar, so the bars line up
// at column 15 + 8 = 23. Keep that width when changing a line.
constexpr auto MENU_HEAD = text_record(15, 10, " PRESS  |  TO HEAR SELECTIONS FROM");
constexpr auto MENU_RULE = text_record(15, 11, "--------|--------------------------");
// The key and title here are only text. What F1 opens is decided by the order of TITLE_PAGES, so
// the two must be changed together.
constexpr auto MENU_F1 = text_record(15, 12, "  F1    |    TALMERAN");
constexpr auto MENU_F2 = text_record(15, 13, "  F2    |    QUESSARIL");
constexpr auto MENU_F3 = text_record(15, 14, "  F3    |    BROSKANDE");
constexpr auto MENU_F4 = text_record(15, 15, "  F4    |    IMMERVALE");
constexpr auto MENU_F5 = text_record(15, 16, "  F5    |    CADROVAN");
constexpr auto MENU_F6 = text_record(15, 17, "  F6    |    OLVENSKAR");
constexpr auto MENU_F7 = text_record(15, 18, "  F7    |    PERIDANTH");
// Rows 19 to 21 have no key. They carry the bar on, so that the vertical line is unbroken between
// F7 on row 18 and ESC on row 22.
constexpr auto MENU_GAP_19 = text_record(15, 19, "        |    ");
constexpr auto MENU_GAP_20 = text_record(15, 20, "        |    ");
constexpr auto MENU_GAP_21 = text_record(15, 21, "        |");
constexpr auto MENU_ESC = text_record(15, 22, "  ESC   |    ***** EXIT SAMPLER *****");


// Each title page has the same layout: the heading on row 10 and key Fn on row 13 + n, so F1 is on
// row 14 and F8 on row 21.
constexpr auto TAL_TITLE = text_record(15, 10, "MUSIC & SOUND EFFECTS from TALMERAN");
constexpr auto TAL_1 = selection_record(14, "F1", "Main Theme with accurate Morse Code");
constexpr auto TAL_2 = selection_record(15, "F2", "End Music");
constexpr auto TAL_3 = selection_record(16, "F3", "Scottish Port");
constexpr auto TAL_4 = selection_record(17, "F4", "Change Flags - USA to USSR");
constexpr auto TAL_5 = selection_record(18, "F5", "Sonar Pulse");
constexpr auto TAL_6 = selection_record(19, "F6", "Refinery Fire");
constexpr auto TAL_7 = selection_record(20, "F7", "Fist Pounding");
constexpr auto TAL_8 = selection_record(21, "F8", "Explosion");

constexpr auto QUE_TITLE = text_record(15, 10, "MUSIC & SOUND EFFECTS from QUESSARIL");
constexpr auto QUE_1 = selection_record(14, "F1", "Main Theme Music");
constexpr auto QUE_2 = selection_record(15, "F2", "Landing Gear");
constexpr auto QUE_3 = selection_record(16, "F3", "Catapult Launch");
// Entry 0 behind this key makes a random choice among the four QP_EXPLOSIONS, so repeated presses
// need not sound alike.
constexpr auto QUE_4 = selection_record(17, "F4", "Explosion");
constexpr auto QUE_5 = selection_record(18, "F5", "Drop Chaff");
constexpr auto QUE_6 = selection_record(19, "F6", "Stall Horn");
constexpr auto QUE_7 = selection_record(20, "F7", "Tire Screech");
constexpr auto QUE_8 = selection_record(21, "F8", "Drop Bomb");

constexpr auto BRO_TITLE = text_record(15, 10, "MUSIC & SOUND EFFECTS from BROSKANDE");
// This key starts the theme in timed sections, broskande_main_theme, and not a single set of
// streams.
constexpr auto BRO_1 = selection_record(14, "F1", "Main Theme Music");
constexpr auto BRO_2 = selection_record(15, "F2", "Turn Tank Turret");
constexpr auto BRO_3 = selection_record(16, "F3", "Load Main Gun");
constexpr auto BRO_4 = selection_record(17, "F4", "Machine Gun");
constexpr auto BRO_5 = selection_record(18, "F5", "Missile");
// Like the QUESSARIL explosion, this is a random choice, here among the four BRO_SHELL_HITS.
constexpr auto BRO_6 = selection_record(19, "F6", "Shell Hits Target");
constexpr auto BRO_7 = selection_record(20, "F7", "Jet Fly By");
constexpr auto BRO_8 = selection_record(21, "F8", "Laser Warning");

constexpr auto IMM_TITLE = text_record(15, 10, "MUSIC & SOUND EFFECTS from IMMERVALE");
constexpr auto IMM_1 = selection_record(14, "F1", "Main Theme Music");
constexpr auto IMM_2 = selection_record(15, "F2", "Travel Music");
constexpr auto IMM_3 = selection_record(16, "F3", "Defeat Music");
constexpr auto IMM_4 = selection_record(17, "F4", "Shogun Music");
constexpr auto IMM_5 = selection_record(18, "F5", "Swing Sword");
constexpr auto IMM_6 = selection_record(19, "F6", "Parry Sword");
constexpr auto IMM_7 = selection_record(20, "F7", "Hit Enemy With Sword");
constexpr auto IMM_8 = selection_record(21, "F8", "Alarm");

constexpr auto CAD_TITLE = text_record(15, 10, "MUSIC & SOUND EFFECTS from CADROVAN");
constexpr auto CAD_1 = selection_record(14, "F1", "Main Theme Music");
constexpr auto CAD_2 = selection_record(15, "F2", "Sad Tune");
// The four parts are the four elements of CAD_YEAR_END, which entry 19 goes through with cycle;
// the wording has to follow if their number changes.
constexpr auto CAD_3 = selection_record(16, "F3", "Year End Tune (In Four Parts)");
constexpr auto CAD_4 = selection_record(17, "F4", "Fiddle Tune");
constexpr auto CAD_5 = selection_record(18, "F5", "Steam Whistle");
constexpr auto CAD_6 = selection_record(19, "F6", "Steam Engine");
constexpr auto CAD_7 = selection_record(20, "F7", "Crash");
constexpr auto CAD_8 = selection_record(21, "F8", "Spike Hit");

constexpr auto OLV_TITLE = text_record(15, 10, "MUSIC & SOUND EFFECTS from OLVENSKAR");
constexpr auto OLV_1 = selection_record(14, "F1", "Main Theme Music");
constexpr auto OLV_2 = selection_record(15, "F2", "Liberty Music");
constexpr auto OLV_3 = selection_record(16, "F3", "Funeral Music");
constexpr auto OLV_4 = selection_record(17, "F4", "Departing Music");
constexpr auto OLV_5 = selection_record(18, "F5", "Fire Torpedo");
constexpr auto OLV_6 = selection_record(19, "F6", "Periscope");
constexpr auto OLV_7 = selection_record(20, "F7", "Ship Runs Aground");
constexpr auto OLV_8 = selection_record(21, "F8", "Explosion Aftershocks");

constexpr auto PER_TITLE = text_record(15, 10, "MUSIC & SOUND EFFECTS from PERIDANTH");
constexpr auto PER_1 = selection_record(14, "F1", "Main Theme Music");
constexpr auto PER_2 = selection_record(15, "F2", "Cannon");
constexpr auto PER_3 = selection_record(16, "F3", "Camera");
constexpr auto PER_4 = selection_record(17, "F4", "Spool Up");
constexpr auto PER_5 = selection_record(18, "F5", "Spool Down");
constexpr auto PER_6 = selection_record(19, "F6", "Blue Warning");
constexpr auto PER_7 = selection_record(20, "F7", "Yellow Warning");
constexpr auto PER_8 = selection_record(21, "F8", "Red Warning");

// One bank entry point per title, as the driver offers them.
std::uint16_t load_talmeran_bank() { return load_timbre_bank(banks::TALMERAN_BANK); }
// A page stores its loader as a function without arguments, so each bank needs a small function of
// its own. The result of load_timbre_bank is handed back unchanged for the caller to judge.
std::uint16_t load_quessaril_bank() { return load_timbre_bank(banks::QUESSARIL_BANK); }
std::uint16_t load_broskande_bank() { return load_timbre_bank(banks::BROSKANDE_BANK); }
std::uint16_t load_immervale_bank() { return load_timbre_bank(banks::IMMERVALE_BANK); }
std::uint16_t load_cadrovan_bank() { return load_timbre_bank(banks::CADROVAN_BANK); }
std::uint16_t load_olvenskar_bank() { return load_timbre_bank(banks::OLVENSKAR_BANK); }
std::uint16_t load_peridanth_bank() { return load_timbre_bank(banks::PERIDANTH_BANK); }

// The eight labels and the eight selection numbers are parallel lists: F3 shows TAL_3, "Scottish
// Port", and its third number, 31, leads to TAL_SCOTTISH_PORT in TALMERAN_ENTRIES. The first table
// serves the keys and the second the stops. Pages must remain static objects, because the export
// items keep a reference to their page after the list has been built.
const TitlePage TALMERAN_PAGE = {
    TAL_TITLE, {TAL_1, TAL_2, TAL_3, TAL_4, TAL_5, TAL_6, TAL_7, TAL_8}, load_talmeran_bank,
    &TALMERAN_PLAY_TABLE, &GENERAL_PLAY_TABLE,
    {{0, nullptr}, {1, nullptr}, {31, nullptr}, {18, nullptr}, {38, nullptr}, {13, nullptr}, {23, nullptr}, {4, nullptr}}, "TALMERAN"};
// The numbers do not follow the keys: F1 is entry 18 and F4 is entry 0, the explosion. Selection 0
// stops the sound only in the general table, given second.
const TitlePage QUESSARIL_PAGE = {
    QUE_TITLE, {QUE_1, QUE_2, QUE_3, QUE_4, QUE_5, QUE_6, QUE_7, QUE_8}, load_quessaril_bank,
    &QUESSARIL_PLAY_TABLE, &GENERAL_PLAY_TABLE,
    {{18, nullptr}, {16, nullptr}, {14, nullptr}, {0, nullptr}, {11, nullptr}, {10, nullptr}, {6, nullptr}, {12, nullptr}}, "QUESSARIL"};
// Keys and stops share one table here. The numbers are consecutive, Fn being entry 8 + n, so F6 is
// 14, the shell hits.
const TitlePage BROSKANDE_PAGE = {
    BRO_TITLE, {BRO_1, BRO_2, BRO_3, BRO_4, BRO_5, BRO_6, BRO_7, BRO_8}, load_broskande_bank,
    &GENERAL_PLAY_TABLE, &GENERAL_PLAY_TABLE,
    {{9, nullptr}, {10, nullptr}, {11, nullptr}, {12, nullptr}, {13, nullptr}, {14, nullptr}, {15, nullptr}, {16, nullptr}}, "BROSKANDE"};
// Fn is entry 24 + n: F1 is 25, the main theme, and F8 is 32, the alarm.
const TitlePage IMMERVALE_PAGE = {
    IMM_TITLE, {IMM_1, IMM_2, IMM_3, IMM_4, IMM_5, IMM_6, IMM_7, IMM_8}, load_immervale_bank,
    &GENERAL_PLAY_TABLE, &GENERAL_PLAY_TABLE,
    {{25, nullptr}, {26, nullptr}, {27, nullptr}, {28, nullptr}, {29, nullptr}, {30, nullptr}, {31, nullptr}, {32, nullptr}}, "IMMERVALE"};
// Fn is entry 16 + n: F3 is 19, the year-end tune.
const TitlePage CADROVAN_PAGE = {
    CAD_TITLE, {CAD_1, CAD_2, CAD_3, CAD_4, CAD_5, CAD_6, CAD_7, CAD_8}, load_cadrovan_bank,
    &GENERAL_PLAY_TABLE, &GENERAL_PLAY_TABLE,
    {{17, nullptr}, {18, nullptr}, {19, nullptr}, {20, nullptr}, {21, nullptr}, {22, nullptr}, {23, nullptr}, {24, nullptr}}, "CADROVAN"};
// Fn is entry n itself, since the OLVENSKAR entries come directly after the stop at 0.
const TitlePage OLVENSKAR_PAGE = {
    OLV_TITLE, {OLV_1, OLV_2, OLV_3, OLV_4, OLV_5, OLV_6, OLV_7, OLV_8}, load_olvenskar_bank,
    &GENERAL_PLAY_TABLE, &GENERAL_PLAY_TABLE,
    {{1, nullptr}, {2, nullptr}, {3, nullptr}, {4, nullptr}, {5, nullptr}, {6, nullptr}, {7, nullptr}, {8, nullptr}}, "OLVENSKAR"};
// F2 and F3 are entries 2 and 15, the spool sounds 7 and 8, and the three warnings 3 to 5. They
// come from the part shared with QUESSARIL, so a change to the macro in the catalog can alter both
// pages.
const TitlePage PERIDANTH_PAGE = {
    PER_TITLE, {PER_1, PER_2, PER_3, PER_4, PER_5, PER_6, PER_7, PER_8}, load_peridanth_bank,
    &PERIDANTH_PLAY_TABLE, &GENERAL_PLAY_TABLE,
    {{18, nullptr}, {2, nullptr}, {15, nullptr}, {7, nullptr}, {8, nullptr}, {3, nullptr}, {4, nullptr}, {5, nullptr}}, "PERIDANTH"};

// The 13 records cover rows 10 to 22 without a gap. A record defined above but left out of this
// list would not be part of the menu.
constexpr TextRecord MENU_RECORDS[] = {MENU_HEAD, MENU_RULE, MENU_F1, MENU_F2, MENU_F3, MENU_F4, MENU_F5,
                                       MENU_F6, MENU_F7, MENU_GAP_19, MENU_GAP_20, MENU_GAP_21, MENU_ESC};

// F1 to F7; F7 is the last title key.
constexpr const TitlePage* TITLE_PAGES[] = {&TALMERAN_PAGE, &QUESSARIL_PAGE, &BROSKANDE_PAGE, &IMMERVALE_PAGE,
                                            &CADROVAN_PAGE, &OLVENSKAR_PAGE, &PERIDANTH_PAGE};

}  // namespace

// main() gives this one description to the run, the reset and the export alike, so a page added to
// TITLE_PAGES is offered to all three. It refers to the pages by address and does not copy them.
const ProgramDescription SAMPLER_A = {MENU_RECORDS, TITLE_PAGES, &GENERAL_PLAY_TABLE,
                                      {streams::block, streams::BUILT_BLOCK}};
