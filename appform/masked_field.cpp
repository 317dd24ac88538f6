// SPDX-License-Identifier: GPL-2.0-or-later
#include "appform/masked_field.h"

#include "platform/services/console_services.h"

namespace {

constexpr std::uint8_t KEY_EXTENDED = 0;
constexpr std::uint8_t KEY_BACKSPACE = 8;
constexpr std::uint8_t KEY_ENTER = 13;
constexpr std::uint8_t KEY_ESC = 27;

constexpr std::uint16_t ERROR_TONE_HZ = 440;
constexpr std::uint16_t ERROR_TONE_MS = 50;

// How a cell looks before anything is typed into it.
constexpr std::uint8_t drawn_form(char mask_char, std::uint8_t fill) {
  switch (cell_kind(mask_char)) {
    case CellKind::digit:
    case CellKind::letter: return fill;
    case CellKind::free: return ' ';
    case CellKind::literal: return static_cast<std::uint8_t>(literal_value(mask_char));
  }
  return fill;
}

constexpr bool is_digit(std::uint8_t key) { return key >= '0' && key <= '9'; }

constexpr std::uint8_t upper_case(std::uint8_t key) {
  return (key >= 'a' && key <= 'z') ? static_cast<std::uint8_t>(key - 'a' + 'A') : key;
}

constexpr bool cell_takes(CellKind kind, std::uint8_t key) {
  switch (kind) {
    case CellKind::digit: return is_digit(key);
    case CellKind::letter: {
      const std::uint8_t up = upper_case(key);
      return up == ' ' || is_digit(up) || (up >= 'A' && up <= 'Z');
    }
    case CellKind::free: return key != KEY_ENTER && key != KEY_ESC;
    case CellKind::literal: return false;
  }
  return false;
}

void echo(std::uint8_t ch) {
  write_char(ch);
  check_io();
}

void error_tone() {
  sound_on(ERROR_TONE_HZ);
  delay_ms(ERROR_TONE_MS);
  sound_off();
}

}  // namespace

void edit_masked_field(ShortString& value, ShortString mask, std::uint8_t fill) {
  value.clear();
  const std::uint8_t start_column = where_x();
  const std::uint8_t start_row = where_y();
  const auto length = static_cast<std::uint8_t>(mask.size());
  auto is_literal = [&](std::size_t cell) { return cell_kind(mask[cell]) == CellKind::literal; };
  // The cursor always stands on the next cell; placing it from the value's length also puts
  // it back after a free cell took a bell or a line feed, which the console does not show.
  auto place_cursor = [&] { goto_xy(static_cast<std::uint8_t>(start_column + value.size()), start_row); };

  for (std::size_t cell = 0; cell < length; ++cell) echo(drawn_form(mask[cell], fill));

  while (value.size() < length && is_literal(value.size())) value.append(literal_value(mask[value.size()]));
  const std::size_t prefix = value.size();
  place_cursor();

  std::uint8_t key = 0;
  do {
    key = read_key();
    if (key == KEY_EXTENDED) {
      // The scan code that follows belongs to the same key; an arrow never means a letter.
      read_key();
      continue;
    }
    if (key == KEY_BACKSPACE) {
      if (value.size() > prefix) {
        while (value.size() > prefix && is_literal(value.size() - 1)) value.remove_last();
        value.remove_last();
        place_cursor();
        echo(fill);
        place_cursor();
      } else {
        error_tone();
      }
      continue;
    }
    if (value.size() == length) continue;
    if (cell_takes(cell_kind(mask[value.size()]), key)) {
      echo(key);
      value.append(static_cast<char>(key));
    }
    while (value.size() < length && is_literal(value.size())) value.append(literal_value(mask[value.size()]));
    place_cursor();
  } while (key != KEY_ENTER && key != KEY_ESC);
}
