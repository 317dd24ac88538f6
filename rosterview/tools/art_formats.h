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
// empty for the file as a whole) and the rule it breaks.
struct ArtRefusal {
  std::string where;
  std::string rule;
};

struct ArtPicture {
  RosterPicture cells{};
  SauceFields sauce;
  ArtFormat format = ArtFormat::Ansi;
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
                                                const CardFont& font);

// Writes the picture with a SAUCE record dated `date` (CCYYMMDD). ANSI cannot hold the
// glyphs whose bytes readers take as controls (09h, 0Ah, 0Dh, 1Ah, 1Bh): refused.
std::variant<std::vector<std::uint8_t>, ArtRefusal> export_art(ArtFormat format, const RosterPicture& picture,
                                                               const SauceFields& sauce, std::string_view date);
