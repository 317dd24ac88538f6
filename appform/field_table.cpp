// SPDX-License-Identifier: GPL-2.0-or-later
// Writes the form's fields, from FORM_FIELDS, into a document: a manual page (tbl) or a
// Markdown README. The table goes between two marker lines the document holds, a roff comment
// or an HTML comment holding "FORM_FIELDS begin" and "FORM_FIELDS end"; a document without
// them is copied as it is, so every manual page can pass through.
//   appform_field_table INPUT OUTPUT   (OUTPUT may be INPUT: a checked-in README brought up to date)
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "appform/form_dialogue.h"
#include "appform/masked_field.h"

namespace {

constexpr std::string_view BEGIN = "FORM_FIELDS begin";
constexpr std::string_view END = "FORM_FIELDS end";

std::string trimmed(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

std::string cells(std::size_t count, std::string_view kind) {
  return std::to_string(count) + " " + std::string(kind) + (count == 1 ? " cell" : " cells");
}

// A mask in words: its cells by kind, and where it has literals, the field as it stands
// before anything is typed (a digit cell shown as 0, a letter cell as A).
std::string mask_in_words(std::string_view mask, bool markdown) {
  std::size_t digits = 0;
  std::size_t letters = 0;
  std::size_t free = 0;
  std::string shown;
  bool literals = false;
  for (char c : mask) {
    switch (cell_kind(c)) {
      case CellKind::digit: ++digits, shown += '0'; break;
      case CellKind::letter: ++letters, shown += 'A'; break;
      case CellKind::free: ++free, shown += ' '; break;
      case CellKind::literal: literals = true, shown += literal_value(c); break;
    }
  }
  std::string kinds;
  for (auto [count, kind] : {std::pair{letters, "letter"}, std::pair{digits, "digit"}, std::pair{free, "free"}}) {
    if (count == 0) continue;
    if (!kinds.empty()) kinds += ", ";
    kinds += cells(count, kind);
  }
  if (!literals) return kinds;
  const std::string picture = markdown ? "`" + shown + "`" : shown;
  return picture + (markdown ? ": " : ":\n.br\n") + kinds;
}

std::string roff_escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
  }
  return out;
}

// The mask's column wraps, so that the table fits 80 columns.
std::string man_table() {
  std::string out = ".TS\nl1 l1 lw(15n) l.\nPrompt\tWants\tMask\tFile label\n";
  for (const FormField& f : FORM_FIELDS) {
    out += roff_escaped(trimmed(f.prompt.view())) + "\t" + roff_escaped(f.wants) + "\tT{\n" +
           roff_escaped(mask_in_words(f.mask.view(), false)) + "\nT}\t" + roff_escaped(trimmed(f.file_label.view())) +
           "\n";
  }
  return out + ".TE\n";
}

std::string markdown_table() {
  std::string out =
      "| prompt on the screen | what it wants | mask | label in the file |\n"
      "|---|---|---|---|\n";
  for (const FormField& f : FORM_FIELDS) {
    out += "| `" + trimmed(f.prompt.view()) + "` | " + f.wants + " | " + mask_in_words(f.mask.view(), true) + " | `" +
           trimmed(f.file_label.view()) + "` |\n";
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: appform_field_table INPUT OUTPUT\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "appform_field_table: cannot read %s\n", argv[1]);
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  in.close();

  std::istringstream lines(text.str());
  std::string out;
  std::string line;
  int begin_line = 0;
  int number = 0;
  bool inside = false;
  while (std::getline(lines, line)) {
    ++number;
    if (inside && line.find(END) == std::string::npos) continue;
    if (inside) inside = false;
    out += line + "\n";
    if (line.find(BEGIN) != std::string::npos) {
      const bool roff = line.starts_with(".\\\"");
      if (!roff && !line.starts_with("<!--")) {
        std::fprintf(stderr, "%s:%d: the marker is neither a roff nor an HTML comment\n", argv[1], number);
        return 1;
      }
      out += roff ? man_table() : markdown_table();
      inside = true;
      begin_line = number;
    }
  }
  if (inside) {
    std::fprintf(stderr, "%s:%d: \"%.*s\" has no \"%.*s\" line after it\n", argv[1], begin_line,
                 static_cast<int>(BEGIN.size()), BEGIN.data(), static_cast<int>(END.size()), END.data());
    return 1;
  }
  std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
  if (!file || !file.write(out.data(), static_cast<std::streamsize>(out.size())) || !file.flush()) {
    std::fprintf(stderr, "appform_field_table: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
