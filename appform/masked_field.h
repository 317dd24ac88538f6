// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The masked field editor: reads one single-line value at the cursor under a mask.
//
// Mask characters, one per cell:
//   "0"  digit cell: takes 0-9; drawn with the fill character
//   "A"  letter cell: takes a blank, a digit or a letter of either case, stored as typed
//   " "  free cell: takes any key but Backspace, Enter and Esc; drawn blank
//   "_"  literal blank; anything else is a literal shown and stored as itself
// Literals are stepped over and put into the value by the editor. Enter or Esc ends the field.
// Cursor and function keys (0 then a scan code) are ignored everywhere.
#include <array>
#include <cstdint>

#include "platform/services/short_string.h"

inline constexpr char MASK_DIGIT = '0';
inline constexpr char MASK_LETTER = 'A';
inline constexpr char MASK_FREE = ' ';
inline constexpr char MASK_BLANK = '_';

enum class CellKind : std::uint8_t { digit, letter, free, literal };

constexpr CellKind cell_kind(char mask_char) {
  switch (mask_char) {
    case MASK_DIGIT: return CellKind::digit;
    case MASK_LETTER: return CellKind::letter;
    case MASK_FREE: return CellKind::free;
    default: return CellKind::literal;
  }
}

// What a literal cell puts into the value and shows.
constexpr char literal_value(char mask_char) { return mask_char == MASK_BLANK ? ' ' : mask_char; }

// The editable cells and what each takes, in the words the page tells its visitors.
struct EditableCell {
  char mask_char;
  const char* takes;
};
inline constexpr std::array<EditableCell, 3> EDITABLE_CELLS{{
    {MASK_LETTER, "letters, digits or blanks"},
    {MASK_DIGIT, "digits"},
    {MASK_FREE, "characters of any kind"},
}};

// `value` is emptied on entry and holds the edited text on return. The field must fit on the
// cursor's row, ending before the window's last column.
void edit_masked_field(ShortString& value, ShortString mask, std::uint8_t fill);
