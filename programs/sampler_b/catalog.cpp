// sampler_b's catalog: the three PlayTables, what each entry starts, and
// the program's own StartRoutines and cue routines.

#include "catalog.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "catalog/mood.h"
#include "catalog/start_routines.h"
#include "catalog/tones.h"
#include "content/streams.h"

using namespace streams;

namespace {

// idle_all_tracks as an entry: every track finishes its event and ends.
void idle_all(START_ROUTINE_PARAMS) { idle_all_tracks(); }

// --- NIMBERGAST -----------------------------------------------------------------
constexpr Binding NIM_MAIN[] = {{0, NIM_MAIN_T0, nullptr}, {1, NIM_MAIN_T1, nullptr}, {2, NIM_MAIN_T2, nullptr},
                                {3, NIM_MAIN_T3, nullptr}, {4, NIM_MAIN_T4, nullptr}, {5, NIM_MAIN_T5, nullptr},
                                {6, NIM_MAIN_T6, nullptr}};
// A track has one current Stream, so effects bound to the same track take it from one another. The
// shot, the typewriter and the fist fight all use track 3; the desk drawer is on 4 and does not
// compete with them.
constexpr Binding NIM_PISTOL_SHOT[] = {{3, NIM_RICOCHET, nullptr}};
constexpr Binding NIM_DESK_DRAWER[] = {{4, NIM_DRAWER_SHUT, nullptr}};
constexpr Binding NIM_TYPEWRITER[] = {{3, NIM_TYPEWRITER_LINE, nullptr}};
constexpr Binding NIM_FIST_FIGHT[] = {{3, NIM_PUNCHES, nullptr}};
// The engine start, the cornering and one part of the car crash share track 5, so a new driving
// sound replaces the last one instead of sounding on top of it.
constexpr Binding NIM_CAR_START[] = {{5, NIM_CAR_ENGINE, nullptr}};
constexpr Binding NIM_CORNERING[] = {{5, NIM_TYRE_SCREECH, nullptr}};
constexpr Binding NIM_CAMERA_CLICK[] = {{3, NIM_CAMERA_SHUTTER, nullptr}};
constexpr Binding NIM_BUG_PLANT[] = {{3, NIM_BUG_PLANT_T3, nullptr}, {4, NIM_BUG_PLANT_T4, nullptr}};
constexpr Binding NIM_PICK_LOCK[] = {{3, NIM_LOCK_PICKING, nullptr}};
constexpr Binding NIM_KEYPAD_LOCK[] = {{3, NIM_KEYPAD_TONES, nullptr}};
constexpr Binding NIM_DOOR_OPENS[] = {{4, NIM_OPEN_DOOR, nullptr}};
constexpr Binding NIM_DOOR_CLOSES[] = {{4, NIM_CLOSE_DOOR, nullptr}};
constexpr Binding NIM_LOW_JET[] = {{4, NIM_JET_ROAR, nullptr}};
constexpr Binding NIM_KNIFE_THROW[] = {{3, NIM_KNIFE_THUD, nullptr}};
constexpr Binding NIM_BOMB[] = {{3, NIM_BOMB_BLAST, nullptr}};
// Track 7 lies outside the main theme, whose bindings run from 0 to 6. The crash takes track 5
// from the theme, but its second part displaces none of the theme's tracks.
constexpr Binding NIM_CAR_CRASH[] = {{5, NIM_CAR_CRASH_T5, nullptr}, {7, NIM_CAR_CRASH_T7, nullptr}};
constexpr Binding NIM_TELEPHONE_RINGS[] = {{2, NIM_PHONE_RING, nullptr}};
// On the same track as the ringing, so that lifting the receiver takes the track away from the
// bell.
constexpr Binding NIM_RECEIVER_LIFTED[] = {{2, NIM_DIAL_TONE, nullptr}};
constexpr Binding NIM_SUBMACHINE_GUN[] = {{7, NIM_SMG_FIRE, nullptr}};
// Entries 23 and 25.
constexpr Binding NIM_RIFLE_SHOT[] = {{1, NIM_RIFLE_SHOT_T1, nullptr}, {7, NIM_RIFLE_SHOT_T7, nullptr}};
constexpr Binding NIM_MOCKING_APPLAUSE[] = {{7, NIM_SLOW_CLAPS, nullptr}};
constexpr Binding NIM_CIRCUIT_SWITCH[] = {{0, NIM_CIRCUIT_T0, nullptr}, {4, NIM_CIRCUIT_T4, nullptr}};
constexpr Binding NIM_TELEPHONE_TAP[] = {{0, NIM_PHONE_TAP, nullptr}};
constexpr Binding NIM_SECRET_KNOCK[] = {{0, NIM_KNOCK_PATTERN, nullptr}};
constexpr Binding NIM_REVOLVER[] = {{0, NIM_REVOLVER_SHOT, nullptr}};
constexpr Binding NIM_COCKTAIL[] = {{0, NIM_SHAKER_ICE, nullptr}};
constexpr Binding NIM_FILING_CABINET[] = {{3, NIM_FILE_DRAWER, nullptr}};
constexpr Binding NIM_INTRUDER_ALARM[] = {{4, NIM_ALARM_WARBLE, nullptr}};
// Names tracks 0 to 4 and no others, so these bindings give tracks 5 to 7 nothing new to play.
constexpr Binding NIM_ARMING_SCREEN[] = {{0, NIM_ARMING_T0, nullptr}, {1, NIM_ARMING_T1, nullptr},
                                         {2, NIM_ARMING_T2, nullptr}, {3, NIM_ARMING_T3, nullptr},
                                         {4, NIM_ARMING_T4, nullptr}};
// The first member of a Binding is the track number, not the position in the list: the third
// binding here is for track 7, and tracks 2 to 6 are left out.
constexpr Binding NIM_LAUNDRY[] = {{0, NIM_LAUNDRY_T0, nullptr}, {1, NIM_LAUNDRY_T1, nullptr},
                                   {7, NIM_LAUNDRY_T7, nullptr}};
constexpr Binding NIM_OFFICE[] = {{0, NIM_OFFICE_T0, nullptr}, {1, NIM_OFFICE_T1, nullptr},
                                  {2, NIM_OFFICE_T2, nullptr}, {3, NIM_OFFICE_T3, nullptr},
                                  {4, NIM_OFFICE_T4, nullptr}, {5, NIM_OFFICE_T5, nullptr}};
constexpr Binding NIM_BEACH[] = {{0, NIM_BEACH_T0, nullptr}, {1, NIM_BEACH_T1, nullptr}, {2, NIM_BEACH_T2, nullptr},
                                 {3, NIM_BEACH_T3, nullptr}, {4, NIM_BEACH_T4, nullptr}, {7, NIM_BEACH_T7, nullptr}};
constexpr Binding NIM_CASINO[] = {{0, NIM_CASINO_T0, nullptr}, {1, NIM_CASINO_T1, nullptr}, {2, NIM_CASINO_T2, nullptr},
                                  {3, NIM_CASINO_T3, nullptr}, {7, NIM_CASINO_T7, nullptr}};
constexpr Binding NIM_JET_FIGHTER[] = {{0, NIM_JET_TAKEOFF, nullptr}};
constexpr Binding NIM_GRENADE[] = {{0, NIM_GRENADE_ROLL, nullptr}};

// The suspense layers' Streams and the bytes the layers write into them.
static_assert(streams::GAP_STREAM_SIZE == ::GAP_STREAM_SIZE);
// Ties the mark inside the gap Stream to the offset constant. If an edit to the Stream moves the
// duration byte, the build stops here, where otherwise a write at the old offset would change some
// other byte.
static_assert(GAP_STREAM_AT_GAP - GAP_STREAM == GAP_DURATION_OFFSET);
// One offset has to serve all four pulse phrases, so the velocity byte must sit at the same
// distance from the start of each. Adding a command ahead of it in one phrase means adding the
// same number of bytes in the other three.
static_assert(PULSE_PHRASE_1_AT_LOUDNESS - PULSE_PHRASE_1 == PULSE_VELOCITY_OFFSET &&
              PULSE_PHRASE_2_AT_LOUDNESS - PULSE_PHRASE_2 == PULSE_VELOCITY_OFFSET &&
              PULSE_PHRASE_3_AT_LOUDNESS - PULSE_PHRASE_3 == PULSE_VELOCITY_OFFSET &&
              PULSE_PHRASE_4_AT_LOUDNESS - PULSE_PHRASE_4 == PULSE_VELOCITY_OFFSET);
// The four pulse phrases can stand in for one another only if they last equally long. A phrase one
// tick too long would put whatever follows it one tick behind the pulse.
static_assert(PULSE_PHRASE_1_LENGTH_TICKS == PULSE_PERIOD && PULSE_PHRASE_2_LENGTH_TICKS == PULSE_PERIOD &&
              PULSE_PHRASE_3_LENGTH_TICKS == PULSE_PERIOD && PULSE_PHRASE_4_LENGTH_TICKS == PULSE_PERIOD);
// Holds the eight phrases of level 5 to one pulse period as well, so that each starts and ends
// with a pulse phrase. The check names level 5 alone; the phrases of levels 1 to 4 are not
// measured here.
static_assert(LEVEL_5_PHRASE_1_LENGTH_TICKS == PULSE_PERIOD && LEVEL_5_PHRASE_2_LENGTH_TICKS == PULSE_PERIOD &&
              LEVEL_5_PHRASE_3_LENGTH_TICKS == PULSE_PERIOD && LEVEL_5_PHRASE_4_LENGTH_TICKS == PULSE_PERIOD &&
              LEVEL_5_PHRASE_5_LENGTH_TICKS == PULSE_PERIOD && LEVEL_5_PHRASE_6_LENGTH_TICKS == PULSE_PERIOD &&
              LEVEL_5_PHRASE_7_LENGTH_TICKS == PULSE_PERIOD && LEVEL_5_PHRASE_8_LENGTH_TICKS == PULSE_PERIOD);
// The ostinato's length is also kept as a constant, and the two must change together.
static_assert(OSTINATO_STREAM_LENGTH_TICKS == OSTINATO_TICKS);

}  // namespace

