// SPDX-License-Identifier: GPL-2.0-or-later
// The roster's text source, roster.txt, and what is made from it:
//   roster_picture_tool SOURCE OUTPUT.cpp          the picture's bytes for the build
//   roster_picture_tool import [--first-row N] [--nearest-colours] SOURCE FILE
//                                                  an .ans, .bin or .xb file into SOURCE
//   roster_picture_tool export SOURCE FILE [DATE]  SOURCE as FILE.ans, FILE.bin or FILE.xb
// A fault is one line naming the file and where (SOURCE:LINE, or FILE: byte or row and
// column), exit status 1, and nothing written: files are replaced whole or not at all.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files/bounded_read.h"
#include "platform/files/replace_file.h"
#include "platform/render/font.h"
#include "rosterview/tools/art_formats.h"
#include "rosterview/tools/roster_source.h"

namespace {

constexpr std::size_t LARGEST_FILE = 16u << 20;

// A file to read whole, capped while it is read: its bytes, or false once the reason is said.
bool read_input(const std::string& path, std::string& out, const char* too_large, bool missing_is_empty = false) {
  BoundedRead r = read_bounded(path.c_str(), LARGEST_FILE);
  switch (r.outcome) {
    case ReadOutcome::ok: out = std::move(r.bytes); return true;
    case ReadOutcome::missing:
      if (missing_is_empty) {
        out.clear();
        return true;
      }
      std::cerr << path << ": cannot be read: no such file\n";
      return false;
    case ReadOutcome::not_a_file:
      std::cerr << path << ": not a regular file (a device, FIFO or folder): refused\n";
      return false;
    case ReadOutcome::too_large: std::cerr << path << ": " << too_large << "\n"; return false;
    case ReadOutcome::failed: break;
  }
  std::cerr << path << ": cannot be read: " << std::strerror(r.error) << "\n";
  return false;
}

constexpr const char* SOURCE_TOO_LARGE = "larger than 16 MB: not a roster source";
constexpr const char* PICTURE_TOO_LARGE = "larger than 16 MB: not a picture of 80 x 46 cells";

// Replaced whole (platform/files/replace_file.h): a reader never sees half a file.
bool write_whole(const std::string& path, const std::string& bytes) {
  if (const int err = replace_file(path, bytes); err != 0) {
    std::cerr << path << ": cannot be written: " << std::strerror(err) << "\n";
    return false;
  }
  return true;
}

std::string source_cpp(const RosterPicture& bytes) {
  std::ostringstream out;
  out << "// Made from rosterview/roster.txt by roster_picture_tool; edit that file instead.\n"
         "#include \"rosterview/roster_picture.h\"\n\n"
         "const RosterPicture ROSTER_PICTURE{{\n";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X,", bytes[i]);
    out << (i % 16 == 0 ? "    " : "") << hex << (i % 16 == 15 ? "\n" : "");
  }
  out << "}};\n";
  return out.str();
}

std::string size_text(std::size_t columns, std::size_t rows) {
  return std::to_string(columns) + (columns == 1 ? " column by " : " columns by ") + std::to_string(rows) +
         (rows == 1 ? " row" : " rows");
}

int fault(const std::string& source, const RosterSourceFault& f) {
  std::cerr << source << ":" << f.line << ": error: " << f.message << "\n";
  return 1;
}

int refusal(const std::string& file, const ArtRefusal& r) {
  std::cerr << file << ": " << (r.where.empty() ? "" : r.where + ": ") << r.rule;
  if (r.columns != 0 || r.rows != 0) std::cerr << " (the picture found: " << size_text(r.columns, r.rows) << ")";
  std::cerr << "\n";
  return 1;
}

// What an import made of the picture, for its one line: the rows taken, the rows added.
std::string fitted(const ArtPicture& p) {
  std::string s;
  if (p.rows > ROSTER_ROWS) {
    s = ": rows " + std::to_string(p.first_row) + " to " + std::to_string(p.first_row + ROSTER_ROWS - 1) + " of its " +
        std::to_string(p.rows) + " taken (--first-row N takes others)";
  } else if (p.rows < ROSTER_ROWS) {
    s = ": padded with " + std::to_string(ROSTER_ROWS - p.rows) + " blank rows below";
  }
  if (p.colours_mapped > 0)
    s += "; " + std::to_string(p.colours_mapped) + " PabloDraw 24-bit colours taken as the nearest of the card's 16";
  return s;
}

// CCYYMMDD of SOURCE_DATE_EPOCH when set (a reproducible export), else of today, in UTC.
std::string today() {
  std::time_t t = std::time(nullptr);
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"))
    t = static_cast<std::time_t>(std::strtoll(epoch, nullptr, 10));
  std::tm tm{};
  gmtime_r(&t, &tm);
  char s[16];
  std::strftime(s, sizeof s, "%Y%m%d", &tm);
  return s;
}

