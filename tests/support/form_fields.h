// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the form shows and writes, worked out from its own table (FORM_FIELDS) and its mask
// rules, so that a test states what was typed, not today's prompts, labels and masks.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "appform/form_dialogue.h"
#include "appform/masked_field.h"

namespace form_fields {

inline constexpr std::size_t COUNT = FORM_FIELDS.size();
using Values = std::array<std::string_view, COUNT>;

inline std::string trimmed(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

// The prompt without its trailing blanks, as a screen search finds it.
inline std::string prompt(std::size_t field) { return trimmed(FORM_FIELDS[field].prompt.view()); }

// The value the editor keeps when field `field` took the characters `taken`: the mask's
// literals stand around them, and what the field has no cells for is not kept.
inline std::string kept(std::size_t field, std::string_view taken) {
  const std::string_view mask = FORM_FIELDS[field].mask.view();
  std::string value;
  auto literals = [&] {
    while (value.size() < mask.size() && cell_kind(mask[value.size()]) == CellKind::literal)
      value += literal_value(mask[value.size()]);
  };
  literals();
  for (char c : taken) {
    if (value.size() == mask.size()) break;
    value += c;
    literals();
  }
  return value;
}

// The application file's line for that field, CR LF ended.
inline std::string file_line(std::size_t field, std::string_view taken) {
  return std::string(FORM_FIELDS[field].file_label.view()) + kept(field, taken) + "\r\n";
}

// The whole file when each field took what `taken` says.
inline std::string application_file(const Values& taken) {
  std::string out;
  for (std::size_t i = 0; i < COUNT; ++i) out += file_line(i, taken[i]);
  return out;
}

// How many characters the field takes.
inline std::size_t cells(std::size_t field) {
  std::size_t n = 0;
  for (char c : FORM_FIELDS[field].mask.view()) n += cell_kind(c) != CellKind::literal;
  return n;
}

// The field's screen row (80 columns) with `taken` typed into it: the prompt, then from the
// field's column the kept value, then the rest of the mask as it is drawn before typing.
inline std::string drawn_row(std::size_t field, std::string_view taken, std::uint8_t fill = FIELD_FILL_CHAR) {
  const FormField& f = FORM_FIELDS[field];
  const std::string_view mask = f.mask.view();
  std::string row(f.prompt.view());
  const std::size_t start = f.column - 1u;
  row.resize(start, ' ');
  const std::string value = kept(field, taken);
  row += value;
  for (std::size_t i = value.size(); i < mask.size(); ++i) {
    switch (cell_kind(mask[i])) {
      case CellKind::digit:
      case CellKind::letter: row += static_cast<char>(fill); break;
      case CellKind::free: row += ' '; break;
      case CellKind::literal: row += literal_value(mask[i]); break;
    }
  }
  row.resize(80, ' ');
  return row;
}

}  // namespace form_fields
