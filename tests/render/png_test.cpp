// SPDX-License-Identifier: GPL-2.0-or-later
// PNG output read back with libpng, an independent decoder.
#include <png.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <array>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/render/png.h"
#include "tests/render/render_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Writes PNG files and reads them back through libpng to compare the pixels with the rendered
// frames. A still picture goes straight through decode(). An animation is split by chunks(), each
// stored rectangle is wrapped by still_of() into a PNG of its own, and the decoded parts are
// pasted onto a canvas that must equal the input frame after every step. Pixels are packed as
// 0x00RRGGBB throughout.
struct Decoded {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
};

bool decode(const std::vector<std::uint8_t>& file, Decoded& out) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return false;
  // Asks libpng for three bytes a pixel, whatever the file holds. It must be set before
  // PNG_IMAGE_SIZE, which works out the buffer size from it.
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return false;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.pixels.clear();
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
    out.pixels.push_back(std::uint32_t(rgb[i]) << 16 | std::uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
  return true;
}

std::vector<std::uint8_t> read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::uint32_t be32(const std::uint8_t* p) { return std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

struct Chunk {
  std::string type;
  std::vector<std::uint8_t> body;
};

std::vector<Chunk> chunks(const std::vector<std::uint8_t>& file) {
  std::vector<Chunk> out;
  // The chunks begin after the eight-byte PNG signature.
  std::size_t at = 8;
  while (at + 12 <= file.size()) {
    const std::uint32_t length = be32(&file[at]);
    const auto* data = file.data() + at;
    Chunk c{std::string(data + 4, data + 8), std::vector<std::uint8_t>(data + 8, data + 8 + length)};
    // The CRC covers the type and the body but not the length field, so it starts 4 bytes in and
    // runs over length + 4 bytes.
    const uLong crc = crc32(0L, &file[at + 4], length + 4);
    EXPECT_EQ(be32(&file[at + 8 + length]), crc) << c.type;
    out.push_back(std::move(c));
    // Length, type and CRC take four bytes each around the body.
    at += 12 + length;
  }
  // Trailing bytes too few to form a chunk would leave the position short of the end.
  EXPECT_EQ(at, file.size());
  return out;
}

void put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  for (int s : {24, 16, 8, 0}) v.push_back(static_cast<std::uint8_t>(x >> s));
}
void add_chunk(std::vector<std::uint8_t>& file, const char* type, const std::vector<std::uint8_t>& body) {
  put32(file, static_cast<std::uint32_t>(body.size()));
  // Taken after the length is written, because the CRC begins at the type.
  const std::size_t start = file.size();
  file.insert(file.end(), type, type + 4);
  file.insert(file.end(), body.begin(), body.end());
  put32(file, static_cast<std::uint32_t>(crc32(0L, &file[start], static_cast<uInt>(file.size() - start))));
}

// A still PNG of one APNG frame's rectangle, so that libpng can decode it.
std::vector<std::uint8_t> still_of(std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& zdata) {
  std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> ihdr;
  put32(ihdr, w);
  put32(ihdr, h);
  // Eight bits a sample, colour type 2 (RGB), then the standard compression and filter methods and
  // no interlacing. Frame data stored in another format would not decode under this header.
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  add_chunk(file, "IHDR", ihdr);
  add_chunk(file, "IDAT", zdata);
  add_chunk(file, "IEND", {});
  return file;
}

class PngTest : public ::testing::Test {
 public:
  // Left, top, width and height from the latest fcTL chunk, kept until the picture data that
  // follows it is pasted.
  std::array<std::uint32_t, 4> canvas_rect_{};

 protected:
  TempDir temp_{"png-test"};
  // Initialised from temp_, which therefore has to be declared first.
  const fs::path dir_ = temp_.path();
};

TEST_F(PngTest, StillFrameDecodesToTheSamePixels) {
  TextScreen s;
  for (int i = 0; i < 256; ++i) s.put(i % 80, i / 80, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i));
  const Frame f = s.render();
  ASSERT_TRUE(write_png((dir_ / "a.png").string(), f));
  Decoded d;
  ASSERT_TRUE(decode(read_all(dir_ / "a.png"), d));
  EXPECT_EQ(d.width, 720);
  EXPECT_EQ(d.height, 400);
  EXPECT_TRUE(d.pixels == f.pixels);
  // The directory does not exist, and the writer must report that by returning false.
  EXPECT_FALSE(write_png((dir_ / "missing" / "a.png").string(), f));
}

