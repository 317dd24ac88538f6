// SPDX-License-Identifier: GPL-2.0-or-later
#include "rosterview/tools/art_formats.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

// Reads ANSI, BIN and XBin pictures into the roster's 46 x 80 cells and writes those cells back
// out in the same three formats. On import the SAUCE record is read off the file's end first; the
// format then comes from the XBin magic, the record or the file name, in that order, and the bytes
// before the record go to that format's reader. The readers check width and height and keep only
// the rows from the first one asked for. A check that fails deep inside throws Refused, which
// import_art and export_art catch and hand back as an ArtRefusal. On export the writers build the
// picture's bytes and append_sauce closes the file.
constexpr std::size_t ROWS = ROSTER_ROWS, COLUMNS = ROSTER_COLUMNS, CELLS = ROWS * COLUMNS;
constexpr std::size_t SAUCE_SIZE = 128, COMMENT_LINE = 64;
constexpr std::uint8_t EOF_CHAR = 0x1A, ESC = 0x1B;
constexpr std::uint8_t BLANK_ATTRIBUTE = 0x07;

// SAUCE data types and the character file types that are ANSI text.
constexpr std::uint8_t SAUCE_CHARACTER = 1, SAUCE_BINARY_TEXT = 5, SAUCE_XBIN = 6;
// Bits of the record's flags byte. The readers test only the iCE bit; the nine-dot bit is only
// written.
constexpr std::uint8_t SAUCE_ICE = 0x01, SAUCE_NINE_DOTS = 0x04;

// XBin header flags.
constexpr std::uint8_t XB_PALETTE = 0x01, XB_FONT = 0x02, XB_COMPRESS = 0x04, XB_NON_BLINK = 0x08, XB_512 = 0x10;

// ANSI colour numbers are red-green-blue bits; the card's are blue-green-red.
constexpr std::array<std::uint8_t, 8> ANSI_TO_CARD = {0, 4, 2, 6, 1, 5, 3, 7};

// The card's sixteen text colours as 6-bit DAC values, as the BIOS loads them for mode 3.
constexpr std::array<std::array<std::uint8_t, 3>, 16> CARD_PALETTE = {{
    {0, 0, 0},
    {0, 0, 42},
    {0, 42, 0},
    {0, 42, 42},
    {42, 0, 0},
    {42, 0, 42},
    {42, 21, 0},
    {42, 42, 42},
    {21, 21, 21},
    {21, 21, 63},
    {21, 63, 21},
    {21, 63, 63},
    {63, 21, 21},
    {63, 21, 63},
    {63, 63, 21},
    {63, 63, 63},
}};

// Carries a refusal from any depth of the readers and writers up to import_art or export_art, so
// the checks between need no error returns.
struct Refused {
  ArtRefusal r;
};

[[noreturn]] void refuse(std::string where, std::string rule) { throw Refused{{std::move(where), std::move(rule)}}; }
// With the picture's size, once it is known.
[[noreturn]] void refuse_sized(std::string where, std::string rule, std::size_t columns, std::size_t rows) {
  throw Refused{{std::move(where), std::move(rule), columns, rows}};
}

// File offsets in messages count from 0, while at_cell turns rows and columns into counts from 1:
// row 0, column 0 reads "row 1, column 1".
std::string at_byte(std::size_t offset) { return "byte " + std::to_string(offset); }
std::string at_cell(std::size_t row, std::size_t col) {
  return "row " + std::to_string(row + 1) + ", column " + std::to_string(col + 1);
}

std::string hex2(unsigned v) {
  char s[8];
  std::snprintf(s, sizeof s, "%02Xh", v & 0xFFu);
  return s;
}

// Bytes of the file quoted in a one-line message.
std::string printable(std::string s) {
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
  return s;
}

