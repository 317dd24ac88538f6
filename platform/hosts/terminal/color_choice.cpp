// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/terminal/color_choice.h"

#include <array>
#include <charconv>

namespace {

// The VGA's 16 colours in ANSI order (red is 1, blue 4), as most terminals show them.
constexpr std::array<Rgb, 16> ANSI = {{{0, 0, 0},
                                       {170, 0, 0},
                                       {0, 170, 0},
                                       {170, 85, 0},
                                       {0, 0, 170},
                                       {170, 0, 170},
                                       {0, 170, 170},
                                       {170, 170, 170},
                                       {85, 85, 85},
                                       {255, 85, 85},
                                       {85, 255, 85},
                                       {255, 255, 85},
                                       {85, 85, 255},
                                       {255, 85, 255},
                                       {85, 255, 255},
                                       {255, 255, 255}}};

// Weighted integer sum, 0 for black to 2295 for white; only comparisons use it, so it is never
// scaled back to 0-255. VGA blue gives 510, red 340.
int brightness(Rgb c) { return 2 * c.r + 4 * c.g + 3 * c.b; }

constexpr std::array<std::uint8_t, 6> CUBE = {0, 95, 135, 175, 215, 255};

int distance(Rgb a, Rgb b) {
  // Weighted towards green as the eye is; plain integers keep it exact.
  const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  // A squared distance: only the order matters, so no root is taken. Its largest value, 9 * 255 *
  // 255 = 585225, fits an int.
  return 2 * dr * dr + 4 * dg * dg + 3 * db * db;
}

void append_int(std::string& out, int v) {
  // The longest int, -2147483648, takes 11 characters, so to_chars cannot run out of room and its
  // error code needs no check.
  char buf[12];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

}  // namespace

// The first source that settles the depth wins, so the order of the tests is the priority:
// NO_COLOR beats everything, and the terminfo colour count decides only when nothing has promised
// 24-bit colour.
ColorDepth choose_color_depth(std::string_view colorterm, std::string_view term, bool no_color,
                              const TerminalCaps& caps) {
  if (no_color) return ColorDepth::none;
  // GNU screen passes on the outer terminal's COLORTERM but shows its own colours.
  const bool colorterm_trusted = !term.starts_with("screen");
  if (colorterm_trusted && (colorterm == "truecolor" || colorterm == "24bit")) return ColorDepth::truecolor;
  if (caps.direct || caps.colors >= (1 << 24)) return ColorDepth::truecolor;
  if (term.ends_with("-direct") || term.ends_with("-truecolor") || term.ends_with("-24bit"))
    return ColorDepth::truecolor;
  // Terminals that always show 24-bit colour but may not say so.
  for (std::string_view t : {"xterm-kitty", "alacritty", "foot", "wezterm", "contour", "xterm-ghostty"}) {
    // The name must match whole or be followed by a dash: "foot-extra" counts, "footer" does not.
    if (term == t || (term.starts_with(t) && term.size() > t.size() && term[t.size()] == '-'))
      return ColorDepth::truecolor;
  }
  if (caps.colors >= 256) return ColorDepth::indexed256;
  if (caps.colors >= 8 || !caps.known) return ColorDepth::indexed16;  // an unknown kind: plain ANSI colours
  return ColorDepth::none;
}

Rgb color_256(std::uint8_t index) {
  if (index >= 232) {
    // The grey ramp: 232 gives 8, 255 gives 238.
    const auto v = static_cast<std::uint8_t>(8 + 10 * (index - 232));
    return {v, v, v};
  }
  // The 6x6x6 cube, red changing slowest. Index 208 leaves 192, so levels 5, 2 and 0: {255, 135,
  // 0}. An index below 16 would go negative here and read outside CUBE.
  const int i = index - 16;
  return {CUBE[static_cast<std::size_t>(i / 36)], CUBE[static_cast<std::size_t>(i / 6 % 6)],
          CUBE[static_cast<std::size_t>(i % 6)]};
}

std::uint8_t nearest_256(Rgb c) {
  const bool black = c == Rgb{};
  int best = -1, best_d = 0;
  for (int i = 16; i < 256; ++i) {
    // 16 is the only pure black in the range, so skipping it is enough: {1, 1, 1} goes to 232, {8,
    // 8, 8}.
    if (!black && i == 16) continue;
    const int d = distance(c, color_256(static_cast<std::uint8_t>(i)));
    if (best < 0 || d < best_d) best = i, best_d = d;
  }
  return static_cast<std::uint8_t>(best);
}

Rgb color_16(std::uint8_t index) { return ANSI[index & 15]; }

namespace {

// The nearest of the first `count` ANSI colours that is no brighter than `c`.
std::uint8_t nearest_no_brighter(Rgb c, std::uint8_t count) {
  const int limit = brightness(c);
  // Black has brightness 0 and so passes any limit, which makes it a valid start. {100, 100, 100}
  // has limit 900: among 16 colours dark grey (765) wins and light grey (1530) is skipped; among 8
  // the answer is 3, brown.
  std::uint8_t best = 0;
  int best_d = distance(c, ANSI[0]);
  for (std::uint8_t i = 1; i < count; ++i) {
    if (brightness(ANSI[i]) > limit) continue;
    const int d = distance(c, ANSI[i]);
    if (d < best_d) best = i, best_d = d;
  }
  return best;
}

}  // namespace

std::uint8_t nearest_16(Rgb c) { return nearest_no_brighter(c, 16); }
std::uint8_t nearest_8(Rgb c) { return nearest_no_brighter(c, 8); }

std::uint8_t ColorChoice::index_256(Rgb c) const {
  const std::uint32_t key = static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b);
  auto it = nearest_cache_.find(key);
  if (it == nearest_cache_.end()) {
    // Clearing must come before the emplace, or the iterator read below would dangle.
    if (nearest_cache_.size() > 4096) nearest_cache_.clear();
    it = nearest_cache_.emplace(key, nearest_256(c)).first;
  }
  return it->second;
}

Rgb ColorChoice::shown(Rgb c) const {
  switch (depth_) {
    case ColorDepth::indexed256: return color_256(index_256(c));
    case ColorDepth::indexed16: return color_16(nearest_16(c));
    default: return c;
  }
}

bool ColorChoice::reversed(Rgb fg, Rgb bg) { return brightness(bg) > brightness(fg); }

void ColorChoice::append_sgr(std::string& out, bool background, Rgb c) const {
  if (bold_for_bright_) {
    // A bright foreground loses its brightness here: 9 becomes 31, and the pen must add bold, as
    // bright() tells it. Backgrounds stay within 40-47.
    append_int(out, (background ? 40 : 30) + (background ? nearest_8(c) : nearest_16(c) % 8));
    return;
  }
  if (depth_ == ColorDepth::indexed16) {
    const int i = nearest_16(c);
    // Index 9 becomes 91 as a foreground and 101 as a background; index 3 becomes 33 or 43.
    append_int(out, (i < 8 ? (background ? 40 : 30) : (background ? 100 : 90)) + i % 8);
    return;
  }
  out += background ? "48;" : "38;";
  if (depth_ == ColorDepth::truecolor) {
    out += "2;";
    append_int(out, c.r);
    out += ';';
    append_int(out, c.g);
    out += ';';
    append_int(out, c.b);
  } else {
    out += "5;";
    // Pure red gives 38;5;196 here and 38;2;255;0;0 in truecolor; the caller adds the separators
    // between colours and the final m.
    append_int(out, index_256(c));
  }
}