// The phrases of all five levels lie in one flat list of 48, so position alone tells the level: 0
// to 15 are level 1, then come eight each for level 2 (16 to 23), level 3 (24 to 31), level 4 (32
// to 39) and level 5 (40 to 47). Adding or removing a phrase shifts the levels after it.
const SuspenseContent NIMBERGAST_SUSPENSE = {
    GAP_STREAM,
    {PULSE_PHRASE_1, PULSE_PHRASE_2, PULSE_PHRASE_3, PULSE_PHRASE_4},
    {LEVEL_1_PHRASE_1,  LEVEL_1_PHRASE_2,  LEVEL_1_PHRASE_3,  LEVEL_1_PHRASE_4,  LEVEL_1_PHRASE_5,  LEVEL_1_PHRASE_6,
     LEVEL_1_PHRASE_7,  LEVEL_1_PHRASE_8,  LEVEL_1_PHRASE_9,  LEVEL_1_PHRASE_10, LEVEL_1_PHRASE_11, LEVEL_1_PHRASE_12,
     LEVEL_1_PHRASE_13, LEVEL_1_PHRASE_14, LEVEL_1_PHRASE_15, LEVEL_1_PHRASE_16, LEVEL_2_PHRASE_1,  LEVEL_2_PHRASE_2,
     LEVEL_2_PHRASE_3,  LEVEL_2_PHRASE_4,  LEVEL_2_PHRASE_5,  LEVEL_2_PHRASE_6,  LEVEL_2_PHRASE_7,  LEVEL_2_PHRASE_8,
     LEVEL_3_PHRASE_1,  LEVEL_3_PHRASE_2,  LEVEL_3_PHRASE_3,  LEVEL_3_PHRASE_4,  LEVEL_3_PHRASE_5,  LEVEL_3_PHRASE_6,
     LEVEL_3_PHRASE_7,  LEVEL_3_PHRASE_8,  LEVEL_4_PHRASE_1,  LEVEL_4_PHRASE_2,  LEVEL_4_PHRASE_3,  LEVEL_4_PHRASE_4,
     LEVEL_4_PHRASE_5,  LEVEL_4_PHRASE_6,  LEVEL_4_PHRASE_7,  LEVEL_4_PHRASE_8,  LEVEL_5_PHRASE_1,  LEVEL_5_PHRASE_2,
     LEVEL_5_PHRASE_3,  LEVEL_5_PHRASE_4,  LEVEL_5_PHRASE_5,  LEVEL_5_PHRASE_6,  LEVEL_5_PHRASE_7,  LEVEL_5_PHRASE_8},
    OSTINATO_STREAM,
};

