// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The colours the terminal shows: its depth (from TERM, terminfo, COLORTERM and NO_COLOR),
// the nearest colour it has for each of ours, and the SGR parameters that select it.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/pc/palette.h"
#include "platform/hosts/terminal/terminal_caps.h"

enum class ColorDepth : std::uint8_t { none, indexed16, indexed256, truecolor };

// NO_COLOR counts when it is set and not empty.
ColorDepth choose_color_depth(std::string_view colorterm, std::string_view term, bool no_color,
                              const TerminalCaps& caps);

// The colour of the 256-colour palette (16-255, which terminals do not retheme) nearest to
// `c`; a colour that is not black never becomes black, so the last steps of a fade show.
std::uint8_t nearest_256(Rgb c);
// The colour index 16-255 stands for.
Rgb color_256(std::uint8_t index);

// The nearest of the 16 ANSI colours (0-15, the VGA's values) that is no brighter than `c`,
// so a fade through them never flashes brighter than where it is going.
std::uint8_t nearest_16(Rgb c);
Rgb color_16(std::uint8_t index);
// The same among the 8 dark ones (0-7): the backgrounds an ANSI-BBS terminal has.
std::uint8_t nearest_8(Rgb c);

class ColorChoice {
 public:
  // `bold_for_bright`: an ANSI-BBS terminal's 16 colours, bright foregrounds through bold
  // (the pen's, see AnsiEncoder) and only the 8 dark backgrounds.
  explicit ColorChoice(ColorDepth depth = ColorDepth::truecolor, bool bold_for_bright = false)
      : depth_(depth), bold_for_bright_(bold_for_bright && depth == ColorDepth::indexed16) {}
  ColorDepth depth() const { return depth_; }
  bool bold_for_bright() const { return bold_for_bright_; }

  // The colour the terminal shows for `c`, as a foreground and as a background.
  Rgb shown(Rgb c) const;
  Rgb shown_background(Rgb c) const { return bold_for_bright_ ? color_16(nearest_8(c)) : shown(c); }
  // Whether the foreground `c` needs bold (bold_for_bright only).
  bool bright(Rgb c) const { return bold_for_bright_ && nearest_16(c) >= 8; }
  // Without colours a cell is drawn in the terminal's own, reversed where its background is
  // the brighter: bars and highlights still show.
  static bool reversed(Rgb fg, Rgb bg);
  // Appends the SGR parameters that set the foreground (or background) to `c`.
  void append_sgr(std::string& out, bool background, Rgb c) const;

 private:
  std::uint8_t index_256(Rgb c) const;

  ColorDepth depth_;
  bool bold_for_bright_;
  mutable std::unordered_map<std::uint32_t, std::uint8_t> nearest_cache_;
};
