// SPDX-License-Identifier: GPL-2.0-or-later
// Arbitrary files for the roster importer: it must refuse or take them without crashing, and
// whatever it takes must survive roster.txt and every export unchanged.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <variant>

#include "rosterview/tools/art_formats.h"
#include "rosterview/tools/roster_source.h"

namespace {

// Any font: one the fuzzer can match only by chance, which is all the check needs.
const CardFont FONT = [] {
  CardFont f{};
  for (std::size_t i = 0; i < f.size(); ++i) f[i] = static_cast<std::uint8_t>(i * 7);
  return f;
}();

RosterPicture through_text(const ArtPicture& p) {
  const RosterSource s = parse_roster_source(roster_source_text("", p.cells, p.sauce));
  if (!(s.sauce == p.sauce)) std::abort();
  return s.bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the name's extension, the hint when content and SAUCE say nothing,
  // whether 24-bit colours are taken as the nearest (bit 6) and, with bit 7, the first row.
  static constexpr std::string_view NAMES[] = {"p.ans", "p.bin", "p.xb", "p"};
  const std::string_view name = NAMES[data[0] % 4];
  const ArtImportOptions options{(data[0] & 0x80) ? 1u + ((data[0] >> 2) & 0x0Fu) : 1u, (data[0] & 0x40) != 0};
  const auto got = import_art(std::span(data + 1, size - 1), name, FONT, options);
  const auto* p = std::get_if<ArtPicture>(&got);
  if (p == nullptr) {
    if (std::get<ArtRefusal>(got).rule.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  // roster.txt holds NUL as a blank: the one byte it changes.
  RosterPicture want = p->cells;
  for (std::size_t i = 0; i < want.size(); i += 2)
    if (want[i] == 0) want[i] = ' ';
  const RosterPicture kept = through_text(*p);
  if (kept != want) std::abort();
  for (ArtFormat f : {ArtFormat::Ansi, ArtFormat::Bin, ArtFormat::XBin}) {
    const auto out = export_art(f, kept, p->sauce, "20260101");
    if (std::holds_alternative<ArtRefusal>(out)) {
      if (f != ArtFormat::Ansi) std::abort();  // only ANSI has glyphs it cannot hold
      continue;
    }
    const auto& bytes = std::get<std::vector<std::uint8_t>>(out);
    const auto again = import_art(bytes, "x", FONT);
    const auto* q = std::get_if<ArtPicture>(&again);
    if (q == nullptr || q->cells != kept || !(q->sauce == p->sauce) || q->format != f) std::abort();
  }
  return 0;
}
