#pragma once
// What the terminal can show, from TERM, its terminfo entry, COLORTERM and NO_COLOR.
#include <cstdint>
#include <string_view>

#include "platform/pc/palette.h"

enum class ColorDepth : std::uint8_t { none, indexed16, indexed256, truecolor };

// What the terminfo entry of TERM says; known is false when there is no entry.
struct TerminalCaps {
  bool known = false;
  bool cursor_addressing = false;  // cup
  int colors = -1;                 // colors#, -1 when absent
  bool direct = false;             // the RGB or Tc extension
  bool erase_uses_background = false;  // bce
};

// Reads the entry through the terminfo library.
TerminalCaps read_terminal_caps(std::string_view term);

// Why the host cannot draw in this terminal, or nullptr when it can.
const char* unusable_terminal(std::string_view term, const TerminalCaps& caps);

// NO_COLOR counts when it is set and not empty.
ColorDepth choose_color_depth(std::string_view colorterm, std::string_view term, bool no_color, const TerminalCaps& caps);

// The colour of the 256-colour palette (16-255, which terminals do not retheme) nearest to
// `c`; a colour that is not black never becomes black, so the last steps of a fade show.
std::uint8_t nearest_256(Rgb c);
// The colour index 16-255 stands for.
Rgb color_256(std::uint8_t index);

// The nearest of the 16 ANSI colours (0-15, the VGA's values) that is no brighter than `c`,
// so a fade through them never flashes brighter than where it is going.
std::uint8_t nearest_16(Rgb c);
Rgb color_16(std::uint8_t index);
