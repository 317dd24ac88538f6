#pragma once
// How many colours the terminal shows: decided from COLORTERM, the terminfo entry and TERM.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/palette.h"

enum class ColorDepth : std::uint8_t { indexed256, truecolor };

// What the terminfo entry of TERM says about colour; colors < 0 when there is no entry.
struct TerminfoColors {
  int colors = -1;
  bool direct = false;  // the RGB or Tc extension
};

ColorDepth choose_color_depth(std::string_view colorterm, std::string_view term, TerminfoColors terminfo);

// Reads the compiled terminfo entry of `term` from the usual places.
TerminfoColors read_terminfo_colors(std::string_view term);

// The colour of the 256-colour palette (16-255, which terminals do not retheme) nearest to
// `c`; a colour that is not black never becomes black, so the last steps of a fade show.
std::uint8_t nearest_256(Rgb c);
// The colour index 16-255 stands for.
Rgb color_256(std::uint8_t index);
