// Turns the roster's text source into the picture's bytes:
//   roster_picture_tool SOURCE OUTPUT.cpp
// The source has three sections: [colours] (a key character per attribute byte), [glyphs] and
// [attributes] (46 rows each, 80 cells between two '|'). Glyphs are Unicode text with their
// code page 437 meaning. Any fault is reported as SOURCE:LINE: message and nothing is written.
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "rosterview/roster_picture.h"

namespace {

// Code page 437 as Unicode: the control range and 7Fh as their pictures. Byte 0 has no
// glyph of its own and cannot be written.
constexpr char32_t LOW_GLYPHS[] = U"\u0000☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
constexpr char32_t HIGH_GLYPHS[] =
    U"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»"
    U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    U"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
static_assert(sizeof(LOW_GLYPHS) / sizeof(char32_t) == 33);
static_assert(sizeof(HIGH_GLYPHS) / sizeof(char32_t) == 129);

std::map<char32_t, std::uint8_t> glyph_table() {
  std::map<char32_t, std::uint8_t> t;
  for (int b = 1; b < 32; ++b) t[LOW_GLYPHS[b]] = static_cast<std::uint8_t>(b);
  for (int b = 32; b < 127; ++b) t[static_cast<char32_t>(b)] = static_cast<std::uint8_t>(b);
  t[U'⌂'] = 0x7F;
  for (int b = 0; b < 128; ++b) t[HIGH_GLYPHS[b]] = static_cast<std::uint8_t>(0x80 + b);
  return t;
}

struct Fault {
  std::size_t line;
  std::string message;
};

// Decodes one UTF-8 line into code points.
std::vector<char32_t> decode(const std::string& s, std::size_t line) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    int extra = 0;
    char32_t cp = 0;
    if (b < 0x80) {
      cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1;
      cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2;
      cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3;
      cp = b & 0x07;
    } else {
      throw Fault{line, "not valid UTF-8 text"};
    }
    if (i + static_cast<std::size_t>(extra) >= s.size() && extra > 0)
      throw Fault{line, "not valid UTF-8 text"};
    for (int k = 1; k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      if ((c & 0xC0) != 0x80) throw Fault{line, "not valid UTF-8 text"};
      cp = cp << 6 | (c & 0x3F);
    }
    out.push_back(cp);
    i += 1 + static_cast<std::size_t>(extra);
  }
  return out;
}

std::string utf8(char32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | cp >> 6);
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | cp >> 12);
    s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | cp >> 18);
    s += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

std::string describe(char32_t cp) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
  return std::string(code) + (cp >= 0x20 ? " '" + utf8(cp) + "'" : "");
}