int build(const std::string& source, const std::string& output) {
  std::string text;
  if (!read_input(source, text, SOURCE_TOO_LARGE)) return 1;
  try {
    const RosterSource s = parse_roster_source(text);
    if (!write_whole(output, source_cpp(s.bytes))) return 1;
  } catch (const RosterSourceFault& f) {
    return fault(source, f);
  }
  return 0;
}

int import_file(const std::string& source, const std::string& file, const ArtImportOptions& options) {
  std::string bytes, old;
  if (!read_input(file, bytes, PICTURE_TOO_LARGE)) return 1;
  // A missing source starts afresh; an unreadable or faulty one is left for its owner to fix.
  if (!read_input(source, old, SOURCE_TOO_LARGE, true)) return 1;
  const auto got =
      import_art({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, file, CP437_8X16, options);
  if (const auto* r = std::get_if<ArtRefusal>(&got)) return refusal(file, *r);
  const ArtPicture& p = std::get<ArtPicture>(got);
  std::string text;
  try {
    text = roster_source_text(old, p.cells, p.sauce);
  } catch (const RosterSourceFault& f) {
    return fault(source, f);
  }
  if (!write_whole(source, text)) return 1;
  std::cout << source << ": written, the roster's " << size_text(ROSTER_COLUMNS, ROSTER_ROWS) << ", from " << file
            << " (" << art_format_name(p.format) << ", " << size_text(p.columns, p.rows) << ")" << fitted(p) << "\n";
  return 0;
}

int export_file(const std::string& source, const std::string& file, std::string date) {
  if (!art_format_known_extension(file)) {
    std::cerr << file << ": the name must end in .ans, .bin or .xb, which says the format\n";
    return 1;
  }
  if (date.empty()) date = today();
  if (date.size() != 8 || date.find_first_not_of("0123456789") != std::string::npos) {
    std::cerr << "the date '" << date << "' is not CCYYMMDD\n";
    return 2;
  }
  std::string text;
  if (!read_input(source, text, SOURCE_TOO_LARGE)) return 1;
  try {
    const RosterSource s = parse_roster_source(text);
    const auto out = export_art(art_format_for_name(file), s.bytes, s.sauce, date);
    if (const auto* r = std::get_if<ArtRefusal>(&out)) return refusal(source, *r);
    const auto& b = std::get<std::vector<std::uint8_t>>(out);
    if (!write_whole(file, std::string(b.begin(), b.end()))) return 1;
    std::cout << file << ": written, " << art_format_name(art_format_for_name(file)) << " with SAUCE, "
              << size_text(ROSTER_COLUMNS, ROSTER_ROWS) << ", " << b.size() << " bytes, from " << source << "\n";
  } catch (const RosterSourceFault& f) {
    return fault(source, f);
  }
  return 0;
}

// import's options, between the word and the files: false on one it does not know.
bool import_options(std::vector<std::string>& a, ArtImportOptions& options) {
  while (a.size() > 1 && a[1].starts_with("--")) {
    if (a[1] == "--nearest-colours") {
      options.nearest_colours = true;
    } else if (a[1] == "--first-row" && a.size() > 2 && !a[2].empty() && a[2].size() < 7 &&
               a[2].find_first_not_of("0123456789") == std::string::npos && std::stoul(a[2]) > 0) {
      options.first_row = std::stoul(a[2]);
      a.erase(a.begin() + 2);
    } else {
      std::cerr << "import: " << a[1] << (a[1] == "--first-row" ? " needs a row number from 1" : " is not an option")
                << "\n";
      return false;
    }
    a.erase(a.begin() + 1);
  }
  return true;
}

int run(std::vector<std::string> a) {
  ArtImportOptions options;
  if (!a.empty() && a[0] == "import" && !import_options(a, options)) return 2;
  if (a.size() == 3 && a[0] == "import") return import_file(a[1], a[2], options);
  if ((a.size() == 3 || a.size() == 4) && a[0] == "export") return export_file(a[1], a[2], a.size() == 4 ? a[3] : "");
  if (a.size() == 2 && a[0] != "import" && a[0] != "export") return build(a[0], a[1]);
  std::cerr
      << "usage: roster_picture_tool SOURCE OUTPUT.cpp\n"
         "       roster_picture_tool import [--first-row N] [--nearest-colours] SOURCE FILE.ans|FILE.bin|FILE.xb\n"
         "       roster_picture_tool export SOURCE FILE.ans|FILE.bin|FILE.xb [CCYYMMDD]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Whatever goes wrong below (memory, a file system's surprise) is said in one line, not an abort.
  try {
    return run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::cerr << "roster_picture_tool: " << e.what() << "\n";
    return 1;
  }
}
