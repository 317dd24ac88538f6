// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Sends composed frames to the terminal in pieces the link can take, each followed by the
// pacing query, and says when the next piece or frame may go.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/hosts/terminal/terminal_link.h"
#include "platform/hosts/terminal/tty.h"

class FrameSender {
 public:
  static constexpr std::string_view SYNC_BEGIN = "\x1b[?2026h", SYNC_END = "\x1b[?2026l";
  // The first piece, before an answer shows how fast the link is.
  static constexpr std::size_t FIRST_PIECE = 512;

  explicit FrameSender(OutputQueue& out) : out_(out) {}

  // Whether the terminal has taken what went before, so more may go at `now_ns`.
  bool ready(std::int64_t now_ns) const { return out_.empty() && link_.ready(now_ns); }
  // Part of a frame is still to go.
  bool busy() const { return !pending_.empty(); }

  // A new frame: its first piece goes now.
  void send(std::string& frame, std::int64_t now_ns);
  // A frame sent whole, without a query (the last one, whose end is waited for otherwise).
  void send_whole(std::string_view frame);
  // The next piece of the current frame.
  void send_piece(std::int64_t now_ns);
  // What is left of the current frame will never be sent.
  void drop() { pending_.clear(); }

  // Cuts the first piece of at most about `want` bytes off `pending` where no sequence or
  // character is cut. The query that follows a piece must stand outside a synchronized-output
  // block (a terminal holds its answer until the block ends): a frame that fits goes whole
  // in its block, one that does not goes in pieces without it.
  static std::string cut_piece(std::string& pending, std::size_t want);

  TerminalLink& link() { return link_; }
  const TerminalLink& link() const { return link_; }

 private:
  OutputQueue& out_;
  TerminalLink link_;
  std::string pending_;  // the part of the current frame not sent yet
};