std::string trim_right(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

std::string trim(const std::string& s) {
  const std::size_t b = s.find_first_not_of(" \t");
  return b == std::string::npos ? std::string() : trim_right(s.substr(b));
}

// The cells of a framed row "|...|", or a fault naming the row.
std::vector<char32_t> framed_cells(const std::string& text, std::size_t line, const char* layer,
                                   std::size_t row) {
  std::vector<char32_t> cps = decode(text, line);
  if (cps.size() < 2 || cps.front() != U'|' || cps.back() != U'|')
    throw Fault{line, std::string(layer) + " row " + std::to_string(row) +
                          " must start and end with '|' around its cells"};
  cps.erase(cps.begin());
  cps.pop_back();
  if (cps.size() != ROSTER_COLUMNS)
    throw Fault{line, std::string(layer) + " row " + std::to_string(row) + " has " +
                          std::to_string(cps.size()) + " cells; every row needs exactly " +
                          std::to_string(ROSTER_COLUMNS)};
  return cps;
}

struct Parsed {
  RosterPicture bytes{};
};

Parsed parse(std::istream& in) {
  enum class Section { None, Colours, Glyphs, Attributes } section = Section::None;
  const auto glyphs = glyph_table();
  std::map<char32_t, std::uint8_t> colours;
  Parsed p;
  std::size_t glyph_rows = 0, attribute_rows = 0, line_no = 0;
  std::size_t glyph_section_line = 0, attribute_section_line = 0;
  std::string raw;
  while (std::getline(in, raw)) {
    ++line_no;
    const std::string line = trim_right(raw);
    if (line.empty() || line[0] == '#') continue;
    const std::string head = trim(line);
    if (head == "[colours]") {
      section = Section::Colours;
      continue;
    }
    if (head == "[glyphs]") {
      section = Section::Glyphs;
      glyph_section_line = line_no;
      continue;
    }
    if (head == "[attributes]") {
      section = Section::Attributes;
      attribute_section_line = line_no;
      continue;
    }
    switch (section) {
      case Section::None:
        throw Fault{line_no, "text before the first section ([colours], [glyphs] or [attributes])"};
      case Section::Colours: {
        // KEY HEX description...; the key "space" stands for a blank.
        std::istringstream fields(head);
        std::string key, hex;
        fields >> key >> hex;
        const std::vector<char32_t> k = decode(key, line_no);
        char32_t key_cp = 0;
        if (key == "space")
          key_cp = U' ';
        else if (k.size() == 1 && k[0] != U'|')
          key_cp = k[0];
        else
          throw Fault{line_no, "a colour key is one character (or the word space), not '" + key + "'"};
        if (hex.size() != 2 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
          throw Fault{line_no, "colour '" + key + "' needs an attribute of two hex digits, not '" + hex + "'"};
        if (colours.count(key_cp)) throw Fault{line_no, "colour key '" + key + "' is given twice"};
        colours[key_cp] = static_cast<std::uint8_t>(std::stoi(hex, nullptr, 16));
        break;
      }
      case Section::Glyphs: {
        const std::size_t row = glyph_rows + 1;
        if (row > ROSTER_ROWS)
          throw Fault{line_no, "more than " + std::to_string(ROSTER_ROWS) + " glyph rows"};
        const auto cells = framed_cells(line, line_no, "glyph", row);
        for (std::size_t c = 0; c < cells.size(); ++c) {
          const auto it = glyphs.find(cells[c]);
          if (it == glyphs.end())
            throw Fault{line_no, "unknown glyph " + describe(cells[c]) + " in row " + std::to_string(row) +
                                     ", cell " + std::to_string(c + 1) + ": not in code page 437"};
          p.bytes[2 * (glyph_rows * ROSTER_COLUMNS + c)] = it->second;
        }
        ++glyph_rows;
        break;
      }
      case Section::Attributes: {
        const std::size_t row = attribute_rows + 1;
        if (row > ROSTER_ROWS)
          throw Fault{line_no, "more than " + std::to_string(ROSTER_ROWS) + " attribute rows"};
        const auto cells = framed_cells(line, line_no, "attribute", row);
        for (std::size_t c = 0; c < cells.size(); ++c) {
          const auto it = colours.find(cells[c]);
          if (it == colours.end())
            throw Fault{line_no, "unknown colour key " + describe(cells[c]) + " in row " + std::to_string(row) +
                                     ", cell " + std::to_string(c + 1) + ": not in [colours]"};
          p.bytes[2 * (attribute_rows * ROSTER_COLUMNS + c) + 1] = it->second;
        }
        ++attribute_rows;
        break;
      }
    }
  }
  if (glyph_rows != ROSTER_ROWS)
    throw Fault{glyph_section_line, std::to_string(glyph_rows) + " glyph rows; the picture needs exactly " +
                                        std::to_string(ROSTER_ROWS)};
  if (attribute_rows != ROSTER_ROWS)
    throw Fault{attribute_section_line, std::to_string(attribute_rows) +
                                            " attribute rows; the picture needs exactly " +
                                            std::to_string(ROSTER_ROWS)};
  return p;
}

bool write_source(const std::string& path, const RosterPicture& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "// Made from rosterview/roster.txt by roster_picture_tool; edit that file instead.\n"
         "#include \"rosterview/roster_picture.h\"\n\n"
         "const RosterPicture ROSTER_PICTURE{{\n";
  for (std::size_t row = 0; row < ROSTER_ROWS; ++row) {
    for (std::size_t i = 0; i < ROSTER_COLUMNS * 2; ++i) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X,", bytes[row * ROSTER_COLUMNS * 2 + i]);
      out << (i % 16 == 0 ? "    " : "") << hex << (i % 16 == 15 ? "\n" : "");
    }
  }
  out << "}};\n";
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: roster_picture_tool SOURCE OUTPUT.cpp\n";
    return 2;
  }
  const std::string source = argv[1];
  std::ifstream in(source, std::ios::binary);
  if (!in) {
    std::cerr << source << ": cannot be read\n";
    return 1;
  }
  try {
    const Parsed p = parse(in);
    if (!write_source(argv[2], p.bytes)) {
      std::cerr << argv[2] << ": cannot be written\n";
      std::remove(argv[2]);
      return 1;
    }
  } catch (const Fault& f) {
    std::cerr << source << ":" << f.line << ": error: " << f.message << "\n";
    return 1;
  }
  return 0;
}
