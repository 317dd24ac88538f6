// SPDX-License-Identifier: GPL-2.0-or-later
// Frames through the sender over a pipe, with the pacing queries answered as a link of a given
// speed would: what the terminal receives.
#include "platform/hosts/terminal/frame_sender.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/pc/vga.h"
#include "platform/hosts/terminal/screen_writer.h"

namespace {

constexpr std::int64_t MS = 1'000'000;
const std::string QUERY(TerminalLink::QUERY), BEGIN(FrameSender::SYNC_BEGIN), END(FrameSender::SYNC_END);

// The start-up frame of a screen full of coloured text: a few kilobytes.
std::string start_up_frame() {
  VgaAdapter vga;
  vga.set_mode3();
  for (int i = 0; i < 80 * 25; ++i) {
    vga.memory()[2 * i] = static_cast<std::uint8_t>('A' + i % 26);
    vga.memory()[2 * i + 1] = static_cast<std::uint8_t>(0x10 + i % 7);
  }
  ScreenWriter writer;
  std::string out;
  writer.compose(vga.snapshot_frame(), out);
  return out;
}

struct Received {
  std::string bytes;
  std::vector<std::size_t> pieces;  // the size of each piece, its query not counted
};

// Sends `frame` and answers each query once a link of `bytes_per_second` has carried what
// went before it.
Received send_over(const std::string& frame, double bytes_per_second) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  Received got;
  {
    OutputQueue out(fds[1]);
    FrameSender sender(out);
    std::string f = frame;
    std::int64_t now = 0;
    sender.send(f, now);
    while (true) {
      char buf[1 << 16];
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      const std::string chunk(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
      got.bytes += chunk;
      const bool asked = chunk.ends_with(QUERY);
      got.pieces.push_back(chunk.size() - (asked ? QUERY.size() : 0));
      if (!sender.busy()) break;
      now += static_cast<std::int64_t>(1e9 * static_cast<double>(chunk.size()) / bytes_per_second) + 1;
      if (asked) sender.link().answered(now);
      now = std::max(now, sender.link().ready_at());
      EXPECT_TRUE(sender.ready(now));
      sender.send_piece(now);
    }
  }
  ::close(fds[0]);
  ::close(fds[1]);
  return got;
}

// Every pacing query stands outside a synchronized-output block, and every block ends.
void expect_queries_outside_blocks(const std::string& bytes) {
  bool open = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes.compare(i, BEGIN.size(), BEGIN) == 0) {
      EXPECT_FALSE(open) << "a block opened inside a block at " << i;
      open = true;
    } else if (bytes.compare(i, END.size(), END) == 0) {
      open = false;
    } else if (bytes.compare(i, QUERY.size(), QUERY) == 0) {
      EXPECT_FALSE(open) << "a query inside a synchronized block at byte " << i;
    }
  }
  EXPECT_FALSE(open) << "the last block never ends";
}

// The bytes of the frame the terminal received, the queries taken out.
std::string without_queries(std::string bytes) {
  for (std::size_t at = bytes.find(QUERY); at != std::string::npos; at = bytes.find(QUERY, at))
    bytes.erase(at, QUERY.size());
  return bytes;
}

TEST(FrameSender, PiecesOfAFrameKeepTheQueryOutsideTheSynchronizedBlock) {
  const std::string frame = start_up_frame();
  ASSERT_GT(frame.size(), 4000u);
  struct Case {
    const char* link;
    double bytes_per_second;
    std::size_t most_pieces;  // 0: no bound
    std::size_t largest_piece;
  };
  const Case cases[] = {
      {.link = "a local terminal", .bytes_per_second = 2e6, .most_pieces = 2, .largest_piece = 1 << 16},
      {.link = "ssh at 960 B/s", .bytes_per_second = 960, .most_pieces = 0, .largest_piece = 256 + 2 * BEGIN.size()},
      {.link = "a link of 20 kB/s",
       .bytes_per_second = 20e3,
       .most_pieces = 0,
       .largest_piece = 5000 + 2 * BEGIN.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    const Received got = send_over(frame, c.bytes_per_second);
    expect_queries_outside_blocks(got.bytes);
    ASSERT_GT(got.pieces.size(), 1u);
    // In pieces, the frame is not held back as a whole.
    EXPECT_EQ(without_queries(got.bytes), frame.substr(BEGIN.size(), frame.size() - BEGIN.size() - END.size()))
        << "no byte of the frame lost, none added";
    if (c.most_pieces) {
      EXPECT_LE(got.pieces.size(), c.most_pieces) << "the start-up goes in pieces no smaller than need be";
    }
    for (std::size_t i = 1; i < got.pieces.size(); ++i) EXPECT_LE(got.pieces[i], c.largest_piece) << i;
  }
  // A frame that fits in one piece keeps its block, with the query after it.
  const std::string small = BEGIN + "\x1b[?25l\x1b[5;7Hab\x1b[?25h" + END;
  EXPECT_EQ(send_over(small, 960).bytes, small + QUERY);
}

TEST(FrameSender, ACutNeverSplitsASequenceOrACharacter) {
  struct Case {
    const char* what;
    std::string pending;
    std::size_t want;
    std::string piece, rest;
  };
  const std::string box = "\xe2\x95\x94";  // a three-byte character
  for (const Case& c : std::vector<Case>{
           {"a frame that fits goes whole, in its block", BEGIN + "abc" + END, 3, BEGIN + "abc" + END, ""},
           {"a frame in pieces goes without its block", BEGIN + "ab\x1b[2Hcd" + END, 5, "ab", "\x1b[2Hcd"},
           {"at the last sequence that fits", "ab\x1b[2Hcd\x1b[3Hef", 10, "ab\x1b[2Hcd", "\x1b[3Hef"},
           {"text without sequences, before a character", "ab" + box + box, 4, "ab", box + box},
           {"all of it when it fits", "ab\x1b[Hcd", 64, "ab\x1b[Hcd", ""},
       }) {
    SCOPED_TRACE(c.what);
    std::string pending = c.pending;
    EXPECT_EQ(FrameSender::cut_piece(pending, c.want), c.piece);
    EXPECT_EQ(pending, c.rest);
  }
}

}  // namespace
