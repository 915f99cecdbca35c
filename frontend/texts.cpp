// The texts that both programs show: the banner, the credit line, the
// header and footer of every page and the loading lines.

#include "frontend/pages.h"
#include "hardware/glyphs.h"
#include "mididrv/variant.h"

namespace {
// Banner texts have to fit inside draw_frame's border, columns 12 to 65 and rows 1 to 7; this one
// has 30 characters and fills columns 23 to 52.
constexpr auto BANNER_1 = text_record(23, 2, " QUORVANTEL SOFTWARE PRESENTS ");
constexpr auto BANNER_2 = text_record(21, 4, " A Music & Sound Effects Sampler  ");
// Triangles and eighth notes around the module's name.
constexpr auto BANNER_3 = text_record(24, 5, GLYPH_TRIANGLE_LEFT, GLYPH_TRIANGLE_RIGHT, GLYPH_EIGHTH_NOTES,
                                      " Roland MT-32 Version ", GLYPH_EIGHTH_NOTES, GLYPH_TRIANGLE_LEFT,
                                      GLYPH_TRIANGLE_RIGHT);
constexpr auto COPYRIGHT = text_record(21, 6, " (c) 1990 by Quorvantel Software. ");
// Row 7 is the last one inside the frame.
constexpr auto CREDIT = text_record(28, 7, " Music by T. Orlowe ");

// The bar is the ninth character here and in the rule and footers below, so starting them all at
// column 15 lines it up at column 23.
constexpr auto HEADER_1 = text_record(15, 12, " PRESS  |       TO HEAR");
constexpr auto HEADER_2 = text_record(15, 13, "--------|--------------------------");
constexpr auto FOOTER_1 = text_record(15, 22, "        |");
constexpr auto FOOTER_2 = text_record(15, 23, "  F10   |    * TURN ALL SOUND OFF *");
// Where Escape goes back to: always the main menu, unless pages nest.
constexpr auto FOOTER_3_MAIN = text_record(15, 24, "  ESC   |    * RETURN TO MAIN MENU *");
constexpr auto FOOTER_3_PREVIOUS = text_record(15, 24, "  ESC   |    * RETURN TO PREVIOUS MENU *");

// Fifteen characters from column 2 reach column 16, once on each row from 14 to 21.
constexpr auto LOADING_14 = text_record(2, 14, "Loading MIDI...");
constexpr auto LOADING_15 = text_record(2, 15, "Loading MIDI...");
constexpr auto LOADING_16 = text_record(2, 16, "Loading MIDI...");
constexpr auto LOADING_17 = text_record(2, 17, "Loading MIDI...");
constexpr auto LOADING_18 = text_record(2, 18, "Loading MIDI...");
constexpr auto LOADING_19 = text_record(2, 19, "Loading MIDI...");
constexpr auto LOADING_20 = text_record(2, 20, "Loading MIDI...");
constexpr auto LOADING_21 = text_record(2, 21, "Loading MIDI...");
// An eraser needs the column, row and length of its loading line; a shorter one would leave
// blinking characters behind.
constexpr auto ERASER_14 = text_record(2, 14, "               ");
constexpr auto ERASER_15 = text_record(2, 15, "               ");
constexpr auto ERASER_16 = text_record(2, 16, "               ");
constexpr auto ERASER_17 = text_record(2, 17, "               ");
constexpr auto ERASER_18 = text_record(2, 18, "               ");
constexpr auto ERASER_19 = text_record(2, 19, "               ");
constexpr auto ERASER_20 = text_record(2, 20, "               ");
constexpr auto ERASER_21 = text_record(2, 21, "               ");

// The 3 extra bytes are the column, the row and the terminating 0.
static_assert(sizeof COPYRIGHT.bytes == 34 + 3, "the copyright line is 34 characters");
static_assert(sizeof CREDIT.bytes == 20 + 3, "the credit line is 20 characters");
}  // namespace

// These arrays hold pointers into the records above, which live as long as the program; a record
// built in place here would leave a dangling pointer.
const TextRecord BANNER_RECORDS[4] = {BANNER_1, BANNER_2, BANNER_3, COPYRIGHT};
// Kept out of BANNER_RECORDS, so draw_main_menu does not print it; show_credit_line does.
const TextRecord CREDIT_RECORD = CREDIT;
const TextRecord PAGE_HEADER_RECORDS[2] = {HEADER_1, HEADER_2};
// The last line is picked by a compile-time constant. The two candidates differ in length and so
// in type, which is why both are converted to TextRecord before the choice.
const TextRecord PAGE_FOOTER_RECORDS[3] = {
    FOOTER_1, FOOTER_2, this_program::HAS_NESTED_PAGES ? TextRecord{FOOTER_3_PREVIOUS} : TextRecord{FOOTER_3_MAIN}};
const TextRecord LOADING_RECORDS[8] = {LOADING_14, LOADING_15, LOADING_16, LOADING_17,
                                       LOADING_18, LOADING_19, LOADING_20, LOADING_21};
const TextRecord LOADING_ERASER_RECORDS[8] = {ERASER_14, ERASER_15, ERASER_16, ERASER_17,
                                              ERASER_18, ERASER_19, ERASER_20, ERASER_21};