TEST_F(PngTest, AnimationStoresChangedRectanglesThatRebuildEveryFrame) {
  TextScreen s;
  std::vector<Frame> frames;
  std::vector<Ticks> times;
  for (int i = 0; i < 6; ++i) {
    if (i != 3) s.put(10 + i, 5, static_cast<std::uint8_t>('a' + i), 0x1F);  // frame 3 repeats frame 2
    frames.push_back(s.render());
    times.push_back(ms_to_ticks(100 * i));
  }
  ApngWriter apng;
  for (std::size_t i = 0; i < 6; ++i) apng.add(frames[i], times[i]);
  EXPECT_EQ(apng.frames(), 5u);
  // The closing time gives the last frame its length: 600 - 500 = 100 ms.
  ASSERT_TRUE(apng.write((dir_ / "a.png").string(), ms_to_ticks(600)));

  const std::vector<std::uint8_t> file = read_all(dir_ / "a.png");
  Decoded first;
  ASSERT_TRUE(decode(file, first));  // a viewer without animation shows the first frame
  EXPECT_TRUE(first.pixels == frames[0].pixels);

  std::vector<std::uint32_t> canvas(720 * 400);
  std::vector<std::uint32_t> delays_ms;
  std::uint32_t sequence = 0, frame_count = 0;
  int shown = -1;
  const std::vector<std::size_t> source = {0, 1, 2, 4, 5};  // which input frame each stored one is
  for (const Chunk& c : chunks(file)) {
    if (c.type == "acTL") frame_count = be32(c.body.data());
    if (c.type == "fcTL") {
      // fcTL and fdAT chunks share one sequence that starts at 0 and has no gaps, so both places
      // count with the same variable.
      ASSERT_EQ(be32(c.body.data()), sequence++);
      // The delay is a fraction of a second, with the numerator in bytes 20-21 and the denominator
      // in bytes 22-23.
      delays_ms.push_back(std::uint32_t(c.body[20] << 8 | c.body[21]) * 1000 /
                          std::uint32_t(c.body[22] << 8 | c.body[23]));
      ++shown;
      const std::uint32_t w = be32(&c.body[4]), h = be32(&c.body[8]), x = be32(&c.body[12]), y = be32(&c.body[16]);
      ASSERT_LE(x + w, 720u);
      ASSERT_LE(y + h, 400u);
      if (shown > 0) {
        EXPECT_LT(w * h, 720u * 400u) << "only the changed part is stored";
      }
      canvas_rect_ = {x, y, w, h};
    }
    if (c.type == "IDAT" || c.type == "fdAT") {
      std::vector<std::uint8_t> z = c.body;
      if (c.type == "fdAT") {
        ASSERT_EQ(be32(c.body.data()), sequence++);
        // After its sequence number an fdAT chunk holds the same kind of data as IDAT.
        z.erase(z.begin(), z.begin() + 4);
      }
      Decoded part;
      // Decodes each data chunk by itself, so the test expects the writer to put a frame's whole
      // data into one chunk.
      ASSERT_TRUE(decode(still_of(canvas_rect_[2], canvas_rect_[3], z), part));
      for (std::uint32_t yy = 0; yy < canvas_rect_[3]; ++yy)
        for (std::uint32_t xx = 0; xx < canvas_rect_[2]; ++xx)
          canvas[(canvas_rect_[1] + yy) * 720 + canvas_rect_[0] + xx] = part.pixels[yy * canvas_rect_[2] + xx];
      // at(): picture data before any frame control would be a fault of the writer.
      EXPECT_TRUE(canvas == frames[source.at(static_cast<std::size_t>(shown))].pixels) << "frame " << shown;
    }
  }
  EXPECT_EQ(frame_count, 5u);
  // The repeated frame adds its time to the one before: the stored frames start at 0, 100, 200,
  // 400 and 500 ms, so the third lasts 200 ms.
  EXPECT_EQ(delays_ms, (std::vector<std::uint32_t>{100, 100, 200, 100, 100}));
}

}  // namespace