// Low byte first: 50h 00h is 80.
std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// A fixed-size text field without its padding: NULs are blanks, and blanks at either end go.
std::string field_text(const std::uint8_t* p, std::size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  for (char& c : s) c = c == '\0' ? ' ' : c;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  // A field of blanks only is empty by now and the search gives npos; the min turns that into the
  // string's size, so substr returns an empty string instead of throwing.
  return s.substr(std::min(s.size(), s.find_first_not_of(' ')));
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

// What the record says about the picture. Without a record the numbers stay 0 and the font stays
// empty, and data_end is the file's size.
struct Sauce {
  bool present = false;
  std::uint8_t data_type = 0, file_type = 0, flags = 0;
  std::uint16_t width = 0, lines = 0;  // TInfo1 and TInfo2
  std::string font;
  SauceFields text;
  std::size_t data_end = 0;  // where the picture's data stops: the comments or the record
};

// Looks for the record in the last 128 bytes. A file that is shorter or lacks the id there is no
// error: it comes back with present false and all its bytes as picture data.
Sauce read_sauce(std::span<const std::uint8_t> f) {
  Sauce s;
  s.data_end = f.size();
  if (f.size() < SAUCE_SIZE) return s;
  const std::size_t at = f.size() - SAUCE_SIZE;
  const std::uint8_t* r = f.data() + at;
  if (std::memcmp(r, "SAUCE", 5) != 0) return s;
  if (r[5] != '0' || r[6] != '0')
    refuse(at_byte(at), "SAUCE version '" + printable(std::string(reinterpret_cast<const char*>(r + 5), 2)) +
                            "' is not read; only version 00 is");
  s.present = true;
  s.text.title = field_text(r + 7, SAUCE_TITLE_SIZE);
  s.text.author = field_text(r + 42, SAUCE_AUTHOR_SIZE);
  s.text.group = field_text(r + 62, SAUCE_GROUP_SIZE);
  s.data_type = r[94];
  s.file_type = r[95];
  s.width = u16(r + 96);
  s.lines = u16(r + 98);
  s.flags = r[105];
  // The font name ends at its first NUL, and what follows may be leftovers. field_text alone would
  // turn that NUL into a blank and keep them, so it gets only the bytes before the NUL, or all 22
  // when there is none.
  s.font = std::string(reinterpret_cast<const char*>(r + 106), 22);
  s.font = field_text(r + 106, std::min<std::size_t>(22, s.font.find('\0')));
  s.data_end = at;
  if (const std::size_t comments = r[104]; comments > 0) {
    // The id's 5 bytes and 64 for each line: 2 comments make a block of 133 bytes right before the
    // record. The size is compared with `at` before the subtraction, which would otherwise wrap in
    // a short file.
    const std::size_t block = 5 + COMMENT_LINE * comments;
    if (block > at || std::memcmp(f.data() + at - block, "COMNT", 5) != 0)
      refuse(at_byte(at >= block ? at - block : 0),
             "the SAUCE record gives " + std::to_string(comments) +
                 " comment lines, but no COMNT block stands before it (truncated or damaged)");
    s.data_end = at - block;
  }
  return s;
}

// The card shows its own 8x16 code page 437 glyphs; a SAUCE font name may say so or be empty.
void check_sauce_font(const Sauce& s, std::size_t columns, std::size_t rows) {
  // The comparison ignores case. A file without a record has an empty font name and passes.
  const std::string f = lower(s.font);
  if (f.empty() || f == "ibm vga" || f == "ibm vga 437") return;
  refuse_sized("SAUCE record",
               "font '" + printable(s.font) + "' is not the card's; only IBM VGA (code page 437, 8x16) is shown",
               columns, rows);
}

struct Cells {
  RosterPicture bytes{};
  Cells() {
    // Zeroed cells would be black on black; a blank here is a space in attribute 07h, the same
    // cell write_ansi may leave out at a row's end.
    for (std::size_t i = 0; i < CELLS; ++i) bytes[2 * i] = ' ', bytes[2 * i + 1] = BLANK_ATTRIBUTE;
  }
};

// The roster's rows out of a picture of any height: the ROWS rows from `first` (from 0) are
// kept, the rest is only counted; rows past the picture's end stay blank.
class Window {
 public:
  explicit Window(std::size_t first) : first_(first) {}
  void put(std::size_t row, std::size_t col, std::uint8_t ch, std::uint8_t attr) {
    // The row is compared with first_ before the subtraction, which is unsigned and would wrap.
    // With first_ = 10, picture rows 10 to 55 are kept and row 12 lands in roster row 2.
    if (row < first_ || row - first_ >= ROWS || col >= COLUMNS) return;
    const std::size_t cell = (row - first_) * COLUMNS + col;
    cells_.bytes[2 * cell] = ch;
    cells_.bytes[2 * cell + 1] = attr;
  }
  // Blanks the cells only; the first row taken stays as it was.
  void clear() { cells_ = Cells(); }
  const RosterPicture& bytes() const { return cells_.bytes; }
  // The cell of the picture that the roster's cell `i` shows.
  std::string picture_cell(std::size_t i) const { return at_cell(first_ + i / COLUMNS, i % COLUMNS); }

 private:
  std::size_t first_;
  Cells cells_;
};

// The roster takes a picture 80 columns wide (a width other than 80 only comes from SAUCE or the
// XBin header) of any height, and its rows from a first row that leaves none of the roster's
// rows past the picture's end, unless the picture is shorter.
void check_width(const std::string& where, std::size_t columns, std::size_t rows) {
  if (columns != COLUMNS)
    refuse_sized(where,
                 "the picture is " + std::to_string(columns) + " columns wide; the roster's " +
                     std::to_string(COLUMNS) + " are not fitted, only its height is (cut or padded to " +
                     std::to_string(ROWS) + " rows)",
                 columns, rows);
}

// `first_row` counts from 1. Once this has returned, first_row - 1 cannot wrap and lies inside the
// picture, which the readers' row arithmetic relies on.
void check_height(std::size_t columns, std::size_t rows, std::size_t first_row) {
  if (rows == 0) refuse_sized("", "the picture has no rows", columns, rows);
  // The last first row that still fills the roster: a picture of 50 rows allows 1 to 5, since rows
  // 5 to 50 are 46. A picture of 46 rows or fewer allows only 1.
  const std::size_t last_first = rows > ROWS ? rows - ROWS + 1 : 1;
  if (first_row < 1 || first_row > last_first)
    refuse_sized("",
                 "rows " + std::to_string(first_row) + " to " + std::to_string(first_row + ROWS - 1) +
                     " are asked for, but the picture has " + std::to_string(rows) +
                     " rows: the first row taken can be " +
                     (last_first > 1 ? "1 to " + std::to_string(last_first) : std::string("1 only")),
                 columns, rows);
}

// With iCE colours bit 7 is a bright background, which the viewer's card would blink.
void check_no_bright_background(const RosterPicture& p, const Window& w, const char* what, std::size_t columns,
                                std::size_t rows) {
  // Only the cells the roster keeps are tested, so a bright background in a row that was cut away
  // is no reason to refuse. `w` serves to name the cell by its place in the whole picture.
  for (std::size_t i = 0; i < CELLS; ++i)
    if (p[2 * i + 1] & 0x80)
      refuse_sized(w.picture_cell(i),
                   std::string("a bright background (") + what +
                       "); the viewer's card shows attribute bit 7 as blink, not as a bright background",
                   columns, rows);
}

// --- ANSI

struct AnsiResult {
  RosterPicture cells;
  std::size_t rows = 0, colours_mapped = 0;
  std::optional<ArtRefusal> fault;  // the first, found while the rest was read for its size
};

// Plays the bytes as a terminal would: read() takes them one at a time, sequence() moves the
// cursor or changes the colours, and put() draws at the cursor. Faults are noted and not thrown,
// because the refusal is to give the picture's size, which is known only at the end.
class AnsiReader {
 public:
  // `width` must not be 0. The first row is checked only after the reading, when the row count is
  // known, so a 0 is taken here as the top row instead of wrapping.
  AnsiReader(std::span<const std::uint8_t> data, std::size_t width, std::size_t sauce_lines,
             const ArtImportOptions& options)
      : d_(data),
        width_(width),
        sauce_lines_(sauce_lines),
        nearest_(options.nearest_colours),
        window_(options.first_row > 0 ? options.first_row - 1 : 0) {}

  AnsiResult read() {
    std::size_t i = 0;
    for (; i < d_.size(); ++i) {
      const std::uint8_t b = d_[i];
      // The end-of-file mark ends the picture; bytes between it and the SAUCE record are ignored.
      if (b == EOF_CHAR) break;
      if (b == ESC) {
        // sequence() returns its last byte, and the loop's own step moves on to the byte after it.
        i = sequence(i);
      } else if (b == '\r') {
        col_ = 0;
      } else if (b == '\n') {
        // A line feed also returns to column 0, so files with bare line feeds read the same as
        // those with CR LF.
        col_ = 0;
        down(1);
      } else if (b == '\t') {
        // Moves to the next multiple of 8 without drawing: column 3 goes to 8, and column 72 or
        // later stops at 79 in a picture of 80 columns, without wrapping.
        col_ = std::min(width_ - 1, (col_ / 8 + 1) * 8);
      } else {
        // Control bytes other than those handled above are drawn as their glyphs.
        put(b);
      }
    }
    // The record's line count can only raise the height, which covers blank rows at the end that
    // nothing was drawn in: 40 rows drawn and 46 in the record give 46.
    return {window_.bytes(), std::max(drawn_rows_, sauce_lines_), mapped_, fault_};
  }

 private:
  // A ceiling for the cursor's row, so that no run of moves or line feeds in a damaged file can
  // carry the row count towards overflow.
  static constexpr std::size_t MAX_ROW = 1u << 20;

  void fault(std::size_t offset, std::string rule) {
    // Only the first fault is kept; later ones may merely follow from it.
    if (!fault_) fault_ = ArtRefusal{at_byte(offset), std::move(rule)};
  }

  void down(std::size_t n) { row_ = std::min(MAX_ROW, row_ + n); }

  std::uint8_t attribute() const {
    // The card's attribute byte: blink in bit 7, background in bits 4-6, bold in bit 3, foreground
    // in bits 0-2. Bold yellow (6) on blue (1) is 1Eh.
    return static_cast<std::uint8_t>((blink_ ? 0x80 : 0) | bg_ << 4 | (bold_ ? 0x08 : 0) | fg_);
  }

  void put(std::uint8_t ch) {
    window_.put(row_, col_, ch, attribute());
    // The height follows from drawn cells alone, so moving the cursor down adds no rows by itself.
    drawn_rows_ = std::max(drawn_rows_, row_ + 1);
    // The wrap comes at once, not with the next character. A line end after a full row would
    // therefore skip a row, which is why write_ansi puts none there.
    if (++col_ == width_) {  // the automatic wrap at the right edge
      col_ = 0;
      down(1);
    }
  }

  // ESC at `start`; returns the offset of the sequence's last byte. A sequence that is not
  // read is the picture's fault, and is passed over so that the rest still gives its size.
  std::size_t sequence(std::size_t start) {
    std::size_t i = start + 1;
    auto cut_off = [&] {
      fault(start, "the file ends inside an escape sequence (truncated)");
      // An offset at the end of the data makes the loop in read() stop.
      return d_.size();
    };
    if (i >= d_.size()) return cut_off();
    if (d_[i] != '[') {
      fault(start, "unknown escape sequence: ESC followed by " + hex2(d_[i]) + ", not '['");
      // Only the ESC is passed over; the byte after it is read again as an ordinary one and may
      // itself be an ESC that starts a sequence.
      return start;
    }
    ++i;
    const std::size_t params_at = i;
    char marker = 0;
    if (i < d_.size() && (d_[i] == '?' || d_[i] == '=' || d_[i] == '>' || d_[i] == '<'))
      marker = static_cast<char>(d_[i++]);
    std::vector<long> params;
    // -1 stands for a parameter left out, so that ESC[;5H is told apart from ESC[0;5H and the
    // command can apply its default.
    long value = -1;
    for (; i < d_.size(); ++i) {
      const std::uint8_t b = d_[i];
      if (b >= '0' && b <= '9') {
        // The cap keeps a long string of digits from overflowing; 99999 is beyond any column or
        // colour the commands accept.
        value = std::min(99999L, (value < 0 ? 0 : value * 10) + (b - '0'));
      } else if (b == ';') {
        params.push_back(value);
        value = -1;
      } else {
        break;
      }
    }
    if (i >= d_.size()) return cut_off();
    // Adds the last parameter, also an omitted one after a semicolon: "5;" gives 5 and -1. With no
    // digits and no semicolon the list stays empty, which sgr, the cursor saves and the erase test
    // for.
    if (value >= 0 || !params.empty()) params.push_back(value);
    const std::uint8_t final_byte = d_[i];
    // The sequence as the messages quote it. The parameter part holds only digits, semicolons and
    // a marker; a final byte that cannot be printed is shown in hex.
    const std::string text = "ESC[" + std::string(reinterpret_cast<const char*>(d_.data() + params_at), i - params_at) +
                             (final_byte >= 0x20 && final_byte < 0x7F ? std::string(1, static_cast<char>(final_byte))
                                                                      : "<" + hex2(final_byte) + ">");
    auto unknown = [&](const std::string& why) { fault(start, "escape sequence " + text + " " + why); };
    if (final_byte < 0x40 || final_byte > 0x7E) {
      unknown("is not a complete control sequence");
      return i;
    }
    auto count = [&](std::size_t k) -> std::size_t {
      const long v = k < params.size() ? params[k] : -1;
      // Left out or 0 both mean 1, so ESC[A and ESC[0A each move up one row.
      return v <= 0 ? 1 : static_cast<std::size_t>(v);
    };
    if (marker != 0) {
      // Modes that change nothing drawn: the wrap kept on, the cursor shown or hidden.
      const long p = params.size() == 1 ? params[0] : -1;
      // Accepted are ESC[?25h, ESC[?25l and ESC[?7h. ESC[?7l is a fault, because put() wraps at
      // the right edge in every case.
      if (!(marker == '?' && (final_byte == 'h' || final_byte == 'l') && (p == 25 || (p == 7 && final_byte == 'h'))))
        unknown("is not read (a terminal mode that would change what is drawn, or unknown)");
      return i;
    }
    switch (final_byte) {
      case 'm': sgr(params, unknown); break;
      case 't': true_colour(params, text, start, unknown); break;
      // Taking the smaller of the two stops the move at the top row and keeps the unsigned row
      // from wrapping.
      case 'A': row_ -= std::min(row_, count(0)); break;
      case 'B': down(count(0)); break;
      case 'C': col_ = std::min(width_ - 1, col_ + count(0)); break;
      case 'D': col_ -= std::min(col_, count(0)); break;
      case 'H':
      case 'f':
        // Positions in the file count from 1 and the cursor from 0: ESC[5;10H is row 4, column 9,
        // and ESC[H is the top left corner. A column past the edge becomes the last one.
        row_ = std::min(MAX_ROW, count(0) - 1);
        col_ = std::min(width_, count(1)) - 1;
        break;
      case 's':
        if (!params.empty()) unknown("takes no parameters");
        saved_row_ = row_, saved_col_ = col_;
        break;
      case 'u':
        if (!params.empty()) unknown("takes no parameters");
        // Without an earlier ESC[s this goes to the top left corner, where the saved position
        // starts out.
        row_ = saved_row_, col_ = saved_col_;
        break;
      case 'J':
        // Clearing the whole screen, as a picture's first bytes often do: blank, cursor home.
        if (params.size() != 1 || params[0] != 2) {
          unknown("is not read; of the erases only ESC[2J is");
          break;
        }
        window_.clear();
        // Rows drawn before the erase no longer count towards the height. The current colours and
        // a fault already noted stay.
        drawn_rows_ = 0;
        row_ = col_ = 0;
        break;
      default: unknown("is not read");
    }
    return i;
  }

  template <typename Unknown>
  void sgr(const std::vector<long>& params, Unknown& unknown) {
    if (params.empty()) return reset();
    // Parameters act in their order: 0;1;31 resets, turns bold on and takes ANSI red, which is the
    // card's 4, giving attribute 0Ch.
    for (const long p : params) {
      // An omitted parameter arrives as -1 and resets just as 0 does.
      if (p <= 0) reset();
      else if (p == 1) bold_ = true;
      else if (p == 5 || p == 6) blink_ = true;
      else if (p == 22) bold_ = false;
      else if (p == 25) blink_ = false;
      else if (p >= 30 && p <= 37) fg_ = ANSI_TO_CARD[static_cast<std::size_t>(p - 30)];
      else if (p == 39) fg_ = 7;
      else if (p >= 40 && p <= 47) bg_ = ANSI_TO_CARD[static_cast<std::size_t>(p - 40)];
      else if (p == 49) bg_ = 0;
      else if (p >= 90 && p <= 97) fg_ = ANSI_TO_CARD[static_cast<std::size_t>(p - 90)], bold_ = true;
      else if (p >= 100 && p <= 107) bg_ = ANSI_TO_CARD[static_cast<std::size_t>(p - 100)], blink_ = true;
      else unknown("has parameter " + std::to_string(p) + ", which the card's attributes have no place for");
    }
  }

  // PabloDraw's 24-bit colour: ESC[0;R;G;Bt for the background, ESC[1;R;G;Bt for the foreground.
  template <typename Unknown>
  void true_colour(const std::vector<long>& params, const std::string& text, std::size_t start, Unknown& unknown) {
    // An omitted component is -1 and fails the range test, so such a sequence is a fault and not
    // taken as black.
    const bool pablo = params.size() == 4 && (params[0] == 0 || params[0] == 1) &&
                       std::all_of(params.begin() + 1, params.end(), [](long v) { return v >= 0 && v <= 255; });
    if (!pablo) return unknown("is not read");
    const bool background = params[0] == 0;
    const auto r = static_cast<std::uint8_t>(params[1]), g = static_cast<std::uint8_t>(params[2]),
               b = static_cast<std::uint8_t>(params[3]);
    if (!nearest_)
      return fault(start, "escape sequence " + text + " is PabloDraw's 24-bit colour (" +
                              (background ? "background " : "foreground ") + std::to_string(r) + "," +
                              std::to_string(g) + "," + std::to_string(b) +
                              "), which the card's 16 colours cannot show as it is; "
                              "--nearest-colours takes each as the nearest of them");
    // The background has three bits in the attribute, so only colours 0-7 are offered for it. A
    // foreground of 12 is split into colour 4 and bold.
    const std::uint8_t c = nearest_card_colour(r, g, b, background);
    if (background) bg_ = c;
    else fg_ = c & 0x07, bold_ = (c & 0x08) != 0;
    // Counts colour sequences, not the cells drawn with them.
    ++mapped_;
  }

  void reset() {
    // The same state as BLANK_ATTRIBUTE; pen() assumes this when it writes a reset.
    fg_ = 7, bg_ = 0;
    bold_ = blink_ = false;
  }

  std::span<const std::uint8_t> d_;
  std::size_t width_, sauce_lines_;
  bool nearest_;
  Window window_;
  std::optional<ArtRefusal> fault_;
  // The cursor, counted from 0. Between two bytes col_ is below width_ and row_ is at most
  // MAX_ROW; a new move has to keep both, as put() tests for the edge with equality.
  std::size_t row_ = 0, col_ = 0, saved_row_ = 0, saved_col_ = 0, drawn_rows_ = 0, mapped_ = 0;
  std::uint8_t fg_ = 7, bg_ = 0;
  bool bold_ = false, blink_ = false;
};

struct Read {
  RosterPicture cells;
  std::size_t columns, rows, colours_mapped = 0;
};

Read read_ansi(std::span<const std::uint8_t> data, const Sauce& s, const ArtImportOptions& options) {
  std::size_t width = COLUMNS;
  // Other data types use these two bytes differently, so the width counts only for character data,
  // and 0 leaves it at 80.
  if (s.present && s.data_type == SAUCE_CHARACTER && s.width != 0) width = s.width;
  AnsiResult a = AnsiReader(data, width, s.present && s.data_type == SAUCE_CHARACTER ? s.lines : 0, options).read();
  // These checks wait for the whole picture to be read because their refusals give its row count.
  // A wrong width comes before any fault in the sequences.
  check_width("SAUCE record", width, a.rows);
  if (a.fault) refuse_sized(a.fault->where, a.fault->rule, width, a.rows);
  check_height(width, a.rows, options.first_row);
  check_sauce_font(s, width, a.rows);
  if (s.present && (s.flags & SAUCE_ICE))
    check_no_bright_background(a.cells, Window(options.first_row - 1), "SAUCE's iCE colours", width, a.rows);
  return {a.cells, width, a.rows, a.colours_mapped};
}

// --- BIN

Read read_bin(std::span<const std::uint8_t> data, const Sauce& s, const ArtImportOptions& options) {
  std::size_t width = COLUMNS;
  // The record's file type holds half the width: 40 means 80 columns. A 0 is read as 80, which
  // also keeps the row size below from being 0.
  if (s.present && s.data_type == SAUCE_BINARY_TEXT) width = s.file_type == 0 ? COLUMNS : 2u * s.file_type;
  const std::size_t row_bytes = 2 * width;
  std::size_t n = data.size();
  // Dropped only when it is the one byte beyond whole rows, as in 7361 bytes at 80 columns. A 1Ah
  // that completes a row is a glyph or an attribute and stays.
  if (n % row_bytes == 1 && data[n - 1] == EOF_CHAR) --n;  // the end-of-file mark before SAUCE
  const std::size_t rows = n / row_bytes;
  if (n % row_bytes != 0)
    refuse_sized(at_byte(n - n % row_bytes),
                 "the last row has " + std::to_string(n % row_bytes) + " of its " + std::to_string(row_bytes) +
                     " bytes (truncated)",
                 width, rows);
  check_width("SAUCE record", width, rows);
  check_height(width, rows, options.first_row);
  check_sauce_font(s, width, rows);
  Cells blank;
  RosterPicture p = blank.bytes;
  // check_height has made sure that `first` is below `rows`, so the difference cannot wrap. A
  // picture of 30 rows gives 30 here, and the other 16 stay blank.
  const std::size_t first = options.first_row - 1, taken = std::min(ROWS, rows - first);
  // The width is known to be 80 by now, so the file's rows and the roster's are both 160 bytes and
  // one copy does; first_row 3 starts at byte 320.
  std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(first * row_bytes), taken * row_bytes, p.begin());
  if (s.present && (s.flags & SAUCE_ICE))
    check_no_bright_background(p, Window(first), "SAUCE's iCE colours", width, rows);
  return {p, width, rows};
}

