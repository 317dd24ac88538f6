// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/door/drop_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

namespace {

// A real door32.sys is a few hundred bytes; anything this long is not one.
constexpr std::size_t MAX_BYTES = 16 * 1024;
constexpr std::size_t MAX_NAME = 64;
// Lines past the eleventh are neither collected nor checked.
constexpr int LINES_USED = 11;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Writes `out` only on success. The whole trimmed text must be the number, so "38400 bps" is
// refused rather than read as 38400, and a value too big for a long fails as well. A minus sign is
// accepted where `min` allows it; a plus sign is not.
bool number(std::string_view s, long& out, long min, long max) {
  s = trim(s);
  if (s.empty()) return false;
  long v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc{} || r.ptr != s.data() + s.size() || v < min || v > max) return false;
  out = v;
  return true;
}

DropFileError error(int line, std::string what) { return {line, std::move(what)}; }

}  // namespace

std::variant<DropFile, DropFileError> parse_drop_file(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty() && lines.size() < LINES_USED) {
    // A last line without a newline still counts: find() gives npos, substr() takes the rest, and
    // the loop stops below. A newline at the very end adds no empty line.
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  if (lines.size() < LINES_USED)
    return error(static_cast<int>(lines.size()) + 1,
                 "missing (the file has " + std::to_string(lines.size()) + " lines, a door32.sys at least 11)");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find('\0') != std::string_view::npos) return error(static_cast<int>(i) + 1, "holds a NUL byte");
  }
  DropFile d;
  long v = 0;
  if (!number(lines[0], v, 0, 2)) return error(1, "the connection type is not 0 (local), 1 (serial) or 2 (telnet)");
  // The range check above admits just the three values the enum names, so the cast cannot make an
  // unknown one.
  d.connection = static_cast<Connection>(v);
  if (!number(lines[1], v, 0, 1 << 20)) return error(2, "the connection's handle is not a number");
  d.handle = static_cast<int>(v);
  if (!number(lines[2], v, 0, 1'000'000'000)) return error(3, "the baud rate is not a number");
  d.baud = v;
  // Indexes count from 0 and reported lines from 1. The length is taken after trimming, so 64
  // bytes pass and 65 do not.
  for (int i : {5, 6}) {
    const std::string_view name = trim(lines[static_cast<std::size_t>(i)]);
    if (name.size() > MAX_NAME) return error(i + 1, "the name is longer than " + std::to_string(MAX_NAME) + " bytes");
    (i == 5 ? d.real_name : d.alias) = std::string(name);
  }
  // Overdrawn time is accepted here; the host treats it as no time left.
  if (!number(lines[8], v, -1'000'000, 1'000'000)) return error(9, "the minutes left are not a number");
  d.minutes_left = v;
  if (!number(lines[9], v, 0, 255)) return error(10, "the emulation is not a number (0 ASCII, 1 ANSI)");
  d.emulation = static_cast<int>(v);
  if (!number(lines[10], v, 0, 65535)) return error(11, "the node is not a number");
  d.node = static_cast<int>(v);
  // Needs both the type and the handle, so it waits until they are parsed. A local call may carry
  // any number in range, since its handle is not used.
  if (d.connection != Connection::local && d.handle < 3)
    return error(2, "the connection's handle " + std::to_string(d.handle) + " is standard input, output or error");
  return d;
}

std::variant<DropFile, DropFileError> read_drop_file(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return error(0, std::strerror(errno));
  std::string text;
  char buf[4096];
  // Stops once the text is over the limit, so at most 20,480 bytes are held (16,384 plus one
  // buffer). A file of exactly 16,384 bytes gets one more read, finds the end and is accepted.
  while (text.size() <= MAX_BYTES) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first because close() may change errno.
      const int e = errno;
      ::close(fd);
      return error(0, std::strerror(e));
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (text.size() > MAX_BYTES) return error(0, "longer than " + std::to_string(MAX_BYTES) + " bytes: not a door32.sys");
  return parse_drop_file(text);
}
