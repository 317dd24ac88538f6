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

#include "platform/text/cp437.h"
#include "platform/text/utf8.h"
#include "rosterview/roster_picture.h"

namespace {

struct Fault {
  std::size_t line;
  std::string message;
};

// Decodes one UTF-8 line into code points.
std::vector<char32_t> decode(const std::string& s, std::size_t line) {
  const auto cps = utf8_decode(s);
  if (!cps) throw Fault{line, "not valid UTF-8 text"};
  return {cps->begin(), cps->end()};
}

std::string describe(char32_t cp) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
  return std::string(code) + (cp >= 0x20 ? " '" + utf8_encode(cp) + "'" : "");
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
          const auto byte = cp437_from_glyph(cells[c]);
          if (!byte)
            throw Fault{line_no, "unknown glyph " + describe(cells[c]) + " in row " + std::to_string(row) +
                                     ", cell " + std::to_string(c + 1) + ": not in code page 437"};
          p.bytes[2 * (glyph_rows * ROSTER_COLUMNS + c)] = *byte;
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