// --- XBin

Read read_xbin(std::span<const std::uint8_t> data, const CardFont& font, const ArtImportOptions& options) {
  // The caller has already matched the five magic bytes; the size and flags follow them.
  constexpr std::size_t HEADER = 11;
  if (data.size() < HEADER) refuse(at_byte(data.size()), "the XBin header needs 11 bytes (truncated)");
  const std::size_t width = u16(&data[5]), height = u16(&data[7]);
  const std::uint8_t font_size = data[9], flags = data[10];
  // Every refusal from here on knows the picture's size.
  auto no = [&](const std::string& where, const std::string& rule) { refuse_sized(where, rule, width, height); };
  check_width("XBin header", width, height);
  check_height(width, height, options.first_row);
  if (flags & XB_512) no("XBin header", "512 characters: the card shows 256 glyphs, attribute bit 3 is a colour");
  // The three top bits have no meaning here, and one that is set could stand for data this reader
  // would take for cells.
  if (flags & 0xE0) no("XBin header", "unknown flags " + hex2(flags & 0xE0u));
  if (font_size != 16)
    no("XBin header", "a font of " + std::to_string(font_size) + " scan lines; the card's characters have 16");
  std::size_t i = HEADER;
  if (flags & XB_PALETTE) {
    if (data.size() < i + 48) no(at_byte(data.size()), "the palette needs 48 bytes (truncated)");
    // A palette in the file is accepted only when it equals the card's, since the viewer loads
    // none.
    for (std::size_t c = 0; c < 16; ++c)
      for (std::size_t k = 0; k < 3; ++k)
        if (data[i + 3 * c + k] != CARD_PALETTE[c][k]) {
          char got[32], want[32];
          std::snprintf(got, sizeof got, "%u,%u,%u", data[i + 3 * c], data[i + 3 * c + 1], data[i + 3 * c + 2]);
          std::snprintf(want, sizeof want, "%u,%u,%u", CARD_PALETTE[c][0], CARD_PALETTE[c][1], CARD_PALETTE[c][2]);
          no(at_byte(i + 3 * c),
             "its own palette: colour " + std::to_string(c) + " is " + got + ", the card's is " + want);
        }
    i += 48;
  }
  if (flags & XB_FONT) {
    if (data.size() < i + font.size()) no(at_byte(data.size()), "the font needs 4096 bytes (truncated)");
    // The same for the font: 16 bytes a glyph, in the order of the character bytes, and the first
    // glyph that differs is named.
    for (std::size_t g = 0; g < 256; ++g)
      if (!std::equal(font.begin() + static_cast<std::ptrdiff_t>(16 * g),
                      font.begin() + static_cast<std::ptrdiff_t>(16 * g + 16),
                      data.begin() + static_cast<std::ptrdiff_t>(i + 16 * g)))
        no(at_byte(i + 16 * g), "its own font: glyph " + hex2(static_cast<unsigned>(g)) + " is not the card's");
    i += font.size();
  }
  // With the width checked as 80 and a height of 16 bits this is at most 5,242,800, so the product
  // and the byte sizes made from it cannot overflow.
  const std::size_t cells = width * height;
  Window w(options.first_row - 1);
  if (flags & XB_COMPRESS) {
    std::size_t cell = 0;
    while (cell < cells) {
      if (i >= data.size())
        no(at_byte(i), "the image ends at " + at_cell(cell / COLUMNS, cell % COLUMNS) + " (truncated)");
      const std::size_t run_at = i;
      // The top two bits give the kind of run and the low six its length less one: C4h is kind 3
      // with 5 cells.
      const unsigned type = data[i] >> 6;
      const std::size_t count = (data[i] & 0x3Fu) + 1;
      ++i;
      // The test is against the picture's end and not the row's, so a run that crosses from one
      // row into the next is read.
      if (cell + count > cells)
        no(at_byte(run_at), "a run of " + std::to_string(count) + " cells goes past the picture's last cell");
      // The bytes after the run's first: for 5 cells 10 as pairs, 6 when the glyph or the
      // attribute is shared, 2 when both are. Checking this once keeps each read in the loop below
      // inside the data.
      const std::size_t need = type == 0 ? 2 * count : type == 3 ? 2 : 1 + count;
      if (data.size() < i + need)
        no(at_byte(data.size()),
           "the run at byte " + std::to_string(run_at) + " needs " + std::to_string(need) + " bytes (truncated)");
      for (std::size_t k = 0; k < count; ++k, ++cell) {
        const std::size_t row = cell / COLUMNS, col = cell % COLUMNS;
        switch (type) {
          case 0: w.put(row, col, data[i + 2 * k], data[i + 2 * k + 1]); break;
          case 1: w.put(row, col, data[i], data[i + 1 + k]); break;
          case 2: w.put(row, col, data[i + 1 + k], data[i]); break;
          default: w.put(row, col, data[i], data[i + 1]); break;
        }
      }
      i += need;
    }
  } else {
    if (data.size() < i + 2 * cells)
      no(at_byte(data.size()), "the image ends at " +
                                   at_cell((data.size() - i) / 2 / COLUMNS, (data.size() - i) / 2 % COLUMNS) +
                                   " (truncated)");
    for (std::size_t cell = 0; cell < cells; ++cell)
      w.put(cell / COLUMNS, cell % COLUMNS, data[i + 2 * cell], data[i + 2 * cell + 1]);
    i += 2 * cells;
  }
  // One end-of-file mark may follow the cells. Anything more is refused, as it suggests that the
  // header's size does not match the image.
  if (i < data.size() && data[i] == EOF_CHAR) ++i;
  if (i < data.size()) no(at_byte(i), std::to_string(data.size() - i) + " bytes follow the picture's last row");
  if (flags & XB_NON_BLINK) check_no_bright_background(w.bytes(), w, "XBin's non-blink mode", width, height);
  return {w.bytes(), width, height};
}

