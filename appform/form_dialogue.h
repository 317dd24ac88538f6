// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The form dialogue: title screen, the seven fields written line by line to the application
// file, and the upload notice.
#include <array>
#include <cstdint>

#include "platform/services/short_string.h"

struct FormField {
  ShortString prompt;   // written at column 1 of the row
  std::uint8_t column;  // where the field starts
  std::uint8_t row;     // of prompt and field; also the line number in the file
  ShortString mask;
  ShortString file_label;  // put in front of the value in the file line
  const char* wants;       // what the field asks for, in a few words: the manuals' and README's
};

inline constexpr const char* LETTERS_28 = "AAAAAAAAAAAAAAAAAAAAAAAAAAAA";

// The columns are fixed, not derived from the prompts: row 1's field stands two columns past
// its prompt, row 6's starts on the prompt's trailing blank.
inline constexpr std::array<FormField, 7> FORM_FIELDS{{
    {"Real Name: ", 13, 1, LETTERS_28, "Real Name: ", "your name"},
    {"Alias: ", 8, 2, LETTERS_28, "Alias: ", "your handle"},
    {"Address: ", 10, 3, LETTERS_28, "Address: ", "where you live"},
    {"Specialty (VGA/ANS/ETC): ", 26, 4, LETTERS_28, "Specialty: ", "kind of art"},
    {"Years At It: ", 14, 5, LETTERS_28, "Years At It: ", "years of it"},
    {"Production/Month: ", 18, 6, LETTERS_28, "Production: ", "pieces a month"},
    {"Voice Num: ", 12, 7, "(000)_000-0000", "Voice Num: ", "a voice number"},
}};

inline constexpr std::uint8_t FIELD_FILL_CHAR = 250;  // the middle dot
inline constexpr std::uint16_t FADE_STEP_MS = 15;
inline constexpr std::uint16_t TITLE_HOLD_MS = 100;
inline constexpr const char* TITLE_LINE = "Zantaru v1.00";
inline constexpr const char* APPLICATION_FILE_NAME = "-ZANT.APP";
inline constexpr const char* PRESS_ENTER_LINE = "Press Enter";
// Below the notice on a tall screen; a 25-row console ignores the move.
inline constexpr std::uint8_t PRESS_ENTER_COLUMN = 24;
inline constexpr std::uint8_t PRESS_ENTER_ROW = 38;

// The upload notice, built from the board and logon settings fixed at build time.
extern const std::array<ShortString, 4> UPLOAD_NOTICE;

// The whole dialogue; returns once Enter was pressed on the notice.
void run_application_form();