namespace {

// --- WELKARINE ------------------------------------------------------------------
// The main theme: the intro once, then the body for ever; or the body once,
// then the ending; or the intro once, then silence.
constexpr Binding WEL_MAIN[] = {{0, WEL_MAIN_INTRO_T0, WEL_MAIN_BODY_T0}, {1, WEL_MAIN_INTRO_T1, WEL_MAIN_BODY_T1},
                                {2, WEL_MAIN_INTRO_T2, WEL_MAIN_BODY_T2}, {3, WEL_MAIN_INTRO_T3, WEL_MAIN_BODY_T3}};
// The body Streams that follow the intro in WEL_MAIN come first here. Entry 13 therefore goes back
// to the beginning of the body and does not pick up the theme where it stood.
constexpr Binding WEL_MAIN_ENDING[] = {{0, WEL_MAIN_BODY_T0, WEL_MAIN_END_T0}, {1, WEL_MAIN_BODY_T1, WEL_MAIN_END_T1},
                                       {2, WEL_MAIN_BODY_T2, WEL_MAIN_END_T2}, {3, WEL_MAIN_BODY_T3, WEL_MAIN_END_T3}};
// IDLE_STREAM in the follow-up place is what brings the silence after the intro; WEL_MAIN has the
// body in that place.
constexpr Binding WEL_MAIN_INTRO[] = {{0, WEL_MAIN_INTRO_T0, IDLE_STREAM}, {1, WEL_MAIN_INTRO_T1, IDLE_STREAM},
                                      {2, WEL_MAIN_INTRO_T2, IDLE_STREAM}, {3, WEL_MAIN_INTRO_T3, IDLE_STREAM}};
constexpr Binding WEL_HIT[] = {{1, WEL_HIT_TARGET, nullptr}};
constexpr Binding WEL_CANNON_FIRE[] = {{0, WEL_CANNON, nullptr}};
constexpr Binding WEL_MACHINE_GUNS[] = {{1, WEL_GUNFIRE, nullptr}};
constexpr Binding WEL_BOMBS_AWAY[] = {{1, WEL_BOMB_WHISTLE, nullptr}};
constexpr Binding WEL_FLAK[] = {{1, WEL_FLAK_SHELLS, nullptr}};
constexpr Binding WEL_BALLOON_BURNS[] = {{1, WEL_BALLOON_FIRE, nullptr}};
// The crash needs tracks 1 and 2, so it takes over from the effects on track 1, such as the guns
// and the flak, and also from the splash on track 2.
constexpr Binding WEL_CRASH[] = {{1, WEL_PLANE_CRASH_T1, nullptr}, {2, WEL_PLANE_CRASH_T2, nullptr}};
constexpr Binding WEL_WE_ARE_HIT[] = {{1, WEL_MOTOR_DYING, nullptr}};
constexpr Binding WEL_BURST[] = {{1, WEL_GUN_BURST, nullptr}};
constexpr Binding WEL_TAXIING[] = {{1, WEL_WHEEL_RUMBLE, nullptr}};
constexpr Binding WEL_BARROOM[] = {{0, WEL_BARROOM_T0, nullptr}, {1, WEL_BARROOM_T1, nullptr},
                                   {2, WEL_BARROOM_T2, nullptr}};
constexpr Binding WEL_PARADE[] = {{0, WEL_PARADE_T0, nullptr}, {1, WEL_PARADE_T1, nullptr}, {2, WEL_PARADE_T2, nullptr},
                                  {3, WEL_PARADE_T3, nullptr}};
constexpr Binding WEL_HANGAR[] = {{0, WEL_HANGAR_T0, nullptr}, {1, WEL_HANGAR_T1, nullptr}, {2, WEL_HANGAR_T2, nullptr},
                                  {3, WEL_HANGAR_T3, nullptr}};
constexpr Binding WEL_PARTY[] = {{0, WEL_PARTY_T0, nullptr}, {1, WEL_PARTY_T1, nullptr}, {2, WEL_PARTY_T2, nullptr},
                                 {3, WEL_PARTY_T3, nullptr}};
constexpr Binding WEL_TWOSTEP[] = {{0, WEL_TWOSTEP_T0, nullptr}, {1, WEL_TWOSTEP_T1, nullptr},
                                   {2, WEL_TWOSTEP_T2, nullptr}, {3, WEL_TWOSTEP_T3, nullptr}};
constexpr Binding WEL_SPLASH[] = {{2, WEL_PLANE_SPLASH, nullptr}};

// Entry 11: the burst's velocity is 100 less two for each step of distance
// (the first argument); 0 to 50 steps give 100 down to 0.
constexpr std::uint8_t BURST_NEAR_VELOCITY = 100;
// The burst routine writes through this mark, so the mark must stay on the argument of the
// velocity command. A command put in front of it would move the argument and fail this check.
static_assert(WEL_GUN_BURST_AT_LOUDNESS - WEL_GUN_BURST == 3, "the velocity command's argument is byte 3");

// Changes the Stream itself and then starts it. The write comes first so that the track cannot
// read the velocity of the burst before. For example, distance 10 stores 100 - 20 = 80, and the
// byte keeps that value until the next call. The second argument is not used.
void welkarine_burst(std::uint16_t distance, std::uint16_t) {
  *WEL_GUN_BURST_AT_LOUDNESS = static_cast<std::uint8_t>(BURST_NEAR_VELOCITY - 2 * distance);
  // WEL_BURST points at the Stream just changed, not at a copy, so the binding itself needs no
  // velocity.
  start_bindings(WEL_BURST);
}

// Entry 14: the string bass starts past its opening (its mix, 10 bytes),
// which its first inner-loop repeat and every later pass then include.
constexpr std::size_t SAD_BASS_OPENING = 10;
// The bass is started at the mark but looped from the start of the Stream, so the opening between
// them must be exactly the 10 bytes that are meant to be skipped the first time.
static_assert(WEL_SAD_T2_AT_BODY - WEL_SAD_T2 == SAD_BASS_OPENING);
constexpr Binding WEL_SAD[] = {{0, WEL_SAD_T0, nullptr}, {1, WEL_SAD_T1, nullptr}, {2, WEL_SAD_T2_AT_BODY, nullptr}};

// A Binding can name a first Stream and a follow-up, but has no place for a separate inner-loop
// start. The routine therefore starts the three tracks in the usual way and then corrects the bass
// track's state by hand.
void welkarine_sad_music(START_ROUTINE_PARAMS) {
  start_bindings(WEL_SAD);
  // A reference, not a copy: the assignments below must reach the shared track state. The 2 has to
  // match the track of the bass in WEL_SAD.
  TrackState& bass = track_set.tracks[2];
  // The old guard value is kept and put back at the end, not simply cleared, so that a guard
  // already held when this routine is called stays held after it.
  const std::uint8_t saved_guard = track_set.guard;
  track_set.guard = GUARD_HELD;
  // Inner-loop repeats go back to inner_start and later passes to next_start. Both are moved from
  // the mark to the true start of the Stream, 10 bytes earlier, and both are needed: with one
  // alone, either the repeats or the later passes would still leave out the opening. This has to
  // follow start_bindings, which sets up the track.
  bass.inner_start = WEL_SAD_T2;
  bass.next_start = WEL_SAD_T2;
  track_set.guard = saved_guard;
}

// --- ZORATHEL -------------------------------------------------------------------
constexpr Binding ZOR_MAIN[] = {{0, ZOR_MAIN_T0, nullptr}, {1, ZOR_MAIN_T1, nullptr}, {2, ZOR_MAIN_T2, nullptr},
                                {3, ZOR_MAIN_T3, nullptr}, {4, ZOR_MAIN_T4, nullptr}, {5, ZOR_MAIN_T5, nullptr}};
// Our blaster is on track 1 and the enemy's on track 2, so an exchange of fire can overlap. The
// probe, the charged shot, the flak and the turret volley are on track 1 too and take it from our
// blaster.
constexpr Binding ZOR_OUR_BLASTER[] = {{1, ZOR_OUR_LASER, nullptr}};
constexpr Binding ZOR_ENEMY_BLASTER[] = {{2, ZOR_ENEMY_LASER, nullptr}};
constexpr Binding ZOR_PROBE[] = {{1, ZOR_LAUNCH_PROBE, nullptr}};
constexpr Binding ZOR_WARM_UP_GUN[] = {{1, ZOR_CHARGED_SHOT, nullptr}};
constexpr Binding ZOR_FIGHTER_PASS[] = {{3, ZOR_FIGHTER_ROAR, nullptr}};
constexpr Binding ZOR_MISSILE[] = {{3, ZOR_MISSILE_FLIGHT, nullptr}};
constexpr Binding ZOR_HIT[] = {{5, ZOR_SHIP_HIT, nullptr}};
constexpr Binding ZOR_ROBOT_ARM[] = {{4, ZOR_SERVO_WHINE, nullptr}};
constexpr Binding ZOR_REFUELING[] = {{4, ZOR_FUEL_PUMP, nullptr}};
constexpr Binding ZOR_EXPLOSION[] = {{2, ZOR_BLAST_AND_FIRE, nullptr}};
constexpr Binding ZOR_FLAK[] = {{1, ZOR_FLAK_BURSTS, nullptr}};
constexpr Binding ZOR_LIGHT_SPEED[] = {{0, ZOR_HYPERDRIVE, nullptr}};
constexpr Binding ZOR_TURRET_VOLLEY[] = {{1, ZOR_TURRET_SHOTS, nullptr}};
// Fills tracks 0 to 3 and leaves 4 and 5 alone, so that effects such as the sensor ping on 4 and
// the console beeps on 5 can sound over the engine room.
constexpr Binding ZOR_ENGINE_ROOM[] = {{0, ZOR_ENGINE_T0, nullptr}, {1, ZOR_ENGINE_T1, nullptr},
                                       {2, ZOR_ENGINE_T2, nullptr}, {3, ZOR_ENGINE_T3, nullptr}};
constexpr Binding ZOR_DOCK[] = {{3, ZOR_DOCKING, nullptr}};
constexpr Binding ZOR_POWER_DOWN[] = {{4, ZOR_ENGINE_WIND_DOWN, nullptr}};
constexpr Binding ZOR_DISTANT_EXPLOSION[] = {{0, ZOR_FAR_RUMBLE, nullptr}};
constexpr Binding ZOR_SHIP_BREAKUP[] = {{5, ZOR_EXPLOSION_CHAIN, nullptr}};
constexpr Binding ZOR_CONSOLE_ACK[] = {{5, ZOR_ACK_BEEPS, nullptr}};
constexpr Binding ZOR_SENSOR_PING[] = {{4, ZOR_PING_ECHOES, nullptr}};
constexpr Binding ZOR_RED_ALERT[] = {{4, ZOR_KLAXON, nullptr}};
constexpr Binding ZOR_COMPUTING[] = {{4, ZOR_COMPUTER_BEEPS, nullptr}};
constexpr Binding ZOR_INCOMING_CALL[] = {{4, ZOR_CALL_CHIME, nullptr}};

// The ship's tones: the programs of the MIDI channel 7 tone entries.
constexpr std::uint8_t SHIP_TONE_MAIN_ENGINE = 18;
constexpr std::uint8_t SHIP_TONE_FIGHTER = 45;
// Shared by two entries: 16, which goes through ship_tone_if_silent, and 57, which goes through
// ship_tone_on. A change here is heard in both.
constexpr std::uint8_t SHIP_TONE_CRUISE = 53;
// That this equals the number of the entry using it, 56, is no rule: this is a MIDI program, the
// other a place in the table.
constexpr std::uint8_t SHIP_TONE_COCKPIT = 56;

// --- the cue-able pieces and their mood routines ----------------------------------
// A cue-able piece starts the cycle clock with its period, then its tracks.
template <std::int16_t PIECE, std::uint16_t PERIOD, auto& BINDINGS>
void cue_piece(START_ROUTINE_PARAMS) {
  // PIECE is the number by which the cue table finds the piece's two mood routines, so it must
  // match the rows there. The entries give a PERIOD above 1 to pieces 31, 36, 37, 43 and 47; the
  // last four have cue routines that start Streams, and those have to fall on the bar.
  start_cycle(PIECE, PERIOD);
  start_bindings(BINDINGS);
}

// A mood's velocities: the track, and the velocity its later notes take.
struct TrackVelocity {
  // Index into track_set.tracks, counted from 0.
  std::uint8_t track;
  // With 0 a mood takes a track out without stopping it. The track goes on running in step with
  // the others, so a later mood can bring it back at the right place in the music.
  std::uint8_t velocity;
};
// N is deduced from the array, so a list can hold as many tracks as the piece needs and there is
// no count to keep up to date.
template <std::size_t N>
void set_velocities(const TrackVelocity (&list)[N]) {
  // Changes the velocity and nothing else: the tracks keep their place in their Streams. A track
  // that is not in the list keeps the velocity it has, so each mood of a piece must list every
  // track that another of its moods changes.
  for (const auto& [track, velocity] : list) track_set.tracks[track].velocity = velocity;
}
// A cue table holds plain routines without arguments. Giving the list as a template argument makes
// one such routine for each list, with no function to write by hand.
template <auto& VELOCITIES>
void velocities() {
  set_velocities(VELOCITIES);
}
// The routine of the moods other than 0 where mood 1 differs from 2 and up.
template <auto& MOOD_1, auto& MOOD_2_UP>
void velocities_by_mood() {
  // The mood is read when the routine runs, not when it was asked for. Mood 0 has its own routine
  // in the cue table; if it came here, it would fall into the else branch with moods 2 and up.
  if (mood_number == 1) {
    set_velocities(MOOD_1);
  } else {
    set_velocities(MOOD_2_UP);
  }
}
// Does for a cue routine what a Binding list does for a table entry. It takes no start arguments
// and leaves the cycle clock alone, so the bar goes on being counted from where the piece began.
template <auto& BINDINGS>
void start_section() {
  start_bindings(BINDINGS);
}
// A mood that changes nothing.
void unchanged() {}

// Piece 30, Grivnak: mood 0 the growling lead over the pad, mood 1 adds the
// drum, the moods above that hand the lead to the singing voice.
constexpr Binding GRIVNAK[] = {{0, GRIVNAK_T0, GRIVNAK_T0_AT_BODY}, {1, GRIVNAK_T1, GRIVNAK_T1_AT_BODY},
                               {2, GRIVNAK_T2, GRIVNAK_T2_AT_BODY}, {3, GRIVNAK_T3, GRIVNAK_T3_AT_BODY}};
// All four tracks loop to a mark behind their opening. The opening is then played once, and
// nothing it sets can be applied again over the velocities a mood has chosen. The offsets are 6
// bytes for track 0 and 4 for the others, and must follow any edit to an opening.
static_assert(GRIVNAK_T0_AT_BODY - GRIVNAK_T0 == 6 && GRIVNAK_T1_AT_BODY - GRIVNAK_T1 == 4 &&
              GRIVNAK_T2_AT_BODY - GRIVNAK_T2 == 4 && GRIVNAK_T3_AT_BODY - GRIVNAK_T3 == 4);
// The voice on track 1 is at 0, not left out of the list: coming back from a higher mood, it would
// otherwise keep its 100.
constexpr TrackVelocity GRIVNAK_MOOD_0[] = {{0, 95}, {1, 0}, {2, 60}, {3, 0}};
// Differs from mood 0 in track 3 alone, which goes from 0 to 62.
constexpr TrackVelocity GRIVNAK_MOOD_1[] = {{0, 95}, {1, 0}, {2, 60}, {3, 62}};
// From mood 1 to mood 2 the lead on track 0 falls from 95 to 0 while track 1 rises from 0 to 100;
// the pad goes from 60 to 70 and the drum from 62 to 70.
constexpr TrackVelocity GRIVNAK_MOOD_UP[] = {{0, 0}, {1, 100}, {2, 70}, {3, 70}};

// Piece 31, Selluvar: mood 2 brings in track 4, the moods above it track 3.
constexpr Binding SELLUVAR[] = {{0, SELLUVAR_T0, SELLUVAR_T0_AT_BODY}, {1, SELLUVAR_T1, SELLUVAR_T1_AT_BODY},
                                {2, SELLUVAR_T2, SELLUVAR_T2_AT_BODY}, {3, SELLUVAR_T3, SELLUVAR_T3_AT_BODY},
                                {4, SELLUVAR_T4, SELLUVAR_T4_AT_BODY}};
// Tracks 3 and 4, the two that moods bring in and out, have openings of 6 bytes; the other three
// have 4.
static_assert(SELLUVAR_T0_AT_BODY - SELLUVAR_T0 == 4 && SELLUVAR_T1_AT_BODY - SELLUVAR_T1 == 4 &&
              SELLUVAR_T2_AT_BODY - SELLUVAR_T2 == 4 && SELLUVAR_T3_AT_BODY - SELLUVAR_T3 == 6 &&
              SELLUVAR_T4_AT_BODY - SELLUVAR_T4 == 6);
// Used for mood 1 as well, so the step from mood 0 to 1 is not heard in this piece.
constexpr TrackVelocity SELLUVAR_MOOD_0[] = {{0, 70}, {1, 70}, {2, 70}, {3, 0}, {4, 0}};
// The three tracks below make room for the entry: they go from 70 down to 65 as track 4 comes in
// at 85.
constexpr TrackVelocity SELLUVAR_MOOD_2[] = {{0, 65}, {1, 65}, {2, 65}, {3, 0}, {4, 85}};
// The counterpart of the list for mood 2, with tracks 3 and 4 exchanged; the two are never heard
// together.
constexpr TrackVelocity SELLUVAR_MOOD_3_UP[] = {{0, 65}, {1, 65}, {2, 65}, {3, 85}, {4, 0}};
// Written out because the moods above 0 fall into three cases here, while velocities_by_mood tells
// only two apart.
void selluvar_other_moods() {
  if (mood_number == 1) {
    set_velocities(SELLUVAR_MOOD_0);
  } else if (mood_number == 2) {
    set_velocities(SELLUVAR_MOOD_2);
  } else {
    set_velocities(SELLUVAR_MOOD_3_UP);
  }
}

// Piece 32: the bell pad on track 2 comes and goes.
constexpr Binding PIECE_32[] = {{0, PIECE_32_T0, nullptr}, {1, PIECE_32_T1, nullptr},
                                {2, PIECE_32_T2, PIECE_32_T2_AT_BODY}, {3, PIECE_32_T3, nullptr}};
// Track 2 is the one whose velocity the moods set, and the one that loops past its opening. The
// other tracks have no such mark because no mood touches them.
static_assert(PIECE_32_T2_AT_BODY - PIECE_32_T2 == 4);
// The list names track 2 alone, so the other three tracks play on unchanged in all moods.
constexpr TrackVelocity PIECE_32_MOOD_0[] = {{2, 0}};
constexpr TrackVelocity PIECE_32_MOOD_UP[] = {{2, 45}};

// Piece 33, Yzzet: the tune on track 0 comes and goes.
constexpr Binding YZZET[] = {{0, YZZET_T0, YZZET_T0_AT_BODY}, {1, YZZET_T1, nullptr}, {2, YZZET_T2, nullptr}};
// The same arrangement as in piece 32, here for track 0: the 4-byte opening is not repeated, so it
// cannot undo the velocity a mood has set.
static_assert(YZZET_T0_AT_BODY - YZZET_T0 == 4);
constexpr TrackVelocity YZZET_MOOD_0[] = {{0, 0}};
constexpr TrackVelocity YZZET_MOOD_UP[] = {{0, 44}};

// Piece 34: the choir on track 2 comes and goes.
constexpr Binding PIECE_34[] = {{0, PIECE_34_T0, nullptr}, {1, PIECE_34_T1, nullptr},
                                {2, PIECE_34_T2, PIECE_34_T2_AT_BODY}};
// Only the choir's track needs the loop mark, as the moods set no other track of this piece.
static_assert(PIECE_34_T2_AT_BODY - PIECE_34_T2 == 4);
constexpr TrackVelocity PIECE_34_MOOD_0[] = {{2, 0}};
constexpr TrackVelocity PIECE_34_MOOD_UP[] = {{2, 60}};

// Piece 35, Tashkell: four set-up Streams, each leading into the one body,
// so that the voices enter 16 ticks apart. Mood 0 leaves voices 3 and 4
// barely audible; the other moods bring them up and voice 2 with them.
constexpr Binding TASHKELL[] = {{0, TASHKELL_VOICE_1, TASHKELL_BODY}, {1, TASHKELL_VOICE_2, TASHKELL_BODY},
                                {2, TASHKELL_VOICE_3, TASHKELL_BODY}, {3, TASHKELL_VOICE_4, TASHKELL_BODY}};
// Voices are counted from 1 and tracks from 0, so voice 2 is track 1. Voice 1, on track 0, is in
// neither list and keeps its own velocity in every mood.
constexpr TrackVelocity TASHKELL_MOOD_0[] = {{1, 72}, {2, 1}, {3, 1}};
// The voices step down by 12 from one to the next: 90, 78, 66.
constexpr TrackVelocity TASHKELL_MOOD_UP[] = {{1, 90}, {2, 78}, {3, 66}};

// Piece 36: mood 0 starts the one-bar layers of tracks 2 and 3 afresh on
// the bar; the other moods let them end.
constexpr Binding PIECE_36[] = {{0, PIECE_36_T0, nullptr}, {1, PIECE_36_T1, nullptr}, {2, PIECE_36_T2, nullptr},
                                {3, PIECE_36_T3, nullptr}};
// The same Streams that the whole piece binds to these tracks. Tracks 0 and 1 are left out, so
// they play on while the layers start again from the beginning.
constexpr Binding PIECE_36_LAYERS[] = {{2, PIECE_36_T2, nullptr}, {3, PIECE_36_T3, nullptr}};
// The layers are stopped here, not set to velocity 0, so they have no place in the music to come
// back to. That is why mood 0 starts them anew, and why the piece has a period of 80 and not 1.
void piece_36_layers_out() {
  idle_track(2);
  idle_track(3);
}

// Piece 37: mood 0 starts the choir of track 0 afresh on the bar; the other
// moods let it end.
constexpr Binding PIECE_37_CHOIR[] = {{0, PIECE_37_T0, PIECE_37_T0_AT_BODY}};
// Starting the piece includes the choir, so it is heard until a mood takes it out. The choir's
// binding must stay the same as the one in PIECE_37_CHOIR, which mood 0 uses to bring it back.
constexpr Binding PIECE_37[] = {{1, PIECE_37_T1, nullptr}, {0, PIECE_37_T0, PIECE_37_T0_AT_BODY}};
static_assert(PIECE_37_T0_AT_BODY - PIECE_37_T0 == 6);
// Track 1 is not touched, so the rest of the piece plays on without the choir.
void piece_37_choir_out() { idle_track(0); }

// Piece 38, Gearwight: the random chords of track 4 come and go.
constexpr Binding GEARWIGHT[] = {{0, GEARWIGHT_T0, nullptr}, {1, GEARWIGHT_T1, nullptr}, {2, GEARWIGHT_T2, nullptr},
                                 {3, GEARWIGHT_T3, nullptr}, {4, GEARWIGHT_T4, GEARWIGHT_T4_AT_BODY}};
// Of the five tracks the moods change track 4 alone, so it is the one that must not repeat its
// opening.
static_assert(GEARWIGHT_T4_AT_BODY - GEARWIGHT_T4 == 4);
constexpr TrackVelocity GEARWIGHT_MOOD_0[] = {{4, 0}};
constexpr TrackVelocity GEARWIGHT_MOOD_UP[] = {{4, 50}};

// Piece 39, Brundolt: no moods.
constexpr Binding BRUNDOLT[] = {{0, BRUNDOLT_T0, nullptr}, {1, BRUNDOLT_T1, nullptr}, {2, BRUNDOLT_T2, nullptr},
                                {3, BRUNDOLT_T3, nullptr}};

// Piece 40: mood 1 brings in the bells of track 3, the moods above it the
// lead of track 0 as well.
constexpr Binding PIECE_40[] = {{0, PIECE_40_T0, PIECE_40_T0_AT_BODY}, {1, PIECE_40_T1, nullptr},
                                {2, PIECE_40_T2, nullptr}, {3, PIECE_40_T3, PIECE_40_T3_AT_BODY}};
// Tracks 0 and 3, the two in the mood lists, each have an opening of 4 bytes that is played once.
static_assert(PIECE_40_T0_AT_BODY - PIECE_40_T0 == 4 && PIECE_40_T3_AT_BODY - PIECE_40_T3 == 4);
constexpr TrackVelocity PIECE_40_MOOD_0[] = {{0, 0}, {3, 0}};
// Track 0 is listed at 0 so that the lead goes out again when the mood falls from 2 to 1.
constexpr TrackVelocity PIECE_40_MOOD_1[] = {{0, 0}, {3, 55}};
// The bells rise as well, from 55 to 65, when the lead comes in at 50.
constexpr TrackVelocity PIECE_40_MOOD_UP[] = {{0, 50}, {3, 65}};

// Piece 41: two arrangements of one layout; mood 2 plays B, every other
// mood A, from the same place.
constexpr Position PIECE_41_A[] = {PIECE_41_A_T0, PIECE_41_A_T1, PIECE_41_A_T2};
// Same order as the A list, since the place in the list is the track number.
constexpr Position PIECE_41_B[] = {PIECE_41_B_T0, PIECE_41_B_T1, PIECE_41_B_T2};
// A switch keeps the track's place, so an offset into an A Stream has to mean the same place in
// the B Stream. Equal sizes are needed for that but do not prove it: the commands must also line
// up, so an edit that adds or moves one in A has to be made in B too.
static_assert(PIECE_41_A_T0_SIZE == PIECE_41_B_T0_SIZE && PIECE_41_A_T1_SIZE == PIECE_41_B_T1_SIZE &&
              PIECE_41_A_T2_SIZE == PIECE_41_B_T2_SIZE);
// The piece starts in arrangement A; B is reached through the mood routine alone.
constexpr Binding PIECE_41[] = {{0, PIECE_41_A_T0, nullptr}, {1, PIECE_41_A_T1, nullptr}, {2, PIECE_41_A_T2, nullptr}};
// Taking the array by reference with its size makes the compiler refuse a list that does not have
// exactly three Streams, the number the loop counts on.
void switch_piece_41(const Position (&arrangement)[3]) {
  for (std::uint8_t track = 0; track < 3; ++track) switch_arrangement(track, arrangement[track]);
}
void piece_41_arrangement_a() { switch_piece_41(PIECE_41_A); }
// Moods 1, 3 and up select A, as mood 0 does, so going from mood 2 to 3 returns to the first
// arrangement.
void piece_41_other_moods() { switch_piece_41(mood_number == 2 ? PIECE_41_B : PIECE_41_A); }

// Piece 42, Sulvane: the marked notes (its thirds, sixths and sevenths) a
// semitone below their load values in mood 0, at them otherwise.
constexpr Binding SULVANE[] = {{0, SULVANE_T0, nullptr}, {1, SULVANE_T1, nullptr}, {2, SULVANE_T2, nullptr},
                               {3, SULVANE_T3, nullptr}};
// Places of single note bytes inside the Streams: 15 in track 0, 12 in track 1 and 5 in track 2.
// Track 3 has none.
constexpr Position SULVANE_MARKS[] = {
    SULVANE_T0_AT_MARK1,  SULVANE_T0_AT_MARK2,  SULVANE_T0_AT_MARK3,  SULVANE_T0_AT_MARK4,  SULVANE_T0_AT_MARK5,
    SULVANE_T0_AT_MARK6,  SULVANE_T0_AT_MARK7,  SULVANE_T0_AT_MARK8,  SULVANE_T0_AT_MARK9,  SULVANE_T0_AT_MARK10,
    SULVANE_T0_AT_MARK11, SULVANE_T0_AT_MARK12, SULVANE_T0_AT_MARK13, SULVANE_T0_AT_MARK14, SULVANE_T0_AT_MARK15,
    SULVANE_T1_AT_MARK1,  SULVANE_T1_AT_MARK2,  SULVANE_T1_AT_MARK3,  SULVANE_T1_AT_MARK4,  SULVANE_T1_AT_MARK5,
    SULVANE_T1_AT_MARK6,  SULVANE_T1_AT_MARK7,  SULVANE_T1_AT_MARK8,  SULVANE_T1_AT_MARK9,  SULVANE_T1_AT_MARK10,
    SULVANE_T1_AT_MARK11, SULVANE_T1_AT_MARK12, SULVANE_T2_AT_MARK1,  SULVANE_T2_AT_MARK2,  SULVANE_T2_AT_MARK3,
    SULVANE_T2_AT_MARK4,  SULVANE_T2_AT_MARK5,
};
// 15 + 12 + 5 = 32. Catches a mark left out of the list, which would leave one note at its load
// value while the others move.
static_assert(std::size(SULVANE_MARKS) == 32);
// Each marked note := its load value + `semitones`.
void shift_sulvane_marks(int semitones) {
  // Counts from BUILT_BLOCK, which holds the load values, and not from the byte now in the Stream.
  // The shift therefore does not add up: a note loaded as 64 becomes 63 however often mood 0 is
  // chosen, and 0 semitones brings back exactly 64. The distance mark - block is the same in both
  // blocks.
  for (Position mark : SULVANE_MARKS) *mark = static_cast<std::uint8_t>(BUILT_BLOCK[mark - block] + semitones);
}
void sulvane_lowered() { shift_sulvane_marks(-1); }
// A shift of 0 is not idle work: it writes the load values back over the lowered notes.
void sulvane_as_loaded() { shift_sulvane_marks(0); }

// Piece 43: section A for mood 0, B for the others, each started on the bar
// unless it is already what track 0 plays.
constexpr std::int16_t PIECE_43 = 43;
// Length of the cycle on which section changes wait, so that a new section starts on the bar.
constexpr std::uint16_t PIECE_43_PERIOD = 60;
// Sections A and B bind the same three tracks, so starting one replaces the other completely.
constexpr Binding PIECE_43_SECTION_A[] = {{0, PIECE_43_A_T0, nullptr}, {1, PIECE_43_A_T1, nullptr},
                                          {2, PIECE_43_A_T2, nullptr}};
constexpr Binding PIECE_43_SECTION_B[] = {{0, PIECE_43_B_T0, nullptr}, {1, PIECE_43_B_T1, nullptr},
                                          {2, PIECE_43_B_T2, nullptr}};
// True when track 0 is playing (not idle) the section whose track-0 Stream
// is `stream`.
bool track_0_playing(Position stream) {
  const TrackState& t = track_set.tracks[0];
  // Both tests are needed. An ended track has a wait of 0 but can still hold the start of the
  // Stream it played last, so the start alone would take a finished section for a playing one.
  return t.wait != 0 && t.stream_start == stream;
}
// Not a cue_piece, because the tracks are started only on a condition. Asking for the piece again
// while section A plays starts the cycle clock but does not throw the music back to its beginning.
void piece_43(START_ROUTINE_PARAMS) {
  start_cycle(PIECE_43, PIECE_43_PERIOD);
  // If A has ended, track_0_playing is false and A starts again. The mood routine for section A
  // differs here: it looks at stream_start alone and leaves an ended A silent.
  if (!track_0_playing(PIECE_43_A_T0)) start_bindings(PIECE_43_SECTION_A);
}
void piece_43_section_a() {
  // Whether or not track 0 still plays: a section A that has ended stays
  // ended.
  if (track_set.tracks[0].stream_start != PIECE_43_A_T0) start_bindings(PIECE_43_SECTION_A);
}
// Unlike section A's routine, this one starts its section again if it has ended, since an idle
// track 0 does not count as playing.
void piece_43_section_b() {
  if (!track_0_playing(PIECE_43_B_T0)) start_bindings(PIECE_43_SECTION_B);
}

// Piece 44: no moods; track 3 opens it and ends.
constexpr Binding PIECE_44[] = {{0, PIECE_44_T0, PIECE_44_T0_AT_BODY}, {1, PIECE_44_T1, PIECE_44_T1_AT_BODY},
                                {2, PIECE_44_T2, PIECE_44_T2_AT_BODY}, {3, PIECE_44_T3, nullptr}};
// Tracks 0 to 2 leave out their opening (10, 10 and 8 bytes) on later passes. Track 3 has no mark
// because it does not loop.
static_assert(PIECE_44_T0_AT_BODY - PIECE_44_T0 == 10 && PIECE_44_T1_AT_BODY - PIECE_44_T1 == 10 &&
              PIECE_44_T2_AT_BODY - PIECE_44_T2 == 8);

// Piece 45: the moods above 0 fade track 0 out and push track 1 forward.
constexpr Binding PIECE_45[] = {{0, PIECE_45_T0, PIECE_45_T0_AT_BODY}, {1, PIECE_45_T1, PIECE_45_T1_AT_BODY}};
// Both tracks have mood velocities, so both loop past their 4-byte openings.
static_assert(PIECE_45_T0_AT_BODY - PIECE_45_T0 == 4 && PIECE_45_T1_AT_BODY - PIECE_45_T1 == 4);
constexpr TrackVelocity PIECE_45_MOOD_0[] = {{0, 85}, {1, 90}};
// Track 0 is silent from mood 1 on; what tells mood 1 from the higher ones is track 1 alone, at 95
// here and 105 there.
constexpr TrackVelocity PIECE_45_MOOD_1[] = {{0, 0}, {1, 95}};
constexpr TrackVelocity PIECE_45_MOOD_UP[] = {{0, 0}, {1, 105}};

// Piece 46, Kessamine: the step of the two bend slides in track 0, 0 in
// mood 0 (the chords stay flat), as loaded (they glide up) otherwise.
constexpr Binding KESSAMINE[] = {{0, KESSAMINE_T0, nullptr}, {1, KESSAMINE_T1, nullptr}, {2, KESSAMINE_T2, nullptr},
                                 {3, KESSAMINE_T3, nullptr}};
// The bytes in the track-0 Stream that hold the step of each slide. The mood routines write to
// them directly.
constexpr Position KESSAMINE_GLIDES[] = {KESSAMINE_T0_AT_GLIDE1, KESSAMINE_T0_AT_GLIDE2};
// Pins the two marks to bytes 12 and 25 of the Stream. If commands before them change length,
// these numbers must be worked out again, or the mood would write into some other command.
static_assert(KESSAMINE_T0_AT_GLIDE1 - KESSAMINE_T0 == 12 && KESSAMINE_T0_AT_GLIDE2 - KESSAMINE_T0 == 25);
// Track 1 is bound although it has nothing to play: its Stream ends at once, which takes the track
// away from whatever played on it before.
static_assert(KESSAMINE_T1_SIZE == 2, "an end and nothing else");
void kessamine_flat() {
  // The slides stay in the Stream and run as before, but a step of 0 leaves the pitch where it is.
  // The timing of the track does not change.
  for (Position glide : KESSAMINE_GLIDES) *glide = 0;
}
void kessamine_gliding() {
  // The step cannot be read from the Stream once kessamine_flat has set it to 0, so it is fetched
  // from the load values at the same offset, as for the Sulvane marks.
  for (Position glide : KESSAMINE_GLIDES) *glide = BUILT_BLOCK[glide - block];
}

// Piece 47 and its sections, which its moods and the cue requests start.
constexpr Binding PIECE_47[] = {{0, PIECE_47_OPENING, nullptr}};
// A section's number is its place in the cue table, counted from 0. With two routines a row and
// rows that begin at piece 30, row 47 starts at (47 - 30) * 2 = 34, and row 50 ends with 41. A row
// put in before them would move the sections and break the numbers that the cue requests use.
constexpr Binding SECTION_34[] = {{0, PIECE_47_S34_T0, nullptr}, {1, PIECE_47_S34_T1, nullptr}};
// Sections 35, 36 and 37 bind track 1 and nothing else, so track 0 plays on under them with what
// section 34 gave it.
constexpr Binding SECTION_35[] = {{1, PIECE_47_S35_T1, nullptr}};
constexpr Binding SECTION_36[] = {{1, PIECE_47_S36_T1, nullptr}};
constexpr Binding SECTION_37[] = {{1, PIECE_47_S37_T1, nullptr}};
// Starts the track-0 Stream of section 34 from its beginning again, so that it is in step with the
// three tracks that come in over it.
constexpr Binding SECTION_38[] = {{0, PIECE_47_S34_T0, nullptr}, {1, PIECE_47_S38_T1, PIECE_47_S38_T1_AT_BODY},
                                  {2, PIECE_47_S38_T2, PIECE_47_S38_T2_AT_BODY},
                                  {3, PIECE_47_S38_T3, PIECE_47_S38_T3_AT_BODY}};
// The openings of the three new tracks, 12, 6 and 6 bytes, are played once. Track 0 has no mark
// and follows section 34 in this.
static_assert(PIECE_47_S38_T1_AT_BODY - PIECE_47_S38_T1 == 12 && PIECE_47_S38_T2_AT_BODY - PIECE_47_S38_T2 == 6 &&
              PIECE_47_S38_T3_AT_BODY - PIECE_47_S38_T3 == 6);
constexpr Binding SECTION_39[] = {{0, PIECE_47_S39_T0, nullptr}, {1, PIECE_47_S39_T1, nullptr},
                                  {2, PIECE_47_S39_T2, nullptr}, {3, PIECE_47_S39_T3, nullptr}};
// Section 41 uses the Streams of tracks 2 and 3 from here, so a change to either is heard in both
// sections.
constexpr Binding SECTION_40[] = {{0, PIECE_47_S40_T0, nullptr}, {1, PIECE_47_S40_T1, nullptr},
                                  {2, PIECE_47_S40_T2, nullptr}, {3, PIECE_47_S40_T3, nullptr}};
// Track 0 stops at once; tracks 2 and 3 end as in section 40.
constexpr Binding SECTION_41[] = {{0, IDLE_STREAM, nullptr}, {1, PIECE_47_S41_T1, nullptr},
                                  {2, PIECE_47_S40_T2, nullptr}, {3, PIECE_47_S40_T3, nullptr}};

// Two routines a piece number from 30 to 50: mood 0, then the other moods.
constexpr CueTable ZORATHEL_CUE_TABLE = {
    velocities<GRIVNAK_MOOD_0>, velocities_by_mood<GRIVNAK_MOOD_1, GRIVNAK_MOOD_UP>,  // 30
    velocities<SELLUVAR_MOOD_0>, selluvar_other_moods,                                 // 31
    velocities<PIECE_32_MOOD_0>, velocities<PIECE_32_MOOD_UP>,                         // 32
    velocities<YZZET_MOOD_0>, velocities<YZZET_MOOD_UP>,                               // 33
    velocities<PIECE_34_MOOD_0>, velocities<PIECE_34_MOOD_UP>,                         // 34
    velocities<TASHKELL_MOOD_0>, velocities<TASHKELL_MOOD_UP>,                         // 35
    start_section<PIECE_36_LAYERS>, piece_36_layers_out,                               // 36
    start_section<PIECE_37_CHOIR>, piece_37_choir_out,                                 // 37
    velocities<GEARWIGHT_MOOD_0>, velocities<GEARWIGHT_MOOD_UP>,                       // 38
    unchanged, unchanged,                                                              // 39
    velocities<PIECE_40_MOOD_0>, velocities_by_mood<PIECE_40_MOOD_1, PIECE_40_MOOD_UP>,  // 40
    piece_41_arrangement_a, piece_41_other_moods,                                      // 41
    sulvane_lowered, sulvane_as_loaded,                                                // 42
    piece_43_section_a, piece_43_section_b,                                            // 43
    unchanged, unchanged,                                                              // 44
    velocities<PIECE_45_MOOD_0>, velocities_by_mood<PIECE_45_MOOD_1, PIECE_45_MOOD_UP>,  // 45
    kessamine_flat, kessamine_gliding,                                                 // 46
    start_section<SECTION_34>, start_section<SECTION_35>,                              // 47: sections 34, 35
    start_section<SECTION_36>, start_section<SECTION_37>,                              // 48: sections 36, 37
    start_section<SECTION_38>, start_section<SECTION_39>,                              // 49: sections 38, 39
    start_section<SECTION_40>, start_section<SECTION_41>,                              // 50: sections 40, 41
};

// --- the PlayTables ---------------------------------------------------------------
constexpr StartRoutine NIMBERGAST_ENTRIES[] = {
    silence,                                    // 0: F10, and every stop
    idle_all,                                   // 1
    plain<NIM_MAIN>,                            // 2: F1
    plain<NIM_PISTOL_SHOT>,                     // 3
    plain<NIM_DESK_DRAWER>,                     // 4
    plain<NIM_TYPEWRITER>,                      // 5
    plain<NIM_FIST_FIGHT>,                      // 6
    plain<NIM_CAR_START>,                       // 7
    plain<NIM_CORNERING>,                       // 8
    plain<NIM_CAMERA_CLICK>,                    // 9: F5
    plain<NIM_BUG_PLANT>,                       // 10: F6
    plain<NIM_PICK_LOCK>,                       // 11
    plain<NIM_KEYPAD_LOCK>,                     // 12
    plain<NIM_DOOR_OPENS>,                      // 13: F3
    plain<NIM_DOOR_CLOSES>,                     // 14: F4
    plain<NIM_LOW_JET>,                         // 15
    plain<NIM_KNIFE_THROW>,                     // 16
    plain<NIM_BOMB>,                            // 17
    plain<NIM_CAR_CRASH>,                       // 18
    plain<NIM_TELEPHONE_RINGS>,                 // 19
    plain<NIM_RECEIVER_LIFTED>,                 // 20
    nothing,                                    // 21
    plain<NIM_SUBMACHINE_GUN>,                  // 22
    plain<NIM_RIFLE_SHOT>,                      // 23
    plain<NIM_MOCKING_APPLAUSE>,                // 24
    plain<NIM_RIFLE_SHOT>,                      // 25: the routine of 23
    stepped_tone<43>,                           // 26
    stepped_tone<48>,                           // 27
    plain<NIM_CIRCUIT_SWITCH>,                  // 28: F7
    plain<NIM_TELEPHONE_TAP>,                   // 29: F8
    plain<NIM_SECRET_KNOCK>,                    // 30
    plain<NIM_REVOLVER>,                        // 31
    plain<NIM_COCKTAIL>,                        // 32
    plain<NIM_FILING_CABINET>,                  // 33
    plain<NIM_INTRUDER_ALARM>,                  // 34
    hold_tone_on,                               // 35
    hold_tone_off,                              // 36
    pause_music,                                // 37
    resume_music,                               // 38
    plain<NIM_ARMING_SCREEN>,                   // 39: suspense page F4
    plain<NIM_LAUNDRY>,                         // 40: suspense page F8
    plain<NIM_OFFICE>,                          // 41: suspense page F7
    plain<NIM_BEACH>,                           // 42: suspense page F6
    plain<NIM_CASINO>,                          // 43: suspense page F5
    suspense_request<NIMBERGAST_SUSPENSE>,      // 44: the suspense page's controls
    plain<NIM_JET_FIGHTER>,                     // 45
    plain<NIM_GRENADE>,                         // 46
};

// The place in the array is the entry number, and the numbers belong to this title alone: pause
// and resume are 22 and 23 here but 37 and 38 for Nimbergast. The three forms of the main theme
// are entries 2 (with the looping body), 13 (with the ending) and 21 (the intro alone).
constexpr StartRoutine WELKARINE_ENTRIES[] = {
    silence,                   // 0: F10, and every stop
    idle_all,                  // 1
    plain<WEL_MAIN>,           // 2: F1
    plain<WEL_HIT>,            // 3: F7
    plain<WEL_CANNON_FIRE>,    // 4: F6
    plain<WEL_MACHINE_GUNS>,   // 5
    plain<WEL_BOMBS_AWAY>,     // 6
    plain<WEL_FLAK>,           // 7
    plain<WEL_BALLOON_BURNS>,  // 8
    plain<WEL_CRASH>,          // 9: F8
    plain<WEL_WE_ARE_HIT>,     // 10
    welkarine_burst,           // 11
    plain<WEL_TAXIING>,        // 12
    plain<WEL_MAIN_ENDING>,    // 13
    welkarine_sad_music,       // 14: F2
    plain<WEL_BARROOM>,        // 15: F3
    plain<WEL_PARADE>,         // 16
    plain<WEL_HANGAR>,         // 17: F4
    plain<WEL_PARTY>,          // 18: F5
    plain<WEL_TWOSTEP>,        // 19
    plain<WEL_SPLASH>,         // 20
    plain<WEL_MAIN_INTRO>,     // 21
    pause_music,               // 22
    resume_music,              // 23
};

// Entries 30 to 47 stand at their own piece numbers, so the first argument of each cue_piece must
// equal its place. From 48 on the entries ask for sections, and not in plain order: 48 to 51 give
// 34 to 37, but 52 to 55 give 41, 40, 39 and 38. The entries that do nothing hold their places so
// that later numbers do not shift. Entries 62 to 69 restart track 0 to 7, the entry number less
// 62.
constexpr StartRoutine ZORATHEL_ENTRIES[] = {
    silence,                                                // 0: F10, and every stop
    idle_all,                                               // 1
    plain<ZOR_MAIN>,                                        // 2: F1
    plain<ZOR_OUR_BLASTER>,                                 // 3: F3
    plain<ZOR_ENEMY_BLASTER>,                               // 4: F4
    plain<ZOR_PROBE>,                                       // 5: F5
    plain<ZOR_WARM_UP_GUN>,                                 // 6
    ship_tone_on<SHIP_TONE_MAIN_ENGINE>,                    // 7
    plain<ZOR_FIGHTER_PASS>,                                // 8
    plain<ZOR_MISSILE>,                                     // 9
    plain<ZOR_HIT>,                                         // 10: F6
    plain<ZOR_ROBOT_ARM>,                                   // 11
    plain<ZOR_REFUELING>,                                   // 12
    plain<ZOR_EXPLOSION>,                                   // 13
    ship_tone_on<SHIP_TONE_FIGHTER>,                        // 14
    plain<ZOR_FLAK>,                                        // 15
    ship_tone_if_silent<SHIP_TONE_CRUISE>,                  // 16
    nothing,                                                // 17
    nothing,                                                // 18
    plain<ZOR_LIGHT_SPEED>,                                 // 19
    nothing,                                                // 20
    plain<ZOR_TURRET_VOLLEY>,                               // 21
    plain<ZOR_ENGINE_ROOM>,                                 // 22: F8
    plain<ZOR_DOCK>,                                        // 23: F7
    plain<ZOR_POWER_DOWN>,                                  // 24
    plain<ZOR_DISTANT_EXPLOSION>,                           // 25
    plain<ZOR_SHIP_BREAKUP>,                                // 26
    plain<ZOR_CONSOLE_ACK>,                                 // 27
    ship_tone_off,                                          // 28
    mood_request,                                           // 29: the mood page's - and +
    cue_piece<30, 1, GRIVNAK>,                              // 30: mood page F1
    cue_piece<31, 80, SELLUVAR>,                            // 31: mood page F2
    cue_piece<32, 1, PIECE_32>,                             // 32
    cue_piece<33, 1, YZZET>,                                // 33: mood page F3
    cue_piece<34, 1, PIECE_34>,                             // 34
    cue_piece<35, 1, TASHKELL>,                             // 35: mood page F4
    cue_piece<36, 80, PIECE_36>,                            // 36
    cue_piece<37, 126, PIECE_37>,                           // 37
    cue_piece<38, 1, GEARWIGHT>,                            // 38: mood page F5
    cue_piece<39, 1, BRUNDOLT>,                             // 39: mood page F8
    cue_piece<40, 1, PIECE_40>,                             // 40
    cue_piece<41, 1, PIECE_41>,                             // 41
    cue_piece<42, 1, SULVANE>,                              // 42: mood page F6
    piece_43,                                               // 43
    cue_piece<44, 1, PIECE_44>,                             // 44
    cue_piece<45, 1, PIECE_45>,                             // 45
    cue_piece<46, 1, KESSAMINE>,                            // 46: mood page F7
    cue_piece<47, 240, PIECE_47>,                           // 47
    cue_request<34>, cue_request<35>, cue_request<36>,      // 48 to 50
    cue_request<37>, cue_request<41>, cue_request<40>,      // 51 to 53
    cue_request<39>, cue_request<38>,                       // 54, 55
    ship_tone_on<SHIP_TONE_COCKPIT>,                        // 56
    ship_tone_on<SHIP_TONE_CRUISE>,                         // 57
    plain<ZOR_SENSOR_PING>,                                 // 58
    plain<ZOR_RED_ALERT>,                                   // 59
    plain<ZOR_COMPUTING>,                                   // 60
    plain<ZOR_INCOMING_CALL>,                               // 61
    restart<0>, restart<1>, restart<2>, restart<3>,         // 62 to 65
    restart<4>, restart<5>, restart<6>, restart<7>,         // 66 to 69
};

// Entry numbers are array places, so a lost or doubled line would shift all the entries behind it.
// The size check catches that, but not two entries exchanged. The highest number is one less than
// the size: 46 here.
static_assert(std::size(NIMBERGAST_ENTRIES) == 47);
static_assert(std::size(WELKARINE_ENTRIES) == 24);
// The last entry is 69, the restart of track 7.
static_assert(std::size(ZORATHEL_ENTRIES) == 70);

}  // namespace

// The three tables stand outside the unnamed namespace because other files use them, while the
// entry arrays and routines stay private. A const object is local to its file unless an extern
// declaration has been seen first, so each table needs one in a header included above.
const PlayTable NIMBERGAST_PLAY_TABLE = play_table(NIMBERGAST_ENTRIES);
const PlayTable WELKARINE_PLAY_TABLE = play_table(WELKARINE_ENTRIES);
const PlayTable ZORATHEL_PLAY_TABLE = play_table(ZORATHEL_ENTRIES);

// The cue table is private to this file and is handed out nowhere else, so this call is the only
// way to its routines. Starting a piece sets its clock and tracks going; its mood changes and the
// sections asked for through the cue requests are carried out from here.
void zorathel_cue_tick() { cue_tick(ZORATHEL_CUE_TABLE); }
