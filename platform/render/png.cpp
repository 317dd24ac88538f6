// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/render/png.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Most significant byte first, the order PNG uses for its integers.
void put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  v.push_back(std::uint8_t(x >> 24));
  v.push_back(std::uint8_t(x >> 16));
  v.push_back(std::uint8_t(x >> 8));
  v.push_back(std::uint8_t(x));
}
void put16(std::vector<std::uint8_t>& v, std::uint16_t x) {
  v.push_back(std::uint8_t(x >> 8));
  v.push_back(std::uint8_t(x));
}

// The length counts the body alone, while the CRC covers the type and the body; that is why start
// is taken after the length is written.
void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& body) {
  put32(out, static_cast<std::uint32_t>(body.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  const uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
  put32(out, static_cast<std::uint32_t>(crc));
}

// The rectangle's rows, each with the PNG filter (none, sub, up or Paeth) whose output has the
// smallest sum of magnitudes, then deflated.
std::vector<std::uint8_t> encode_rect(const Frame& f, int x0, int y0, int w, int h) {
  const std::size_t row_bytes = std::size_t(w) * 3;
  // The row above the first counts as zeros, as PNG requires. Filtering sees only the rectangle,
  // so its neighbours outside it are zeros too.
  std::vector<std::uint8_t> raw, prev(row_bytes, 0), cur(row_bytes);
  raw.reserve((row_bytes + 1) * std::size_t(h));
  std::vector<std::uint8_t> candidate[4];
  for (auto& c : candidate) c.resize(row_bytes);
  for (int y = 0; y < h; ++y) {
    const std::uint32_t* src = f.line(y0 + y) + x0;
    for (std::size_t x = 0; x < std::size_t(w); ++x) {
      cur[3 * x] = std::uint8_t(src[x] >> 16);
      cur[3 * x + 1] = std::uint8_t(src[x] >> 8);
      cur[3 * x + 2] = std::uint8_t(src[x]);
    }
    int best = 0;
    long best_sum = -1;
    for (int filter = 0; filter < 4; ++filter) {
      long sum = 0;
      for (std::size_t i = 0; i < row_bytes; ++i) {
        // Left, above and above left, each the same colour component, hence three bytes back.
        const int a = i >= 3 ? cur[i - 3] : 0, b = prev[i], c = i >= 3 ? prev[i - 3] : 0;
        int pred = 0;
        if (filter == 1) pred = a;
        else if (filter == 2) pred = b;
        else if (filter == 3) {
          // Paeth takes the neighbour nearest to a + b - c. With a = 100, b = 110 and c = 105, p
          // is 105 and c wins. Ties go to a, then b; a decoder resolves them in this order, so it
          // must not change.
          const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        }
        const std::uint8_t v = std::uint8_t(cur[i] - pred);
        candidate[filter][i] = v;
        // Differences wrap modulo 256, so they are weighed as signed bytes: 10 - 12 is stored as
        // 254 and counts as 2.
        sum += v < 128 ? v : 256 - v;
      }
      // A tie keeps the earlier filter; -1 marks that none has been tried yet.
      if (best_sum < 0 || sum < best_sum) {
        best_sum = sum;
        best = filter;
      }
    }
    // Loop numbers are not PNG filter types: Paeth is 3 here but 4 in the stream.
    static constexpr std::uint8_t PNG_FILTER[4] = {0, 1, 2, 4};
    raw.push_back(PNG_FILTER[best]);
    raw.insert(raw.end(), candidate[best].begin(), candidate[best].end());
    // The next row is predicted from the unfiltered pixels, so cur is kept, not the chosen
    // candidate.
    std::swap(prev, cur);
  }
  // compressBound gives the worst case; compress2 then sets size to the bytes really written. A
  // failure yields an empty stream.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> z(size);
  if (compress2(z.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) return {};
  z.resize(size);
  return z;
}

std::vector<std::uint8_t> header(int frames) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> ihdr;
  put32(ihdr, Frame::WIDTH);
  put32(ihdr, Frame::HEIGHT);
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, no interlace
  chunk(out, "IHDR", ihdr);
  // The animation control chunk must come before the first IDAT; a plain PNG passes 0 and gets
  // none.
  if (frames > 0) {
    std::vector<std::uint8_t> actl;
    put32(actl, static_cast<std::uint32_t>(frames));
    put32(actl, 0);  // loop for ever
    chunk(out, "acTL", actl);
  }
  return out;
}

bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!f) return false;
  if (std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) return false;
  // Closed by hand, because buffered bytes may fail to reach the disk only now; the early returns
  // leave closing to the unique_ptr.
  return std::fclose(f.release()) == 0;
}

