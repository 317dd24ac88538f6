// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/terminal/frame_sender.h"

#include <algorithm>
#include <utility>

std::string FrameSender::cut_piece(std::string& pending, std::size_t want) {
  // A frame that goes in pieces is not held back as a whole: its pieces come apart anyway,
  // and a terminal holds the answer to the query after a piece until the block ends.
  if (pending.starts_with(SYNC_BEGIN) && pending.ends_with(SYNC_END)) {
    if (pending.size() - SYNC_BEGIN.size() - SYNC_END.size() <= want) return std::exchange(pending, {});
    pending.erase(pending.size() - SYNC_END.size());
    pending.erase(0, SYNC_BEGIN.size());
  }
  std::size_t cut = pending.size();
  if (cut > want) {
    cut = pending.rfind('\x1b', want);
    if (cut == std::string::npos || cut == 0) {
      cut = want;
      while (cut > 0 && (static_cast<unsigned char>(pending[cut]) & 0xC0) == 0x80) --cut;
      if (cut == 0) cut = pending.size();
    }
  }
  std::string piece = pending.substr(0, cut);
  pending.erase(0, cut);
  return piece;
}

void FrameSender::send(std::string& frame, std::int64_t now_ns) {
  pending_.swap(frame);
  frame.clear();
  send_piece(now_ns);
}

void FrameSender::send_whole(std::string_view frame) {
  pending_.clear();
  out_.push(frame);
  out_.flush_some();
}

// As much as the link takes in about a quarter of a second, so a key never waits behind
// more than that.
void FrameSender::send_piece(std::int64_t now_ns) {
  if (pending_.empty()) return;
  const double rate = link_.bytes_per_second();
  const std::size_t want =
      rate > 0 ? std::clamp<std::size_t>(static_cast<std::size_t>(rate / 4), 256, 1 << 16) : FIRST_PIECE;
  const std::string piece = cut_piece(pending_, want);
  out_.push(piece);
  if (link_.sent(piece.size(), now_ns)) out_.push(TerminalLink::QUERY);
  out_.flush_some();
}
