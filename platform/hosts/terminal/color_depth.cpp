/*
 * Decides how many colours the terminal can show and maps RGB colours to the 256-colour palette
 * and back. Terminfo lookup walks the usual directories, reads the first entry that opens and
 * parses its binary form into a colour count and a direct-colour flag. The depth choice takes that
 * result together with COLORTERM and TERM. The palette functions stand apart from this and work by
 * arithmetic and a plain search.
 */
#include "platform/hosts/terminal/color_depth.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <vector>

ColorDepth choose_color_depth(std::string_view colorterm, std::string_view term, TerminfoColors terminfo) {
  if (colorterm == "truecolor" || colorterm == "24bit") return ColorDepth::truecolor;
  if (terminfo.direct || terminfo.colors >= (1 << 24)) return ColorDepth::truecolor;
  if (term.ends_with("-direct") || term.ends_with("-truecolor") || term.ends_with("-24bit")) {
    return ColorDepth::truecolor;
  }
  // Terminals that always show 24-bit colour but may not say so.
  for (std::string_view t : {"xterm-kitty", "alacritty", "foot", "wezterm", "contour", "xterm-ghostty"}) {
    // The name must match whole or be followed by a dash, so "foot-extra" counts as foot but
    // "footer" does not.
    if (term == t || (term.starts_with(t) && term.size() > t.size() && term[t.size()] == '-')) {
      return ColorDepth::truecolor;
    }
  }
  return ColorDepth::indexed256;
}

namespace {

constexpr std::array<std::uint8_t, 6> CUBE = {0, 95, 135, 175, 215, 255};

// Squared distance, good only for comparing candidates. With components of 0-255 the largest value
// is 9 * 255 * 255 = 585225, well within an int.
int distance(Rgb a, Rgb b) {
  // Weighted towards green as the eye is; plain integers keep it exact.
  const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return 2 * dr * dr + 4 * dg * dg + 3 * db * db;
}

// Nothing is returned only when the file cannot be opened; a failed read gives the bytes read so
// far. The size check stops the loop at about 1 MiB.
std::optional<std::vector<std::uint8_t>> read_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::vector<std::uint8_t> data;
  std::uint8_t buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0 && data.size() < (1u << 20)) data.insert(data.end(), buf, buf + n);
  ::close(fd);
  return data;
}

// Sign-extended, so a stored 0xFFFF (absent) and a read past the end both give -1, and callers
// need one test for the two.
int le16(const std::vector<std::uint8_t>& d, std::size_t at) {
  if (at + 2 > d.size()) return -1;
  return static_cast<std::int16_t>(d[at] | d[at + 1] << 8);
}
int le32(const std::vector<std::uint8_t>& d, std::size_t at) {
  if (at + 4 > d.size()) return -1;
  std::uint32_t v = 0;
  for (std::size_t i = 4; i-- > 0;) v = v << 8 | d[at + i];
  return static_cast<std::int32_t>(v);
}