std::string lower_extension(std::string_view name) {
  // The dot is looked for only after the last slash, so a directory's dot does not count:
  // "a.b/roster" has no extension and "a.b/Roster.ANS" has ".ans".
  const std::size_t slash = name.find_last_of('/');
  const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const std::size_t dot = base.find_last_of('.');
  return dot == std::string_view::npos ? std::string() : lower(base.substr(dot));
}

// --- writing

void put_field(std::vector<std::uint8_t>& out, std::string_view text, std::size_t size) {
  // Text longer than the field is cut, and shorter text is filled up with blanks.
  for (std::size_t k = 0; k < size; ++k) out.push_back(k < text.size() ? static_cast<std::uint8_t>(text[k]) : ' ');
}

void put_u16(std::vector<std::uint8_t>& out, std::size_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v >> 8 & 0xFF));
}

// The end-of-file mark and the record, after `data_size` bytes of picture.
void append_sauce(std::vector<std::uint8_t>& out, const SauceFields& f, std::string_view date, std::uint8_t data_type,
                  std::uint8_t file_type, std::size_t tinfo1, std::size_t tinfo2, std::uint8_t flags, bool font_name) {
  // Taken before the end-of-file mark goes in, because the record's size field counts the picture
  // alone. The pushes below lay out the 128 bytes that read_sauce reads by offset, so their order
  // and widths must agree with it.
  const std::size_t data_size = out.size();
  out.push_back(EOF_CHAR);
  const char* id = "SAUCE00";
  out.insert(out.end(), id, id + 7);
  put_field(out, f.title, SAUCE_TITLE_SIZE);
  put_field(out, f.author, SAUCE_AUTHOR_SIZE);
  put_field(out, f.group, SAUCE_GROUP_SIZE);
  put_field(out, date, 8);
  // Four bytes, lowest first: 7360 is written as C0h 1Ch 00h 00h.
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(data_size >> (8 * k) & 0xFF));
  out.push_back(data_type);
  out.push_back(file_type);
  put_u16(out, tinfo1);
  put_u16(out, tinfo2);
  put_u16(out, 0);
  put_u16(out, 0);
  out.push_back(0);  // no comments
  out.push_back(flags);
  const std::string_view font = font_name ? "IBM VGA" : "";
  // The font name is filled with NULs, not blanks, and read_sauce ends it at the first one.
  for (std::size_t k = 0; k < 22; ++k) out.push_back(k < font.size() ? static_cast<std::uint8_t>(font[k]) : 0);
}

