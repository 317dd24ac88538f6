// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The roster picture in the art scene's own file formats: ANSI art (.ans), binary text (.bin)
// and XBin (.xb), each with a SAUCE record at its end. Pure functions over bytes.
//
// Attribute bit 7 means blink: the viewer leaves the card's blink enabled (the BIOS's mode 3
// default). A file drawn for iCE colours (SAUCE's non-blink flag, XBin's non-blink flag) that
// uses a bright background is refused, since the card would blink it; files are written with
// the flag clear and SGR 5 for bit 7.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "rosterview/roster_picture.h"

enum class ArtFormat { Ansi, Bin, XBin };

// The SAUCE record's text fields as code page 437 bytes, trailing blanks dropped.
struct SauceFields {
  std::string title, author, group;
  bool operator==(const SauceFields&) const = default;
};
inline constexpr std::size_t SAUCE_TITLE_SIZE = 35, SAUCE_AUTHOR_SIZE = 20, SAUCE_GROUP_SIZE = 20;

// Why a file is not taken: where (a byte offset, or a row and column counted from 1; may be
// empty for the file as a whole), the rule it breaks, and the picture's size as far as it was
// found (0 when it could not be read).
struct ArtRefusal {
  std::string where;
  std::string rule;
  std::size_t columns = 0, rows = 0;
};

// A picture of another height is fitted to the roster's: a taller one gives the 46 rows from
// `first_row` (from 1), a shorter one is padded below with blank rows. PabloDraw's 24-bit
// colours (ESC[0;R;G;Bt, ESC[1;R;G;Bt) are refused unless `nearest_colours` takes each as the
// nearest of the card's colours: a foreground of all 16, a background of the 8 below blink.
struct ArtImportOptions {
  std::size_t first_row = 1;
  bool nearest_colours = false;
};

struct ArtPicture {
  RosterPicture cells{};
  SauceFields sauce;
  ArtFormat format = ArtFormat::Ansi;
  std::size_t columns = ROSTER_COLUMNS, rows = ROSTER_ROWS;  // the file's own picture
  std::size_t first_row = 1;                                 // the first of its rows taken
  std::size_t colours_mapped = 0;                            // 24-bit colours taken as the nearest
};

// The card's 8x16 glyphs, one byte per glyph row; an XBin's own font must equal them.
using CardFont = std::array<std::uint8_t, 256 * 16>;

const char* art_format_name(ArtFormat f);
// The format a file name's extension stands for (.ans, .bin, .xb, any case); Ansi otherwise.
ArtFormat art_format_for_name(std::string_view name);
bool art_format_known_extension(std::string_view name);

// Reads a whole file. The format comes from its content and SAUCE record; `name` (its file
// name) is only a hint when neither says.
std::variant<ArtPicture, ArtRefusal> import_art(std::span<const std::uint8_t> file, std::string_view name,
                                                const CardFont& font, const ArtImportOptions& options = {});

// The card colour (0-15, or 0-7 for a background) nearest to an 8-bit red, green and blue.
std::uint8_t nearest_card_colour(std::uint8_t red, std::uint8_t green, std::uint8_t blue, bool background);

// Writes the picture with a SAUCE record dated `date` (CCYYMMDD). ANSI cannot hold the
// glyphs whose bytes readers take as controls (09h, 0Ah, 0Dh, 1Ah, 1Bh): refused.
std::variant<std::vector<std::uint8_t>, ArtRefusal> export_art(ArtFormat format, const RosterPicture& picture,
                                                               const SauceFields& sauce, std::string_view date);
