// SPDX-License-Identifier: GPL-2.0-or-later
#include "rosterview/tools/roster_source.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "platform/text/cp437.h"
#include "platform/text/utf8.h"

namespace {

// A picture holds two bytes per cell, the character at 2 * i and its attribute at 2 * i + 1, so
// this count is half the picture's size in bytes. Cells are numbered row by row from the top left.
constexpr std::size_t CELLS = ROSTER_ROWS * ROSTER_COLUMNS;

// Text is handled as code points from here on, since one cell may take several UTF-8 bytes. `line`
// serves only to place the fault when the bytes do not decode.
std::vector<char32_t> decode(const std::string& s, std::size_t line) {
  const auto cps = utf8_decode(s);
  if (!cps) throw RosterSourceFault{line, "not valid UTF-8 text"};
  return {cps->begin(), cps->end()};
}

// The character itself is shown only from 20h up, so a tab is named as U+0009 alone and does not
// upset the one-line message.
std::string describe(char32_t cp) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
  return std::string(code) + (cp >= 0x20 ? " '" + utf8_encode(cp) + "'" : "");
}

// The '\r' goes too, because std::getline leaves it on each line of a file with CRLF ends.
std::string trim_right(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

std::string trim(const std::string& s) {
  const std::size_t b = s.find_first_not_of(" \t");
  return b == std::string::npos ? std::string() : trim_right(s.substr(b));
}

// The cells of a framed row "|...|", or a fault naming the row.
std::vector<char32_t> framed_cells(const std::string& text, std::size_t line, const char* layer, std::size_t row) {
  std::vector<char32_t> cps = decode(text, line);
  // The size test is needed because a lone '|' is both front and back, and dropping both bars
  // below takes two elements. The line comes with its indentation, so a blank before the first bar
  // is a fault.
  if (cps.size() < 2 || cps.front() != U'|' || cps.back() != U'|')
    throw RosterSourceFault{line, std::string(layer) + " row " + std::to_string(row) +
                                      " must start and end with '|' around its cells"};
  cps.erase(cps.begin());
  cps.pop_back();
  if (cps.size() != ROSTER_COLUMNS)
    throw RosterSourceFault{line, std::string(layer) + " row " + std::to_string(row) + " has " +
                                      std::to_string(cps.size()) + " cells; every row needs exactly " +
                                      std::to_string(ROSTER_COLUMNS)};
  return cps;
}

// None is the state before the first header, where the parser takes only comments and empty lines.
enum class Section { None, Sauce, Colours, Glyphs, Attributes };

// The match is exact and case-sensitive, so callers trim the line first. Nothing back means that
// the line belongs to the section already open.
std::optional<Section> section_header(const std::string& head) {
  if (head == "[sauce]") return Section::Sauce;
  if (head == "[colours]") return Section::Colours;
  if (head == "[glyphs]") return Section::Glyphs;
  if (head == "[attributes]") return Section::Attributes;
  return std::nullopt;
}

struct SauceLine {
  std::string name, value;  // value as written (UTF-8)
};

// Only the first '=' splits the line, so "title = A = B" gives the name "title" and the value "A =
// B". A line ending at its '=' gives an empty value, which clears the field rather than being a
// fault.
std::optional<SauceLine> sauce_line(const std::string& head) {
  const std::size_t eq = head.find('=');
  if (eq == std::string::npos) return std::nullopt;
  SauceLine l{trim(head.substr(0, eq)), head.substr(eq + 1)};
  const std::size_t b = l.value.find_first_not_of(" \t");
  l.value = b == std::string::npos ? std::string() : l.value.substr(b);
  return l;
}

// A SAUCE field's glyphs as code page 437 bytes, and back.
std::string field_bytes(const std::string& value, std::size_t line, const std::string& name, std::size_t size) {
  // Each code point becomes one byte, so the limit checked at the end counts characters as the
  // SAUCE record stores them, not the UTF-8 bytes of the source.
  std::string out;
  for (char32_t cp : decode(value, line)) {
    const auto b = cp437_from_glyph(cp);
    if (!b) throw RosterSourceFault{line, "SAUCE " + name + " has " + describe(cp) + ", which is not in code page 437"};
    out += static_cast<char>(*b);
  }
  if (out.size() > size)
    throw RosterSourceFault{line, "SAUCE " + name + " has " + std::to_string(out.size()) + " characters; it holds " +
                                      std::to_string(size)};
  return out;
}

// The glyph roster.txt writes for a character byte: 0 is a blank like 20h (it has no picture
// of its own), FFh the no-break space.
char32_t glyph_of(std::uint8_t b) { return b == 0xFF ? U'\u00A0' : cp437_glyph(b); }

std::string field_text(const std::string& bytes) {
  std::string out;
  for (char c : bytes) out += utf8_encode(glyph_of(static_cast<std::uint8_t>(c)));
  return out;
}

// Indexed by the attribute's low four bits for the foreground. The background has three bits and
// so uses the first eight names.
const char* const COLOUR_NAMES[16] = {"black",     "blue",          "green",       "cyan",
                                      "red",       "magenta",       "brown",       "light grey",
                                      "dark grey", "light blue",    "light green", "light cyan",
                                      "light red", "light magenta", "yellow",      "white"};

// For example, 9Eh has the low digit Eh (yellow), background bits 1 (blue) and bit 7 set: "yellow
// on blue, blinking". The parser skips this text when it reads the line back.
std::string colour_meaning(std::uint8_t a) {
  std::string s = std::string(COLOUR_NAMES[a & 0x0F]) + " on " + COLOUR_NAMES[(a >> 4) & 0x07];
  if (a & 0x80) s += ", blinking";
  return s;
}

std::string colour_line(char32_t key, std::uint8_t a) {
  std::string k = key == U' ' ? "space" : utf8_encode(key);
  // The width counts characters, not k.size(), since a key such as 'é' is two bytes in UTF-8 and
  // would shift the columns. Key 'a' with 1Eh gives 'a', six blanks, then "1E  yellow on blue".
  const std::size_t width = key == U' ' ? 5 : 1;
  k.append(width < 7 ? 7 - width : 1, ' ');
  char hex[8];
  std::snprintf(hex, sizeof hex, "%02X", a);
  return k + hex + "  " + colour_meaning(a);
}

// Keys for attributes that have none yet: letters, digits, the other printable ASCII, then
// Latin letters ('#' would start a comment, '|' is the frame).
std::vector<char32_t> key_pool() {
  // The order is the order in which new keys are handed out. It makes 62 letters and digits, 30
  // other ASCII characters and 400 from C0h to 24Fh, 492 in all, against at most 256 different
  // attributes in a picture.
  std::vector<char32_t> pool;
  for (char32_t c = U'a'; c <= U'z'; ++c) pool.push_back(c);
  for (char32_t c = U'A'; c <= U'Z'; ++c) pool.push_back(c);
  for (char32_t c = U'0'; c <= U'9'; ++c) pool.push_back(c);
  for (char32_t c = 0x21; c < 0x7F; ++c)
    if (c != U'#' && c != U'|' && !std::isalnum(static_cast<int>(c))) pool.push_back(c);
  for (char32_t c = 0xC0; c < 0x250; ++c) pool.push_back(c);
  return pool;
}

// The inverse of framed_cells: what is written here must pass its check when the file is read
// again.
std::string framed_row(const std::vector<char32_t>& cells) {
  std::string s = "|";
  for (char32_t c : cells) s += utf8_encode(c);
  return s + "|";
}

// A last line without a newline still counts, and a newline at the very end adds no empty line.
// Any '\r' stays on its line, so callers trim before they compare.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// [colours] stands before the rows because the parser looks up each attribute key as it meets it.
// [sauce] is left empty: roster_source_text adds the three fields when it closes that section.
const char* const FRESH_HEAD =
    "# The group's roster as the viewer shows it: 46 rows of 80 character cells.\n"
    "#\n"
    "# The build turns this file into the picture's bytes and stops with a message naming the line\n"
    "# when anything here does not make exactly 46 x 80 cells, or a glyph or colour is unknown.\n"
    "#\n"
    "# [sauce]: the title, author and group that an exported file's SAUCE record carries.\n"
    "# [glyphs]: one line per picture row, its 80 cells between two '|'. Write each character as\n"
    "#   its code page 437 glyph in Unicode: ░▒▓ █▄▀ ■ · and so on.\n"
    "# [attributes]: the same rows again, one colour key per cell, keys from [colours] below.\n"
    "\n"
    "[sauce]\n"
    "\n"
    "[colours]\n"
    "# key  attribute  meaning\n"
    "space  07  light grey on black\n"
    "\n";

// A valid source of blanks, which an import into no file starts from.
std::string fresh_source() {
  // The rows of blanks serve both layers: as glyphs they are spaces, as attributes they are the
  // key "space", which the head defines as 07h.
  std::string s = FRESH_HEAD;
  const std::string blank_row = "|" + std::string(ROSTER_COLUMNS, ' ') + "|\n";
  s += "[glyphs]\n";
  for (std::size_t r = 0; r < ROSTER_ROWS; ++r) s += blank_row;
  s += "\n[attributes]\n";
  for (std::size_t r = 0; r < ROSTER_ROWS; ++r) s += blank_row;
  return s;
}

}  // namespace