// The bytes AnsiReader::read acts on instead of drawing; the two lists must stay the same for an
// export to read back.
bool ansi_control(std::uint8_t ch) { return ch == '\t' || ch == '\n' || ch == '\r' || ch == EOF_CHAR || ch == ESC; }

// Colours only where they change; bold and blink can only be taken back by a reset.
void pen(std::string& out, std::uint8_t& now, std::uint8_t want) {
  // From here on at least one bit differs, so the list of parameters cannot end up empty, which
  // would read as a reset.
  if (want == now) return;
  std::vector<std::string> p;
  const bool bold = want & 0x08, blink = want & 0x80;
  std::uint8_t from = now;
  if (((now & 0x08) && !bold) || ((now & 0x80) && !blink)) {
    p.push_back("0");
    // After the reset the comparisons start from 07h, so colours still wanted are written again:
    // bright red 0Ch to red 04h gives ESC[0;31m.
    from = BLANK_ATTRIBUTE;
  }
  if (bold && !(from & 0x08)) p.push_back("1");
  if (blink && !(from & 0x80)) p.push_back("5");
  // The table swaps red and blue and is its own inverse, so it also turns the card's numbers into
  // ANSI's. From 07h to 1Eh this gives ESC[1;33;44m.
  if ((want & 0x07) != (from & 0x07)) p.push_back(std::to_string(30 + ANSI_TO_CARD[want & 0x07]));
  if ((want & 0x70) != (from & 0x70)) p.push_back(std::to_string(40 + ANSI_TO_CARD[(want >> 4) & 0x07]));
  out += "\x1b[";
  for (std::size_t k = 0; k < p.size(); ++k) out += (k ? ";" : "") + p[k];
  out += 'm';
  now = want;
}