std::int64_t ticks_to_ms(Ticks t) { return (ticks_to_ns(t) + 500'000) / 1'000'000; }

}  // namespace

bool write_png(const std::string& path, const Frame& frame) {
  std::vector<std::uint8_t> out = header(0);
  chunk(out, "IDAT", encode_rect(frame, 0, 0, Frame::WIDTH, Frame::HEIGHT));
  chunk(out, "IEND", {});
  return write_file(path, out);
}

// The first frame is stored whole, as APNG requires of a first frame held in IDAT.
void ApngWriter::add(const Frame& frame, Ticks at) {
  int x0 = 0, y0 = 0, x1 = Frame::WIDTH, y1 = Frame::HEIGHT;
  if (!stored_.empty()) {
    // The bounding box of what changed; nothing changed: the previous frame just lasts longer.
    x0 = Frame::WIDTH, y0 = Frame::HEIGHT, x1 = 0, y1 = 0;
    for (int y = 0; y < Frame::HEIGHT; ++y) {
      const std::uint32_t *a = frame.line(y), *b = previous_.line(y);
      if (std::memcmp(a, b, Frame::WIDTH * sizeof(std::uint32_t)) == 0) continue;
      y0 = std::min(y0, y);
      y1 = y + 1;
      // Both scans stop inside the row, since memcmp has just found a difference in it.
      int l = 0, r = Frame::WIDTH;
      while (a[l] == b[l]) ++l;
      while (a[r - 1] == b[r - 1]) --r;
      x0 = std::min(x0, l);
      x1 = std::max(x1, r);
    }
    if (y1 == 0) return;
  }
  stored_.push_back({x0, y0, x1 - x0, y1 - y0, at, encode_rect(frame, x0, y0, x1 - x0, y1 - y0)});
  // The whole frame is kept, not just the rectangle: nothing is disposed between frames, so this
  // is what the viewer's canvas holds.
  previous_ = frame;
}

bool ApngWriter::write(const std::string& path, Ticks end) const {
  if (stored_.empty()) return false;
  std::vector<std::uint8_t> out = header(static_cast<int>(stored_.size()));
  std::uint32_t sequence = 0;
  for (std::size_t i = 0; i < stored_.size(); ++i) {
    const Stored& s = stored_[i];
    const Ticks until = i + 1 < stored_.size() ? stored_[i + 1].at : end;
    // Rounding the absolute times, not the durations, keeps errors from adding up: mode 3 frames
    // at 0, 14.27, 28.54 and 42.80 ms last 14, 15 and 14 ms.
    const std::int64_t ms = std::max<std::int64_t>(1, ticks_to_ms(until) - ticks_to_ms(s.at));
    std::vector<std::uint8_t> fctl;
    put32(fctl, sequence++);
    put32(fctl, static_cast<std::uint32_t>(s.w));
    put32(fctl, static_cast<std::uint32_t>(s.h));
    put32(fctl, static_cast<std::uint32_t>(s.x));
    put32(fctl, static_cast<std::uint32_t>(s.y));
    // The delay is a 16-bit numerator over 1000, so a frame lasts 65,535 ms at most.
    put16(fctl, static_cast<std::uint16_t>(std::min<std::int64_t>(ms, 65535)));
    put16(fctl, 1000);
    fctl.push_back(0);  // dispose: none
    fctl.push_back(0);  // blend: source
    chunk(out, "fcTL", fctl);
    if (i == 0) {
      chunk(out, "IDAT", s.data);
    } else {
      std::vector<std::uint8_t> fdat;
      // fcTL and fdAT share one numbering, and IDAT has no number: frame 0 uses 0, frame 1 uses 1
      // and 2, frame 2 uses 3 and 4.
      put32(fdat, sequence++);
      fdat.insert(fdat.end(), s.data.begin(), s.data.end());
      chunk(out, "fdAT", fdat);
    }
  }
  chunk(out, "IEND", {});
  return write_file(path, out);
}
