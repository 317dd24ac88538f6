// SPDX-License-Identifier: GPL-2.0-or-later
// Build tool: turns a gzip-compressed PSF console font with 256 8x16 glyphs in code-page order
// into a C++ source holding the glyph bitmaps, so the glyphs never live in the repository.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "psf_to_cpp: %s\n", message.c_str());
  return 1;
}

bool read_gzip(const char* path, std::vector<unsigned char>& out) {
  gzFile f = gzopen(path, "rb");
  if (!f) return false;
  unsigned char buf[4096];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
  const bool ok = n == 0;
  gzclose(f);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: psf_to_cpp FONT.psf.gz OUTPUT.cpp");
  std::vector<unsigned char> data;
  if (!read_gzip(argv[1], data)) return fail(std::string("cannot read ") + argv[1]);

  // PSF1: magic 36h 04h, mode, bytes per glyph; PSF2: magic 72h B5h 4Ah 86h, then a header.
  std::size_t glyphs = 0, height = 0, offset = 0, stride = 0;
  if (data.size() >= 4 && data[0] == 0x36 && data[1] == 0x04) {
    glyphs = (data[2] & 0x01) ? 512 : 256;
    height = stride = data[3];
    offset = 4;
  } else if (data.size() >= 32 && data[0] == 0x72 && data[1] == 0xB5 && data[2] == 0x4A && data[3] == 0x86) {
    auto u32 = [&](std::size_t at) {
      return std::size_t(data[at]) | std::size_t(data[at + 1]) << 8 | std::size_t(data[at + 2]) << 16 |
             std::size_t(data[at + 3]) << 24;
    };
    offset = u32(8);
    glyphs = u32(16);
    stride = u32(20);
    height = u32(24);
    if (u32(28) != 8) return fail("glyphs are not 8 pixels wide");
  } else {
    return fail(std::string(argv[1]) + " is not a PSF font");
  }
  if (glyphs < 256 || height != 16 || stride != 16) return fail("need 256 glyphs of 8x16");
  if (data.size() < offset + 256 * stride) return fail("font file is truncated");

  std::ofstream out(argv[2], std::ios::binary);
  out << "// Generated at build time from " << argv[1] << "; do not edit.\n"
      << "#include \"platform/render/font.h\"\n\n"
      << "const std::array<std::uint8_t, 256 * 16> CP437_8X16 = {\n";
  char hex[8];
  for (std::size_t g = 0; g < 256; ++g) {
    out << "   ";
    for (std::size_t r = 0; r < 16; ++r) {
      std::snprintf(hex, sizeof hex, " 0x%02X,", data[offset + g * stride + r]);
      out << hex;
    }
    out << "\n";
  }
  out << "};\n";
  out.close();
  if (!out) return fail(std::string("cannot write ") + argv[2]);
  return EXIT_SUCCESS;
}