std::vector<std::uint8_t> write_ansi(const RosterPicture& p, const SauceFields& f, std::string_view date) {
  // All cells are checked before any output is built, and the first bad one is named.
  for (std::size_t i = 0; i < CELLS; ++i)
    if (ansi_control(p[2 * i]))
      refuse(at_cell(i / COLUMNS, i % COLUMNS),
             "glyph " + hex2(p[2 * i]) + " is a control byte to ANSI readers; export as .bin or .xb");
  // Puts the reader's colours into the state `now` assumes, whatever was set before.
  std::string out = "\x1b[0m";
  std::uint8_t now = BLANK_ATTRIBUTE;
  for (std::size_t r = 0; r < ROWS; ++r) {
    const std::uint8_t* row = p.data() + 2 * r * COLUMNS;
    // Trailing plain blanks are left to the line end, except on the last row, which has none.
    std::size_t end = COLUMNS;
    // Only spaces in attribute 07h are dropped; a coloured space shows its background and is
    // written. The last row is written whole, so even when blank it counts as drawn on reading.
    if (r + 1 < ROWS)
      while (end > 0 && row[2 * (end - 1)] == ' ' && row[2 * (end - 1) + 1] == BLANK_ATTRIBUTE) --end;
    for (std::size_t c = 0; c < end; ++c) {
      pen(out, now, row[2 * c + 1]);
      out += static_cast<char>(row[2 * c]);
    }
    if (end < COLUMNS) out += "\r\n";  // a full row has already wrapped
  }
  out += "\x1b[0m";
  std::vector<std::uint8_t> bytes(out.begin(), out.end());
  append_sauce(bytes, f, date, SAUCE_CHARACTER, 1, COLUMNS, ROWS, SAUCE_NINE_DOTS, true);
  return bytes;
}

