// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// How far the terminal has read what was sent. Over ssh the backlog sits in buffers the
// program cannot see, so each frame is followed by a device-attributes query: its answer
// says the terminal has read that far. Frames wait for it, so at most one is ever on the
// way. A terminal that never answers is not waited for: after a few unanswered queries the
// link stops asking and paces by the rate the answers showed, or not at all.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

class TerminalLink {
 public:
  static constexpr std::string_view QUERY = "\x1b[c";
  static constexpr std::int64_t FIRST_ANSWER_WAIT_NS = 1'000'000'000;
  static constexpr std::int64_t MIN_WAIT_NS = 100'000'000, MAX_WAIT_NS = 3'000'000'000;
  static constexpr int UNANSWERED_BEFORE_MUTE = 3;

  // A link whose terminal is never asked (a BBS caller's, which may not answer): pacing is
  // the link's own, at about `bytes_per_second` (0: as fast as it takes the bytes).
  void never_ask(double bytes_per_second) {
    mute_ = never_ask_ = true;
    bytes_per_ns_ = bytes_per_second / 1e9;
  }

  // A frame of `bytes` went out at `now_ns`; true when QUERY should follow it.
  bool sent(std::size_t bytes, std::int64_t now_ns) {
    if (never_ask_) return false;
    if (outstanding_ > 0 && answers_ == 0 && ++unanswered_ >= UNANSWERED_BEFORE_MUTE) mute_ = true;
    if (outstanding_ == 0) {
      in_flight_ = 0;
      first_sent_ns_ = now_ns;
    }
    in_flight_ += bytes;
    sent_ns_ = now_ns;
    if (mute_) {
      outstanding_ = 0;
      return false;
    }
    ++outstanding_;
    return true;
  }

  // The terminal answered a query (late answers too: a slow link, not a mute terminal).
  void answered(std::int64_t now_ns) {
    if (never_ask_) return;
    ++answers_;
    unanswered_ = 0;
    mute_ = false;
    if (outstanding_ == 0) return;
    if (--outstanding_ == 0 && now_ns > first_sent_ns_) {
      const double rate = static_cast<double>(in_flight_) / static_cast<double>(now_ns - first_sent_ns_);
      bytes_per_ns_ = bytes_per_ns_ > 0 ? (bytes_per_ns_ + rate) / 2 : rate;
    }
  }

  // Whether a new frame may go out at `now_ns`.
  bool ready(std::int64_t now_ns) const { return now_ns >= ready_at(); }
  // When it may, at the latest (the wait for an answer runs out).
  std::int64_t ready_at() const {
    if (outstanding_ == 0) return 0;
    if (answers_ == 0) return sent_ns_ + FIRST_ANSWER_WAIT_NS;
    // Four times what the bytes on the way take at the rate seen so far.
    const double expected = bytes_per_ns_ > 0 ? static_cast<double>(in_flight_) / bytes_per_ns_ : 0;
    const auto wait = static_cast<std::int64_t>(std::min(4 * expected, static_cast<double>(MAX_WAIT_NS)));
    return sent_ns_ + std::clamp<std::int64_t>(wait, MIN_WAIT_NS, MAX_WAIT_NS);
  }

  // Queries that were never sent after all.
  void forget(int queries) { outstanding_ = std::max(0, outstanding_ - queries); }
  // The rate the answers showed, 0 before the first.
  double bytes_per_second() const { return bytes_per_ns_ * 1e9; }

  bool awaiting() const { return outstanding_ > 0; }
  bool never_asks() const { return never_ask_; }
  bool answers() const { return answers_ > 0 && !mute_; }
  bool mute() const { return mute_; }

 private:
  int outstanding_ = 0, answers_ = 0, unanswered_ = 0;
  bool mute_ = false, never_ask_ = false;
  std::size_t in_flight_ = 0;
  std::int64_t sent_ns_ = 0, first_sent_ns_ = 0;
  double bytes_per_ns_ = 0;
};
