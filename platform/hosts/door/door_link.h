// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The connection a board hands a door: a socket or a line it inherited, or standard input and
// output. Read and written without blocking and without changing how the board left it (a
// socket's flags are untouched, a descriptor's non-blocking flag is put back), and never
// closed: the board's session goes on after the door.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/hosts/terminal/tty.h"

// How fast a line of `baud` takes bytes (ten bits a byte); 0: as fast as the link takes them.
class BaudPacer {
 public:
  explicit BaudPacer(long baud, std::int64_t now_ns);
  bool limited() const { return bytes_per_s_ > 0; }
  double bytes_per_second() const { return bytes_per_s_; }
  // How many bytes may go at `now_ns`.
  std::size_t allowance(std::int64_t now_ns);
  void spend(std::size_t bytes) { credit_ -= static_cast<double>(bytes); }
  // How long from `now_ns` until a useful amount (a tenth of a second's worth) may go.
  std::int64_t wait_ns(std::int64_t now_ns) const;

 private:
  double bytes_per_s_ = 0, credit_ = 0, burst_ = 0;
  std::int64_t last_ns_ = 0;
};

class DoorLink final : public ByteSink {
 public:
  // `in` and `out` may be the same descriptor (a socket, a serial line).
  DoorLink(int in, int out, long baud);
  ~DoorLink() override;
  DoorLink(const DoorLink&) = delete;
  DoorLink& operator=(const DoorLink&) = delete;

  // Appends what has come in, at most `max` bytes; false when the other end has gone (end of
  // file, a reset, an error).
  bool read_available(std::string& into, std::size_t max);
  // Waits for input, and for room when `want_output` and the pace allows; poll events.
  short wait(bool want_output, int timeout_ms);

  long write_some(std::string_view bytes) override;
  int fd() const override { return out_; }
  std::int64_t wait_ns() const override;
  double bytes_per_second() const { return pacer_.bytes_per_second(); }

 private:
  int in_, out_;
  bool in_socket_, out_socket_;
  int in_flags_ = -1, out_flags_ = -1;  // to put back: -1 when untouched
  BaudPacer pacer_;
};