std::vector<std::uint8_t> write_bin(const RosterPicture& p, const SauceFields& f, std::string_view date) {
  // The roster's cells are already in BIN's layout, glyph then attribute, row by row.
  std::vector<std::uint8_t> out(p.begin(), p.end());
  // The file type is half the width, 40, which read_bin doubles again.
  append_sauce(out, f, date, SAUCE_BINARY_TEXT, static_cast<std::uint8_t>(COLUMNS / 2), 0, 0, SAUCE_NINE_DOTS, true);
  return out;
}

// XBin's runs, never across a row's end: repeated cells, one attribute for several glyphs, one
// glyph in several attributes, or cells as they are.
std::vector<std::uint8_t> write_xbin(const RosterPicture& p, const SauceFields& f, std::string_view date) {
  // The header is these five bytes, the two sizes, the glyph height and the flags, 11 in all.
  // Compression is the only flag set, so the runs follow at once.
  std::vector<std::uint8_t> out = {'X', 'B', 'I', 'N', EOF_CHAR};
  put_u16(out, COLUMNS);
  put_u16(out, ROWS);
  out.push_back(16);
  out.push_back(XB_COMPRESS);
  auto ch = [&](std::size_t cell) { return p[2 * cell]; };
  auto at = [&](std::size_t cell) { return p[2 * cell + 1]; };
  for (std::size_t r = 0; r < ROWS; ++r) {
    const std::size_t row_end = (r + 1) * COLUMNS;
    // Measures how far three kinds of run reach from cell `c`: both bytes equal, glyph equal,
    // attribute equal. Each counts `c` itself and so is at least 1.
    auto runs = [&](std::size_t c, std::size_t& same, std::size_t& same_char, std::size_t& same_attr) {
      same = same_char = same_attr = 1;
      // A run's length less one has six bits, so 64 cells are the most it can hold.
      const std::size_t limit = std::min(row_end, c + 64);
      while (c + same < limit && ch(c + same) == ch(c) && at(c + same) == at(c)) ++same;
      while (c + same_char < limit && ch(c + same_char) == ch(c)) ++same_char;
      while (c + same_attr < limit && at(c + same_attr) == at(c)) ++same_attr;
    };
    for (std::size_t c = r * COLUMNS; c < row_end;) {
      std::size_t same, same_char, same_attr;
      runs(c, same, same_char, same_attr);
      // Two equal cells already gain: 3 bytes against 4 as plain pairs. This kind is taken first,
      // even where a longer run of another kind starts at the same cell.
      if (same >= 2) {
        out.push_back(static_cast<std::uint8_t>(0xC0 | (same - 1)));
        out.push_back(ch(c)), out.push_back(at(c));
        c += same;
      } else if (same_attr >= 3 && same_attr >= same_char) {
        // Three cells take 2 + 3 = 5 bytes this way and 6 as pairs; at two cells nothing is
        // gained, hence the limit of 3.
        out.push_back(static_cast<std::uint8_t>(0x80 | (same_attr - 1)));
        out.push_back(at(c));
        for (std::size_t k = 0; k < same_attr; ++k) out.push_back(ch(c + k));
        c += same_attr;
      } else if (same_char >= 3) {
        out.push_back(static_cast<std::uint8_t>(0x40 | (same_char - 1)));
        out.push_back(ch(c));
        for (std::size_t k = 0; k < same_char; ++k) out.push_back(at(c + k));
        c += same_char;
      } else {
        std::size_t n = 1;
        // Cells that fit no run are gathered until one starts where a run would pay, by the same
        // limits as above. The calls overwrite the three lengths, which are measured afresh for
        // the next `c`.
        while (c + n < row_end && n < 64) {
          runs(c + n, same, same_char, same_attr);
          if (same >= 2 || same_attr >= 3 || same_char >= 3) break;
          ++n;
        }
        out.push_back(static_cast<std::uint8_t>(n - 1));
        for (std::size_t k = 0; k < n; ++k) out.push_back(ch(c + k)), out.push_back(at(c + k));
        c += n;
      }
    }
  }
  // No font name here: XBin's header has its own place for the font.
  append_sauce(out, f, date, SAUCE_XBIN, 0, COLUMNS, ROWS, 0, false);
  return out;
}

}  // namespace

