// sampler_a's catalog: the four PlayTables and what each entry starts.

#include "catalog.h"

#include <iterator>

#include "catalog/start_routines.h"
#include "content/streams.h"
#include "mididrv/tick_timer.h"

using namespace streams;

namespace {

// --- OLVENSKAR --------------------------------------------------------------
constexpr Binding OLV_MAIN[] = {{0, OLV_MAIN_T0, nullptr}, {1, OLV_MAIN_T1, nullptr}, {2, OLV_MAIN_T2, nullptr},
                                {3, OLV_MAIN_T3, nullptr}, {4, OLV_MAIN_T4, nullptr}, {5, OLV_MAIN_T5, nullptr}};
// Each Binding holds a track number, the Stream for that track and a restart point, null here.
// This piece takes tracks 0 to 6, one more than OLV_MAIN, which stops at 5.
constexpr Binding OLV_LIBERTY[] = {{0, OLV_LIBERTY_T0, nullptr}, {1, OLV_LIBERTY_T1, nullptr},
                                   {2, OLV_LIBERTY_T2, nullptr}, {3, OLV_LIBERTY_T3, nullptr},
                                   {4, OLV_LIBERTY_T4, nullptr}, {5, OLV_LIBERTY_T5, nullptr},
                                   {6, OLV_LIBERTY_T6, nullptr}};
constexpr Binding OLV_FUNERAL[] = {{0, OLV_FUNERAL_T0, nullptr}, {1, OLV_FUNERAL_T1, nullptr},
                                   {2, OLV_FUNERAL_T2, nullptr}, {3, OLV_FUNERAL_T3, nullptr},
                                   {4, OLV_FUNERAL_T4, nullptr}, {5, OLV_FUNERAL_T5, nullptr},
                                   {6, OLV_FUNERAL_T6, nullptr}};
constexpr Binding OLV_DEPARTING[] = {{0, OLV_DEPARTING_T0, nullptr}, {1, OLV_DEPARTING_T1, nullptr},
                                     {2, OLV_DEPARTING_T2, nullptr}, {3, OLV_DEPARTING_T3, nullptr},
                                     {4, OLV_DEPARTING_T4, nullptr}, {5, OLV_DEPARTING_T5, nullptr},
                                     {6, OLV_DEPARTING_T6, nullptr}};
// The torpedo and the periscope both name track 1, so the two cannot sound on tracks of their own.
constexpr Binding OLV_FIRE_TORPEDO[] = {{1, OLV_TORPEDO, nullptr}};
constexpr Binding OLV_PERISCOPE_UP[] = {{1, OLV_PERISCOPE, nullptr}};
// Track 6 is outside the tracks 0 to 5 that OLV_MAIN binds, but the other three pieces of this
// page do bind it.
constexpr Binding OLV_RUNS_AGROUND[] = {{6, OLV_AGROUND, nullptr}};
constexpr Binding OLV_EXPLOSION_AFTERSHOCKS[] = {{4, OLV_AFTERSHOCKS, nullptr}};

// --- BROSKANDE ----------------------------------------------------------------
// The main theme in three timed sections. S1D is also the jet fly-by.
constexpr Binding BRO_SECTION_1[] = {{1, BRO_S1A, nullptr}, {2, BRO_S1B, nullptr}, {3, BRO_S1C, nullptr},
                                     {4, BRO_S1D, nullptr}};
// Binds track 0 as well, which section 1 leaves out, and gives tracks 1 to 4 new Streams.
constexpr Binding BRO_SECTION_2[] = {{0, BRO_S2A, nullptr}, {1, BRO_S2B, nullptr}, {2, BRO_S2C, nullptr},
                                     {3, BRO_S2D, nullptr}, {4, BRO_S2E, nullptr}};
// Tracks 0, 3 and 4 get the same Streams as in section 2; what differs is tracks 1 and 2. An edit
// to BRO_S2A, BRO_S2D or BRO_S2E is therefore heard in both sections. The tracks stand in the
// order 1, 2, 0, 3, 4, not sorted by number.
constexpr Binding BRO_SECTION_3[] = {{1, BRO_S3A, nullptr}, {2, BRO_S3B, nullptr}, {0, BRO_S2A, nullptr},
                                     {3, BRO_S2D, nullptr}, {4, BRO_S2E, nullptr}};
// Length of section 1 in driver ticks. At the rate of about 61 ticks a second that the
// demonstration program reckons with, 432 ticks are about 7 seconds.
constexpr std::uint16_t SECTION_1_TICKS = 432;
// At the same rate 1024 ticks are about 17 seconds, so section 3 starts 432 + 1024 = 1456 ticks,
// or some 24 seconds, after the theme began. These lengths are kept apart from the Streams, so a
// change to a section's music may need a change here.
constexpr std::uint16_t SECTION_2_TICKS = 1024;

// Plays the theme from the foreground: it starts a section, waits out its length, then starts the
// next. The caller is held for up to 1456 ticks, unlike with a routine that starts its tracks once
// and returns. When either wait gives false, the function returns at once and the later sections
// are never started; it does nothing itself to stop the section already begun.
void broskande_main_theme() {
  start_bindings(BRO_SECTION_1);
  if (!wait_ticks_or_key(SECTION_1_TICKS)) return;
  // This change of section clears the tracks first. The later change to section 3 does not: it
  // goes straight to start_bindings, which is given the same five tracks, 0 to 4, that section 2
  // used.
  clear_tracks();
  start_bindings(BRO_SECTION_2);
  if (!wait_ticks_or_key(SECTION_2_TICKS)) return;
  // No wait follows, so the routine returns with section 3 just started and no timed end.
  start_bindings(BRO_SECTION_3);
}

// The turret, the machine gun and the missile launch share track 0, while loading the gun and the
// laser warning share track 1.
constexpr Binding BRO_TURN_TURRET[] = {{0, BRO_TURRET, nullptr}};
constexpr Binding BRO_LOAD_MAIN_GUN[] = {{1, BRO_LOAD_GUN, nullptr}};
constexpr Binding BRO_MACHINE_GUN_FIRE[] = {{0, BRO_MACHINE_GUN, nullptr}};
constexpr Binding BRO_MISSILE_LAUNCH[] = {{0, BRO_MISSILE, nullptr}};
// Bare Positions with no track beside them: entry 14 passes the array to random_choice together
// with its numbers. The size is written out, so a fifth initialiser would not compile, while a
// missing one would leave a value-initialised Position at the end.
constexpr Position BRO_SHELL_HITS[4] = {BRO_SHELL_HIT_1, BRO_SHELL_HIT_2, BRO_SHELL_HIT_3, BRO_SHELL_HIT_4};
// The same Stream on the same track as the last Binding of BRO_SECTION_1, so an edit to BRO_S1D
// changes both the theme and this effect.
constexpr Binding BRO_JET_FLY_BY[] = {{4, BRO_S1D, nullptr}};
constexpr Binding BRO_LASER_WARNING_TONE[] = {{1, BRO_LASER_WARNING, nullptr}};

// --- CADROVAN -----------------------------------------------------------------
constexpr Binding CAD_MAIN[] = {{1, CAD_MAIN_T1, nullptr}, {2, CAD_MAIN_T2, nullptr}, {3, CAD_MAIN_T3, nullptr},
                                {4, CAD_MAIN_T4, nullptr}};
// Tracks 0 and 4 play one Stream together.
constexpr Binding CAD_SAD_TUNE[] = {{0, CAD_SAD_T0, nullptr}, {4, CAD_SAD_T0, nullptr}, {1, CAD_SAD_T1, nullptr},
                                    {2, CAD_SAD_T2, nullptr}, {3, CAD_SAD_T3, nullptr}};
// The four year-end pieces bind the same tracks, 0, 1 and 2, so whichever one is started takes the
// place of another on exactly those tracks.
constexpr Binding CAD_YEAR_END_1[] = {{0, CAD_YEAR_1_T0, nullptr}, {1, CAD_YEAR_1_T1, nullptr}, {2, CAD_YEAR_1_T2, nullptr}};
constexpr Binding CAD_YEAR_END_2[] = {{0, CAD_YEAR_2_T0, nullptr}, {1, CAD_YEAR_2_T1, nullptr}, {2, CAD_YEAR_2_T2, nullptr}};
constexpr Binding CAD_YEAR_END_3[] = {{0, CAD_YEAR_3_T0, nullptr}, {1, CAD_YEAR_3_T1, nullptr}, {2, CAD_YEAR_3_T2, nullptr}};
constexpr Binding CAD_YEAR_END_4[] = {{0, CAD_YEAR_4_T0, nullptr}, {1, CAD_YEAR_4_T1, nullptr}, {2, CAD_YEAR_4_T2, nullptr}};
// Each piece has several Bindings, so variant() wraps its array to let the four stand in one list,
// which entry 19 hands to cycle.
constexpr Variant CAD_YEAR_END[4] = {variant(CAD_YEAR_END_1), variant(CAD_YEAR_END_2), variant(CAD_YEAR_END_3),
                                     variant(CAD_YEAR_END_4)};
// As in the sad tune, tracks 0 and 4 are given one Stream, and they are listed next to each other
// ahead of tracks 1 to 3.
constexpr Binding CAD_FIDDLE_TUNE[] = {{0, CAD_FIDDLE_T0, nullptr}, {4, CAD_FIDDLE_T0, nullptr},
                                       {1, CAD_FIDDLE_T1, nullptr}, {2, CAD_FIDDLE_T2, nullptr},
                                       {3, CAD_FIDDLE_T3, nullptr}};
// No weights stand beside these Positions, and entry 21 passes just the number 0 and this array.
// Reordering them can therefore change how often each whistle is chosen.
constexpr Position CAD_STEAM_WHISTLES[4] = {CAD_LONG_BLAST, CAD_DEPARTURE_TOOTS, CAD_SHRILL_WHISTLE, CAD_CROSSING_SIGNAL};
// The engine has track 5, which none of this page's music binds: the pieces above stay within
// tracks 0 to 4.
constexpr Binding CAD_STEAM_ENGINE_RUN[] = {{5, CAD_STEAM_ENGINE, nullptr}};
// Takes two tracks, 0 and 1, both of which the sad tune, the year-end pieces and the fiddle tune
// also bind.
constexpr Binding CAD_TRAIN_CRASH[] = {{0, CAD_CRASH_T0, nullptr}, {1, CAD_CRASH_T1, nullptr}};
constexpr Binding CAD_SPIKE_HIT_BLOW[] = {{0, CAD_SPIKE_HIT, nullptr}};

// --- IMMERVALE ----------------------------------------------------------------
constexpr Binding IMM_MAIN[] = {{0, IMM_MAIN_T0, nullptr}, {1, IMM_MAIN_T1, nullptr}, {2, IMM_MAIN_T2, nullptr},
                                {3, IMM_MAIN_T3, nullptr}, {4, IMM_MAIN_T4, nullptr}, {5, IMM_MAIN_T5, nullptr}};
constexpr Binding IMM_TRAVEL_MUSIC[] = {{0, IMM_TRAVEL_T0, nullptr}, {1, IMM_TRAVEL_T1, nullptr},
                                       {2, IMM_TRAVEL_T2, nullptr}};
constexpr Binding IMM_DEFEAT_MUSIC[] = {{0, IMM_DEFEAT_T0, nullptr}, {1, IMM_DEFEAT_T1, nullptr}};
constexpr Binding IMM_SHOGUN_MUSIC[] = {{0, IMM_SHOGUN_T0, nullptr}, {1, IMM_SHOGUN_T1, nullptr},
                                       {2, IMM_SHOGUN_T2, nullptr}};
// The three sword effects share track 5, so a parry or a hit uses the track of the swing before
// it. IMM_MAIN binds track 5 too; the travel, defeat and shogun pieces do not.
constexpr Binding IMM_SWING_SWORD[] = {{5, IMM_SWORD_SWING, nullptr}};
constexpr Binding IMM_PARRY_SWORD[] = {{5, IMM_SWORD_PARRY, nullptr}};
constexpr Binding IMM_HIT_ENEMY[] = {{5, IMM_SWORD_HIT, nullptr}};
constexpr Binding IMM_RAISE_ALARM[] = {{2, IMM_ALARM, nullptr}};

// --- QUESSARIL and PERIDANTH ------------------------------------------------------
constexpr Position QP_EXPLOSIONS[4] = {QP_EXPLOSION_1, QP_EXPLOSION_2, QP_EXPLOSION_3, QP_EXPLOSION_4};
// Like the explosions, a list of bare Positions; the two lists serve entries 0 and 1 of both the
// QUESSARIL and the PERIDANTH table.
constexpr Position QP_BLASTS[4] = {QP_BLAST_1, QP_BLAST_2, QP_BLAST_3, QP_BLAST_4};
constexpr Binding QP_CANNON_FIRE[] = {{0, QP_CANNON, nullptr}};
// The blue, yellow and red tones share track 3, so two warning levels never have separate tracks.
constexpr Binding QP_BLUE_WARNING_TONE[] = {{3, QP_BLUE_WARNING, nullptr}};
constexpr Binding QP_YELLOW_WARNING_TONE[] = {{3, QP_YELLOW_WARNING, nullptr}};
constexpr Binding QP_RED_WARNING_TONE[] = {{3, QP_RED_WARNING, nullptr}};
constexpr Binding QP_TIRE_SCREECH_SKID[] = {{2, QP_TIRE_SCREECH, nullptr}};
// Spooling up and spooling down are on different tracks, 1 and 2, so starting one does not rebind
// the track of the other.
constexpr Binding QP_SPOOL_UP_ENGINE[] = {{1, QP_SPOOL_UP, nullptr}};
constexpr Binding QP_SPOOL_DOWN_ENGINE[] = {{2, QP_SPOOL_DOWN, nullptr}};
constexpr Binding QP_FLYBY_ON_0[] = {{0, QP_FLYBY, nullptr}};
// A single Binding, not an array like its neighbours, because start_if_idle takes it as its
// template argument in that form. Turning it into an array would change the type of that argument.
constexpr Binding QP_STALL_HORN_TONE = {4, QP_STALL_HORN, nullptr};
// Track 0 is crowded: the cannon, the fly-by, chaff, bomb, catapult, camera and radar lock are all
// bound to it.
constexpr Binding QP_DROP_CHAFF_BURST[] = {{0, QP_DROP_CHAFF, nullptr}};
constexpr Binding QP_DROP_BOMB_FALL[] = {{0, QP_DROP_BOMB, nullptr}};
constexpr Binding QP_CATAPULT_LAUNCH_RUN[] = {{0, QP_CATAPULT_LAUNCH, nullptr}};
constexpr Binding QP_CAMERA_CLICK[] = {{0, QP_CAMERA, nullptr}};
constexpr Binding QP_RADAR_LOCK_TONE[] = {{0, QP_RADAR_LOCK, nullptr}};
// Used by the QUESSARIL table alone, as entry 16; the PERIDANTH table has silence at that number.
constexpr Binding QUE_LANDING_GEAR_DOWN[] = {{2, QUE_LANDING_GEAR, nullptr}};
// Track 6 is skipped: the seventh Stream goes to track 7.
constexpr Binding QUE_MAIN[] = {{0, QUE_MAIN_T0, nullptr}, {1, QUE_MAIN_T1, nullptr}, {2, QUE_MAIN_T2, nullptr},
                                {3, QUE_MAIN_T3, nullptr}, {4, QUE_MAIN_T4, nullptr}, {5, QUE_MAIN_T5, nullptr},
                                {7, QUE_MAIN_T7, nullptr}};
constexpr Binding PER_MAIN[] = {{0, PER_MAIN_T0, nullptr}, {1, PER_MAIN_T1, nullptr}, {2, PER_MAIN_T2, nullptr},
                                {3, PER_MAIN_T3, nullptr}, {4, PER_MAIN_T4, nullptr}, {5, PER_MAIN_T5, nullptr}};

// --- TALMERAN -------------------------------------------------------------------
constexpr Binding TAL_MAIN[] = {{0, TAL_MAIN_T0, nullptr}, {1, TAL_MAIN_T1, nullptr}, {2, TAL_MAIN_T2, nullptr},
                                {3, TAL_MAIN_T3, nullptr}};
constexpr Binding TAL_END_MUSIC[] = {{0, TAL_END_T0, nullptr}, {1, TAL_END_T1, nullptr}, {2, TAL_END_T2, nullptr},
                                     {3, TAL_END_T3, nullptr}};
constexpr Binding TAL_EXPLOSION_BLAST[] = {{2, TAL_EXPLOSION, nullptr}};
// A program change and velocity once, then the note again and again: the
// restart point is the note event.
constexpr Binding TAL_PULSE_LOOP[] = {{3, TAL_PULSE, TAL_PULSE_AT_NOTE}};
constexpr Binding TAL_REFINERY_FIRE_BURN[] = {{5, TAL_REFINERY_FIRE, nullptr}};
// Has a null restart point, unlike TAL_PULSE_LOOP above, and shares track 2 with the explosion.
constexpr Binding TAL_ENGINE_LOOP[] = {{2, TAL_ENGINE_HUM, nullptr}};
// The last two Bindings, tracks 5 and 4 in that order, are the same pair as TAL_FLAGS_DRUMS below.
// Entry 18 starts the full piece and entry 17 just that pair, so the two lists must be changed
// together to stay alike.
constexpr Binding TAL_FLAGS[] = {{0, TAL_FLAGS_T0, nullptr}, {1, TAL_FLAGS_T1, nullptr}, {2, TAL_FLAGS_T2, nullptr},
                                 {5, TAL_FLAGS_T5, nullptr}, {4, TAL_FLAGS_T4, nullptr}};
constexpr Binding TAL_FLAGS_DRUMS[] = {{5, TAL_FLAGS_T5, nullptr}, {4, TAL_FLAGS_T4, nullptr}};
// The QP_FLYBY Stream again, but on track 3 rather than track 0 as in QP_FLYBY_ON_0; an edit to
// the Stream reaches three tables.
constexpr Binding TAL_FLYBY_ON_3[] = {{3, QP_FLYBY, nullptr}};
constexpr Binding TAL_FIST_POUNDING_BLOWS[] = {{4, TAL_FIST_POUNDING, nullptr}};
constexpr Binding TAL_SCOTTISH_PORT[] = {{0, TAL_SCOTTISH_T0, nullptr}, {1, TAL_SCOTTISH_T1, nullptr},
                                         {2, TAL_SCOTTISH_T2, nullptr}};
constexpr Binding TAL_SONAR_PULSE_PING[] = {{4, TAL_SONAR_PULSE, nullptr}};
// The effects that no key of the page selects.
constexpr Binding TAL_MISSILE_LAUNCH[] = {{1, TAL_MISSILE_CLIMB, nullptr}};
constexpr Binding TAL_HELICOPTER[] = {{3, TAL_ROTOR_BEATS, nullptr}};
constexpr Binding TAL_BUZZER[] = {{4, TAL_KLAXON_BLASTS, nullptr}};
constexpr Binding TAL_BEEPS[] = {{5, TAL_CONSOLE_BEEPS, nullptr}};
constexpr Binding TAL_JET_PASS[] = {{3, TAL_JET_ROAR, nullptr}};
constexpr Binding TAL_SPLASH[] = {{5, TAL_SPLASH_SPRAY, nullptr}};
constexpr Binding TAL_SUB_MOTOR_START[] = {{0, TAL_SUB_MOTOR, nullptr}};
// On track 1, apart from TAL_TORPEDO_LAUNCH on track 4, so the launch and the run do not rebind
// each other's track.
constexpr Binding TAL_TORPEDO_RUN[] = {{1, TAL_PROPELLER_WHINE, nullptr}};
constexpr Binding TAL_BUBBLES[] = {{1, TAL_BUBBLE_STREAM, nullptr}};
constexpr Binding TAL_CONCRETE[] = {{3, TAL_SLAB_CRUMBLE, nullptr}};
constexpr Binding TAL_SATELLITE[] = {{4, TAL_TELEMETRY, nullptr}};
constexpr Binding TAL_RUN_AGROUND[] = {{4, TAL_HULL_GRIND, nullptr}};
constexpr Binding TAL_RUMBLE_EXPLOSION[] = {{4, TAL_RUMBLING_BLAST, nullptr}};
constexpr Binding TAL_DOUBLE_EXPLOSION[] = {{5, TAL_CRASH_BOOM, nullptr}};
constexpr Binding TAL_DISTANT_EXPLOSION[] = {{5, TAL_DISTANT_ROLL, nullptr}};
constexpr Binding TAL_DEPTH_CHARGE[] = {{4, TAL_DEPTH_DETONATION, nullptr}};
constexpr Binding TAL_CYMBAL_CRASH[] = {{4, TAL_CYMBAL, nullptr}};
constexpr Binding TAL_DISTRESS_CALL[] = {{4, TAL_MORSE_SOS, nullptr}};
constexpr Binding TAL_SONAR_LOCK[] = {{4, TAL_SONAR_LOCK_PINGS, nullptr}};
constexpr Binding TAL_TORPEDO_LAUNCH[] = {{4, TAL_TORPEDO_AWAY, nullptr}};
constexpr Binding TAL_INCOMING_MISSILE[] = {{4, TAL_FALLING_SCREAM, nullptr}};

// An entry's place is its number, so a line put in the middle would shift every later one. After
// the stop entry come four pages of eight: page p, counted from 0, begins at 1 + 8 × p, which
// gives 1 + 8 × 3 = 25 for IMMERVALE. The last eight follow the track number: entry 33 + n is
// restart<n>, so entry 38 is restart<5>.
constexpr StartRoutine GENERAL_ENTRIES[] = {
    silence,                                 // 0: stop, on every page
    plain<OLV_MAIN>,                         // 1: OLVENSKAR F1
    plain<OLV_LIBERTY>,                      // 2
    plain<OLV_FUNERAL>,                      // 3
    plain<OLV_DEPARTING>,                    // 4
    plain<OLV_FIRE_TORPEDO>,                 // 5
    plain<OLV_PERISCOPE_UP>,                 // 6
    plain<OLV_RUNS_AGROUND>,                 // 7
    plain<OLV_EXPLOSION_AFTERSHOCKS>,        // 8
    broskande_main_theme,                    // 9: BROSKANDE F1
    plain<BRO_TURN_TURRET>,                  // 10
    plain<BRO_LOAD_MAIN_GUN>,                // 11
    plain<BRO_MACHINE_GUN_FIRE>,             // 12
    plain<BRO_MISSILE_LAUNCH>,               // 13
    random_choice<1, 3, BRO_SHELL_HITS>,     // 14
    plain<BRO_JET_FLY_BY>,                   // 15
    plain<BRO_LASER_WARNING_TONE>,           // 16
    plain<CAD_MAIN>,                         // 17: CADROVAN F1
    plain<CAD_SAD_TUNE>,                     // 18
    cycle<CAD_YEAR_END>,                     // 19
    plain<CAD_FIDDLE_TUNE>,                  // 20
    weighted_choice<0, CAD_STEAM_WHISTLES>,  // 21
    plain<CAD_STEAM_ENGINE_RUN>,             // 22
    plain<CAD_TRAIN_CRASH>,                  // 23
    plain<CAD_SPIKE_HIT_BLOW>,               // 24
    plain<IMM_MAIN>,                         // 25: IMMERVALE F1
    plain<IMM_TRAVEL_MUSIC>,                 // 26
    plain<IMM_DEFEAT_MUSIC>,                 // 27
    plain<IMM_SHOGUN_MUSIC>,                 // 28
    plain<IMM_SWING_SWORD>,                  // 29
    plain<IMM_PARRY_SWORD>,                  // 30
    plain<IMM_HIT_ENEMY>,                    // 31
    plain<IMM_RAISE_ALARM>,                  // 32
    restart<0>, restart<1>, restart<2>, restart<3>,  // 33 to 36
    restart<4>, restart<5>, restart<6>, restart<7>,  // 37 to 40
};

// Entries 0 to 15, 17 and 19 are the same in both tables.
#define QP_SHARED_ENTRIES_0_TO_15                                                                  \
  random_choice<1, 4, QP_EXPLOSIONS>, random_choice<2, 3, QP_BLASTS>, plain<QP_CANNON_FIRE>,       \
      plain<QP_BLUE_WARNING_TONE>, plain<QP_YELLOW_WARNING_TONE>, plain<QP_RED_WARNING_TONE>,      \
      plain<QP_TIRE_SCREECH_SKID>, plain<QP_SPOOL_UP_ENGINE>, plain<QP_SPOOL_DOWN_ENGINE>,         \
      plain<QP_FLYBY_ON_0>, start_if_idle<QP_STALL_HORN_TONE>, plain<QP_DROP_CHAFF_BURST>,         \
      plain<QP_DROP_BOMB_FALL>, nothing, plain<QP_CATAPULT_LAUNCH_RUN>, plain<QP_CAMERA_CLICK>

// The macro fills 16 places, which is why the first entry written out here is 16. Within it, place
// 13 is nothing rather than silence, and it holds the number so that the catapult stays at 14 and
// the camera at 15.
constexpr StartRoutine QUESSARIL_ENTRIES[] = {
    QP_SHARED_ENTRIES_0_TO_15,
    plain<QUE_LANDING_GEAR_DOWN>,  // 16
    plain<QP_RADAR_LOCK_TONE>,     // 17
    plain<QUE_MAIN>,               // 18: QUESSARIL F1
    silence,                       // 19
};

// Differs from the QUESSARIL table in entry 16, which is silence here, in the main theme at 18,
// and in having one more entry, 20.
constexpr StartRoutine PERIDANTH_ENTRIES[] = {
    QP_SHARED_ENTRIES_0_TO_15,
    silence,                    // 16
    plain<QP_RADAR_LOCK_TONE>,  // 17
    plain<PER_MAIN>,            // 18: PERIDANTH F1
    silence,                    // 19
    silence,                    // 20
};
#undef QP_SHARED_ENTRIES_0_TO_15

// Entry 0 is the main theme here, not a stop as in GENERAL_ENTRIES. The function keys do not
// follow the entry order: F3 is 31, F5 is 38 and F8 is 4. The silence entries keep later numbers
// in place: without 35 to 37, the sonar pulse of F5 would move from 38 to 35.
constexpr StartRoutine TALMERAN_ENTRIES[] = {
    plain<TAL_MAIN>,                 // 0: F1
    plain<TAL_END_MUSIC>,            // 1: F2
    silence,                         // 2
    plain<TAL_MISSILE_LAUNCH>,       // 3
    plain<TAL_EXPLOSION_BLAST>,      // 4: F8
    plain<TAL_HELICOPTER>,           // 5
    plain<TAL_BUZZER>,               // 6
    plain<TAL_BEEPS>,                // 7
    plain<TAL_PULSE_LOOP>,           // 8
    plain<TAL_JET_PASS>,             // 9
    plain<TAL_SPLASH>,               // 10
    plain<TAL_SUB_MOTOR_START>,      // 11
    plain<TAL_TORPEDO_RUN>,          // 12
    plain<TAL_REFINERY_FIRE_BURN>,   // 13: F6
    plain<TAL_ENGINE_LOOP>,          // 14
    plain<TAL_BUBBLES>,              // 15
    plain<TAL_CONCRETE>,             // 16
    plain<TAL_FLAGS_DRUMS>,          // 17
    plain<TAL_FLAGS>,                // 18: F4
    silence,                         // 19
    plain<TAL_SATELLITE>,            // 20
    plain<TAL_RUN_AGROUND>,          // 21
    plain<TAL_FLYBY_ON_3>,           // 22
    plain<TAL_FIST_POUNDING_BLOWS>,  // 23: F7
    plain<TAL_RUMBLE_EXPLOSION>,     // 24
    plain<TAL_DOUBLE_EXPLOSION>,     // 25
    plain<TAL_DISTANT_EXPLOSION>,    // 26
    plain<TAL_DEPTH_CHARGE>,         // 27
    plain<TAL_CYMBAL_CRASH>,         // 28
    plain<TAL_DISTRESS_CALL>,        // 29
    silence,                         // 30
    plain<TAL_SCOTTISH_PORT>,        // 31: F3
    plain<TAL_SONAR_LOCK>,           // 32
    plain<TAL_TORPEDO_LAUNCH>,       // 33
    plain<TAL_INCOMING_MISSILE>,     // 34
    silence,                         // 35
    silence,                         // 36
    silence,                         // 37
    plain<TAL_SONAR_PULSE_PING>,     // 38: F5
    silence,                         // 39
    silence,                         // 40
};

// These checks catch a line added or lost, such as 16 shared entries plus 4 making 20 for
// QUESSARIL. Two entries that were swapped would still pass, so the numbers in the comments have
// to be compared by hand.
static_assert(std::size(GENERAL_ENTRIES) == 41);
static_assert(std::size(QUESSARIL_ENTRIES) == 20);
static_assert(std::size(PERIDANTH_ENTRIES) == 21);
static_assert(std::size(TALMERAN_ENTRIES) == 41);

}  // namespace

// The arrays above are private to this source file, and these four objects are how other code
// reaches them. A const object at namespace scope has internal linkage unless an earlier
// declaration makes it extern, so such a declaration must come before these definitions.
const PlayTable GENERAL_PLAY_TABLE = play_table(GENERAL_ENTRIES);
const PlayTable QUESSARIL_PLAY_TABLE = play_table(QUESSARIL_ENTRIES);
const PlayTable PERIDANTH_PLAY_TABLE = play_table(PERIDANTH_ENTRIES);
const PlayTable TALMERAN_PLAY_TABLE = play_table(TALMERAN_ENTRIES);