// One pass over the lines, with `section` saying how to read each one; the first fault ends it by
// an exception, so a caller gets a complete picture or none.
RosterSource parse_roster_source(const std::string& text) {
  Section section = Section::None;
  std::map<char32_t, std::uint8_t> colours;
  RosterSource p;
  std::size_t glyph_rows = 0, attribute_rows = 0, line_no = 0;
  // These stay 0 when the header is absent, so a missing section is reported against the file as a
  // whole.
  std::size_t glyph_section_line = 0, attribute_section_line = 0;
  std::set<std::string> sauce_seen;
  for (const std::string& raw : split_lines(text)) {
    ++line_no;
    const std::string line = trim_right(raw);
    if (line.empty() || line[0] == '#') continue;
    const std::string head = trim(line);
    if (const auto s = section_header(head)) {
      section = *s;
      if (section == Section::Glyphs) glyph_section_line = line_no;
      if (section == Section::Attributes) attribute_section_line = line_no;
      continue;
    }
    switch (section) {
      case Section::None:
        throw RosterSourceFault{line_no,
                                "text before the first section ([sauce], [colours], [glyphs] or [attributes])"};
      case Section::Sauce: {
        const auto l = sauce_line(head);
        if (!l || (l->name != "title" && l->name != "author" && l->name != "group"))
          throw RosterSourceFault{line_no, "a [sauce] line reads title = ..., author = ... or group = ..."};
        // insert() returns false in `second` when the name is already there, so a repeated field
        // is caught before it could overwrite the first.
        if (!sauce_seen.insert(l->name).second)
          throw RosterSourceFault{line_no, "SAUCE " + l->name + " is given twice"};
        if (l->name == "title") p.sauce.title = field_bytes(l->value, line_no, l->name, SAUCE_TITLE_SIZE);
        if (l->name == "author") p.sauce.author = field_bytes(l->value, line_no, l->name, SAUCE_AUTHOR_SIZE);
        if (l->name == "group") p.sauce.group = field_bytes(l->value, line_no, l->name, SAUCE_GROUP_SIZE);
        break;
      }
      case Section::Colours: {
        // KEY HEX description...; the key "space" stands for a blank.
        std::istringstream fields(head);
        std::string key, hex;
        // The trimmed line is not empty, so there is always a key, but `hex` may stay empty; the
        // size test below refuses that. Whatever follows the two words is description and is not
        // read.
        fields >> key >> hex;
        const std::vector<char32_t> k = decode(key, line_no);
        char32_t key_cp = 0;
        // Reading by >> skips blanks, so a blank key has to be spelled as a word. '|' is refused
        // as a key because it frames the rows.
        if (key == "space") key_cp = U' ';
        else if (k.size() == 1 && k[0] != U'|') key_cp = k[0];
        else throw RosterSourceFault{line_no, "a colour key is one character (or the word space), not '" + key + "'"};
        if (hex.size() != 2 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
          throw RosterSourceFault{line_no,
                                  "colour '" + key + "' needs an attribute of two hex digits, not '" + hex + "'"};
        if (colours.contains(key_cp)) throw RosterSourceFault{line_no, "colour key '" + key + "' is given twice"};
        // The test above leaves exactly two hex digits, so stoi cannot throw and the value fits a
        // byte.
        colours[key_cp] = static_cast<std::uint8_t>(std::stoi(hex, nullptr, 16));
        // The map sorts by code point, while this list keeps the file's order, which decides the
        // preferred key when two keys share an attribute.
        p.colours.emplace_back(key_cp, colours[key_cp]);
        break;
      }
      case Section::Glyphs: {
        const std::size_t row = glyph_rows + 1;
        // Tested before anything is stored, which keeps the index into p.bytes within the picture.
        // `row` counts from 1 for messages, glyph_rows from 0 for the index.
        if (row > ROSTER_ROWS)
          throw RosterSourceFault{line_no, "more than " + std::to_string(ROSTER_ROWS) + " glyph rows"};
        const auto cells = framed_cells(line, line_no, "glyph", row);
        for (std::size_t c = 0; c < cells.size(); ++c) {
          const auto byte = cp437_from_glyph(cells[c]);
          if (!byte)
            throw RosterSourceFault{line_no, "unknown glyph " + describe(cells[c]) + " in row " + std::to_string(row) +
                                                 ", cell " + std::to_string(c + 1) + ": not in code page 437"};
          // Row 3, cell 5 has glyph_rows 2 and c 4, so its character goes to byte 2 * (2 * 80 + 4)
          // = 328 and its attribute to byte 329.
          p.bytes[2 * (glyph_rows * ROSTER_COLUMNS + c)] = *byte;
        }
        ++glyph_rows;
        break;
      }
      case Section::Attributes: {
        const std::size_t row = attribute_rows + 1;
        if (row > ROSTER_ROWS)
          throw RosterSourceFault{line_no, "more than " + std::to_string(ROSTER_ROWS) + " attribute rows"};
        const auto cells = framed_cells(line, line_no, "attribute", row);
        for (std::size_t c = 0; c < cells.size(); ++c) {
          // Only keys read so far are known, so a key defined below the row that uses it is a
          // fault.
          const auto it = colours.find(cells[c]);
          if (it == colours.end())
            throw RosterSourceFault{line_no, "unknown colour key " + describe(cells[c]) + " in row " +
                                                 std::to_string(row) + ", cell " + std::to_string(c + 1) +
                                                 ": not in [colours]"};
          p.bytes[2 * (attribute_rows * ROSTER_COLUMNS + c) + 1] = it->second;
          // The key is kept beside the attribute because several keys may stand for one attribute,
          // and a rewrite should not swap one for another.
          p.keys[attribute_rows * ROSTER_COLUMNS + c] = cells[c];
        }
        ++attribute_rows;
        break;
      }
    }
  }
  // Only too few rows can arrive here, since a surplus row has already thrown.
  if (glyph_rows != ROSTER_ROWS)
    throw RosterSourceFault{glyph_section_line, std::to_string(glyph_rows) + " glyph rows; the picture needs exactly " +
                                                    std::to_string(ROSTER_ROWS)};
  if (attribute_rows != ROSTER_ROWS)
    throw RosterSourceFault{attribute_section_line, std::to_string(attribute_rows) +
                                                        " attribute rows; the picture needs exactly " +
                                                        std::to_string(ROSTER_ROWS)};
  return p;
}

// Works in two steps: first every cell gets a key, then the old text is replayed line by line with
// fields, colour lines and rows exchanged and the comments copied.
std::string roster_source_text(const std::string& old_text, const RosterPicture& picture, const SauceFields& sauce) {
  const std::string base = old_text.empty() ? fresh_source() : old_text;
  // Parsing the old text also vouches for its form, so the replay below can take its colour keys
  // and field lines apart without checking them again.
  const RosterSource old = parse_roster_source(base);

  // Each cell's key: its old one where that still gives its attribute, else the first key of
  // the attribute, else a new key.
  std::map<std::uint8_t, char32_t> first_key;
  std::map<char32_t, std::uint8_t> old_colours;
  for (const auto& [k, a] : old.colours) {
    old_colours[k] = a;
    // emplace leaves an existing entry alone, so with a = 07 and b = 07 in that order, 'a' is the
    // key for 07h.
    first_key.emplace(a, k);
  }
  std::vector<std::pair<char32_t, std::uint8_t>> new_keys;
  std::set<char32_t> taken;
  // Even old keys that no cell will use count as taken. If a new attribute reused such a key, the
  // replay would keep its old line as well and the key would be defined twice.
  for (const auto& [k, a] : old.colours) taken.insert(k);
  const std::vector<char32_t> pool = key_pool();
  std::size_t next = 0;
  std::array<char32_t, CELLS> keys{};
  std::set<char32_t> used;
  for (std::size_t i = 0; i < CELLS; ++i) {
    const std::uint8_t a = picture[2 * i + 1];
    const auto kept = old_colours.find(old.keys[i]);
    char32_t k;
    // A cell that had 'b' for 07h and is still 07h keeps 'b', even if 'a' comes first for that
    // attribute. Unchanged cells thus leave no trace in a diff.
    if (kept != old_colours.end() && kept->second == a) {
      k = kept->first;
    } else if (const auto f = first_key.find(a); f != first_key.end()) {
      k = f->second;
    } else {
      // Light grey on black goes to the blank when that is free, which leaves plain areas of the
      // attribute rows empty to the eye.
      if (a == 0x07 && !taken.contains(U' ')) {
        k = U' ';
      } else {
        // Past the pool (an old file with hundreds of keys), CJK ideographs: single code
        // points, none of them a combining mark.
        auto candidate = [&](std::size_t n) {
          return n < pool.size() ? pool[n] : U'\u4E00' + static_cast<char32_t>(n - pool.size());
        };
        while (taken.contains(candidate(next))) ++next;
        k = candidate(next);
      }
      taken.insert(k);
      // Recorded at once, so later cells of this attribute find the key here and new_keys holds
      // one entry for it, in order of first appearance.
      first_key[a] = k;
      new_keys.emplace_back(k, a);
    }
    keys[i] = k;
    // Decides which old colour lines survive the replay.
    used.insert(k);
  }

  std::vector<std::string> glyph_rows, attribute_rows;
  for (std::size_t r = 0; r < ROSTER_ROWS; ++r) {
    std::vector<char32_t> g, a;
    for (std::size_t c = 0; c < ROSTER_COLUMNS; ++c) {
      g.push_back(glyph_of(picture[2 * (r * ROSTER_COLUMNS + c)]));
      a.push_back(keys[r * ROSTER_COLUMNS + c]);
    }
    glyph_rows.push_back(framed_row(g));
    attribute_rows.push_back(framed_row(a));
  }
  const std::vector<std::pair<std::string, std::string>> fields = {{"title", field_text(sauce.title)},
                                                                   {"author", field_text(sauce.author)},
                                                                   {"group", field_text(sauce.group)}};
  auto field_line = [](const std::string& name, const std::string& value) {
    // An empty value is written without a blank after the '=', so the file gains no trailing
    // space.
    return value.empty() ? name + " =" : name + " = " + value;
  };

  std::string out;
  Section section = Section::None;
  std::vector<std::string> held;  // the current [sauce] or [colours] section's lines
  std::set<std::string> fields_written;
  bool rows_written = false, has_sauce = false;
  // Closes the section that is open, so it must run before `section` changes. Additions go after
  // the last line with text and before the blank lines that end the section: "title = A" and an
  // empty line become title, author, group, then the empty line.
  auto flush = [&] {
    std::size_t body = held.size();
    while (body > 0 && trim(held[body - 1]).empty()) --body;
    for (std::size_t k = 0; k < body; ++k) out += held[k] + "\n";
    if (section == Section::Sauce)
      for (const auto& [name, value] : fields)
        if (!fields_written.contains(name)) out += field_line(name, value) + "\n";
    if (section == Section::Colours)
      for (const auto& [k, a] : new_keys) out += colour_line(k, a) + "\n";
    for (std::size_t k = body; k < held.size(); ++k) out += held[k] + "\n";
    held.clear();
  };
  for (const std::string& line : split_lines(base)) {
    const std::string head = trim(trim_right(line));
    if (const auto s = section_header(head)) {
      flush();
      if (*s == Section::Sauce) has_sauce = true;
      if (*s != Section::Sauce && !has_sauce && section == Section::None) {
        has_sauce = true;
        out += "[sauce]\n";
        for (const auto& [name, value] : fields) out += field_line(name, value) + "\n";
        out += "\n";
      }
      section = *s;
      // Lets [attributes] write its own rows after [glyphs] has written its rows.
      rows_written = false;
      out += line + "\n";
      continue;
    }
    const bool comment = head.empty() || head[0] == '#';
    switch (section) {
      case Section::None: out += line + "\n"; break;
      case Section::Sauce:
        if (!comment) {
          const auto l = sauce_line(head);
          for (const auto& [name, value] : fields)
            if (l && l->name == name) {
              // The new value takes the place of the old line, so the fields keep the file's order
              // and the comments around them.
              held.push_back(field_line(name, value));
              fields_written.insert(name);
            }
        } else {
          held.push_back(line);
        }
        break;
      case Section::Colours:
        if (!comment) {
          std::istringstream f(head);
          std::string key;
          f >> key;
          const char32_t k = key == "space" ? U' ' : decode(key, 0).front();
          // An old key is used only with its old attribute, so its line can stay as written, with
          // any description added by hand.
          if (used.contains(k)) held.push_back(line);
        } else {
          held.push_back(line);
        }
        break;
      case Section::Glyphs:
      case Section::Attributes:
        if (comment) {
          out += line + "\n";
        } else if (!rows_written) {
          // The first old row is replaced by the whole new layer and the other old rows are
          // dropped. A comment that stood between two rows therefore ends up below all of them.
          for (const std::string& r : section == Section::Glyphs ? glyph_rows : attribute_rows) out += r + "\n";
          rows_written = true;
        }
        break;
    }
  }
  // The last section has no header after it to close it, so its held lines would be lost without
  // this call.
  flush();
  return out;
}