const char* art_format_name(ArtFormat f) {
  switch (f) {
    case ArtFormat::Ansi: return "ANSI";
    case ArtFormat::Bin: return "BIN";
    case ArtFormat::XBin: return "XBin";
  }
  // Reached only by a value outside the enumeration.
  return "?";
}

ArtFormat art_format_for_name(std::string_view name) {
  const std::string ext = lower_extension(name);
  if (ext == ".bin") return ArtFormat::Bin;
  if (ext == ".xb") return ArtFormat::XBin;
  // A name with another extension or none is taken as ANSI; art_format_known_extension tells
  // whether the name really said so.
  return ArtFormat::Ansi;
}

bool art_format_known_extension(std::string_view name) {
  const std::string ext = lower_extension(name);
  return ext == ".ans" || ext == ".bin" || ext == ".xb";
}

// Picks the colour with the smallest sum of squared differences in red, green and blue. A
// background chooses among the first eight only.
std::uint8_t nearest_card_colour(std::uint8_t red, std::uint8_t green, std::uint8_t blue, bool background) {
  std::size_t best = 0;
  long best_distance = -1;
  for (std::size_t c = 0; c < (background ? 8u : 16u); ++c) {
    long d = 0;
    const std::uint8_t want[3] = {red, green, blue};
    for (std::size_t k = 0; k < 3; ++k) {
      // Scales 63 to 255, so 21 becomes 85 and 42 becomes 170.
      const long e = long{want[k]} - CARD_PALETTE[c][k] * 255L / 63;  // 6-bit DAC values to 8 bits
      d += e * e;
    }
    // On a tie the lower number stays: 255,128,0 is 9074 away from both 6 (170,85,0) and 12
    // (255,85,85), and 6 is returned.
    if (best_distance < 0 || d < best_distance) best = c, best_distance = d;
  }
  return static_cast<std::uint8_t>(best);
}

std::variant<ArtPicture, ArtRefusal> import_art(std::span<const std::uint8_t> file, std::string_view name,
                                                const CardFont& font, const ArtImportOptions& options) {
  try {
    const Sauce s = read_sauce(file);
    // The readers see neither the record nor its comments, so trailing bytes they find belong to
    // the picture.
    const std::span<const std::uint8_t> data = file.first(s.data_end);
    ArtPicture out;
    out.sauce = s.text;
    const bool xbin_magic = data.size() >= 5 && std::memcmp(data.data(), "XBIN\x1A", 5) == 0;
    // The magic outweighs both the record and the name. A record of data type 0 says nothing about
    // the format, and the name decides as it does without a record.
    if (xbin_magic) out.format = ArtFormat::XBin;
    else if (s.present && s.data_type == SAUCE_XBIN)
      refuse("byte 0", "the SAUCE record says XBin, but the file does not start with \"XBIN\" and 1Ah");
    else if (s.present && s.data_type == SAUCE_BINARY_TEXT) out.format = ArtFormat::Bin;
    else if (s.present && s.data_type == SAUCE_CHARACTER && s.file_type <= 2) out.format = ArtFormat::Ansi;
    else if (s.present && s.data_type != 0)
      refuse("SAUCE record", "data type " + std::to_string(s.data_type) + ", file type " + std::to_string(s.file_type) +
                                 " is not read; only ANSI, binary text and XBin are");
    else out.format = art_format_for_name(name);
    Read r{};
    switch (out.format) {
      case ArtFormat::Ansi: r = read_ansi(data, s, options); break;
      case ArtFormat::Bin: r = read_bin(data, s, options); break;
      case ArtFormat::XBin:
        // Comes up when only the name's .xb extension chose the format.
        if (!xbin_magic) refuse("byte 0", "an XBin file starts with \"XBIN\" and 1Ah");
        r = read_xbin(data, font, options);
        break;
    }
    out.cells = r.cells;
    out.columns = r.columns;
    out.rows = r.rows;
    out.first_row = options.first_row;
    out.colours_mapped = r.colours_mapped;
    return out;
  } catch (const Refused& r) {
    return r.r;
  }
}

// Only the ANSI writer can refuse a picture, for glyphs that are control bytes in a text stream.
std::variant<std::vector<std::uint8_t>, ArtRefusal> export_art(ArtFormat format, const RosterPicture& picture,
                                                               const SauceFields& sauce, std::string_view date) {
  try {
    switch (format) {
      case ArtFormat::Ansi: return write_ansi(picture, sauce, date);
      case ArtFormat::Bin: return write_bin(picture, sauce, date);
      case ArtFormat::XBin: return write_xbin(picture, sauce, date);
    }
  } catch (const Refused& r) {
    return r.r;
  }
  return ArtRefusal{"", "unknown format"};
}