// The compiled format: a header, names, booleans, numbers (16- or 32-bit), strings, then an
// optional extended section whose capability names follow its string table.
TerminfoColors parse_terminfo(const std::vector<std::uint8_t>& d) {
  TerminfoColors t;
  const int magic = le16(d, 0);
  if (magic != 0432 && magic != 01036) return t;
  // The magic number tells the width of the numbers; string offsets stay 16-bit in both formats.
  const std::size_t num_size = magic == 01036 ? 4 : 2;
  const int names = le16(d, 2), bools = le16(d, 4), nums = le16(d, 6), strs = le16(d, 8), strtab = le16(d, 10);
  if (names < 0 || bools < 0 || nums < 0 || strs < 0 || strtab < 0) return t;
  std::size_t at = 12 + static_cast<std::size_t>(names) + static_cast<std::size_t>(bools);
  // Numbers start on an even offset: with 15 bytes of names and 38 booleans, 12 + 53 = 65 becomes
  // 66.
  if (at % 2) ++at;
  auto num = [&](std::size_t pos) { return num_size == 4 ? le32(d, pos) : le16(d, pos); };
  // The colour count is number 13 counting from 0, so the entry must hold at least 14 numbers. An
  // absent or cancelled value is negative and becomes 0 below.
  t.colors = nums > 13 ? num(at + 13 * num_size) : -1;
  if (t.colors < 0) t.colors = 0;
  at += static_cast<std::size_t>(nums) * num_size + static_cast<std::size_t>(strs) * 2 + static_cast<std::size_t>(strtab);
  if (at % 2) ++at;
  // Extended section.
  const int ebools = le16(d, at), enums = le16(d, at + 2), estrs = le16(d, at + 4), eitems = le16(d, at + 6),
            etab = le16(d, at + 8);
  // An entry without an extended section ends here: reads past the end give -1, and the basic
  // result stands.
  if (ebools < 0 || enums < 0 || estrs < 0 || eitems < 0 || etab < 0) return t;
  std::size_t p = at + 10;
  const std::size_t bool_at = p;
  p += static_cast<std::size_t>(ebools);
  if (p % 2) ++p;
  const std::size_t num_at = p;
  p += static_cast<std::size_t>(enums) * num_size;
  p += static_cast<std::size_t>(estrs) * 2;  // string offsets
  const std::size_t name_off_at = p;
  p += static_cast<std::size_t>(eitems - estrs) * 2;  // name offsets
  const std::size_t table_at = p;
  if (table_at + static_cast<std::size_t>(etab) > d.size() || eitems < estrs) return t;
  // Names start after the extended string values in the table.
  std::size_t names_at = table_at;
  for (int i = 0; i < estrs; ++i) {
    int off = le16(d, name_off_at - static_cast<std::size_t>(estrs) * 2 + static_cast<std::size_t>(i) * 2);
    if (off < 0) continue;
    std::size_t e = table_at + static_cast<std::size_t>(off);
    while (e < d.size() && d[e]) ++e;
    // Ends up one past the terminator of the furthest string value, which is where name offsets
    // count from.
    names_at = std::max(names_at, e + 1);
  }
  // Names are ordered booleans, numbers, strings, so number i has name ebools + i. A bad offset
  // gives an empty name, which matches nothing.
  auto name = [&](int i) -> std::string_view {
    int off = le16(d, name_off_at + static_cast<std::size_t>(i) * 2);
    if (off < 0 || names_at + static_cast<std::size_t>(off) >= d.size()) return {};
    const char* s = reinterpret_cast<const char*>(d.data() + names_at + static_cast<std::size_t>(off));
    std::size_t len = 0;
    while (names_at + static_cast<std::size_t>(off) + len < d.size() && s[len]) ++len;
    return {s, len};
  };
  for (int i = 0; i < ebools; ++i) {
    auto n = name(i);
    if ((n == "RGB" || n == "Tc") && bool_at + static_cast<std::size_t>(i) < d.size() && d[bool_at + static_cast<std::size_t>(i)] == 1) {
      t.direct = true;
    }
  }
  for (int i = 0; i < enums; ++i) {
    if (name(ebools + i) == "RGB" && num(num_at + static_cast<std::size_t>(i) * num_size) > 0) t.direct = true;
  }
  return t;
}

}  // namespace

TerminfoColors read_terminfo_colors(std::string_view term) {
  // The name becomes the last part of a path, so one that would lead to another directory is
  // refused.
  if (term.empty() || term.find('/') != std::string_view::npos || term == "." || term == "..") return {};
  std::vector<std::string> dirs;
  if (const char* e = std::getenv("TERMINFO")) dirs.emplace_back(e);
  if (const char* h = std::getenv("HOME")) dirs.push_back(std::string(h) + "/.terminfo");
  if (const char* e = std::getenv("TERMINFO_DIRS")) {
    std::string_view s(e);
    while (!s.empty()) {
      auto c = s.find(':');
      // Empty list items are skipped.
      if (c != 0) dirs.emplace_back(s.substr(0, c));
      if (c == std::string_view::npos) break;
      s.remove_prefix(c + 1);
    }
  }
  for (const char* d : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/usr/lib/terminfo"}) dirs.emplace_back(d);
  static const char HEX[] = "0123456789abcdef";
  const std::string name(term);
  for (const auto& dir : dirs) {
    const unsigned char first = static_cast<unsigned char>(name[0]);
    // Entries are filed under their first character or its hex code: "xterm" is sought in x/ and
    // then 78/.
    for (const std::string& sub : {std::string(1, name[0]), std::string{HEX[first >> 4], HEX[first & 15]}}) {
      // The first file that opens settles it, even if its contents do not parse.
      if (auto data = read_file(dir + "/" + sub + "/" + name)) return parse_terminfo(*data);
    }
  }
  return {};
}

// The index must be at least 16, or the cube subscripts go negative. From 232 up it is a grey, 8
// to 238 in steps of 10; below, a 6x6x6 cube: 110 gives 94, digits 2, 3, 4, so {135, 175, 215}.
Rgb color_256(std::uint8_t index) {
  if (index >= 232) {
    const auto v = static_cast<std::uint8_t>(8 + 10 * (index - 232));
    return {v, v, v};
  }
  const int i = index - 16;
  return {CUBE[static_cast<std::size_t>(i / 36)], CUBE[static_cast<std::size_t>(i / 6 % 6)], CUBE[static_cast<std::size_t>(i % 6)]};
}

std::uint8_t nearest_256(Rgb c) {
  const bool black = c == Rgb{};
  int best = -1, best_d = 0;
  for (int i = 16; i < 256; ++i) {
    // Without this {1, 1, 1} would go to black (distance 9); it gets 232, {8, 8, 8}, at distance
    // 441.
    if (!black && i == 16) continue;
    const int d = distance(c, color_256(static_cast<std::uint8_t>(i)));
    // Strictly less, so the lowest index wins a tie.
    if (best < 0 || d < best_d) best = i, best_d = d;
  }
  return static_cast<std::uint8_t>(best);
}
