// SPDX-License-Identifier: GPL-2.0-or-later
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

#include <gtest/gtest.h>

#include "platform/hosts/terminal/tty.h"

namespace {

struct PtyPair {
  int master = -1, slave = -1;
  int pipe[2] = {-1, -1};
  PtyPair() {
    EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(::pipe2(pipe, O_NONBLOCK | O_CLOEXEC), 0);
    ::fcntl(slave, F_SETFL, O_NONBLOCK);
    termios t{};
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);  // each byte readable as it comes, as the host sets its terminal
    ::tcsetattr(slave, TCSANOW, &t);
  }
  ~PtyPair() {
    for (int fd : {master, slave, pipe[0], pipe[1]})
      if (fd >= 0) ::close(fd);
  }
};

double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

TEST(TtyWaiter, ReportsInputOutputRoomWakeUpsAndTheHangUp) {
  PtyPair p;
  TtyWaiter waiter(p.slave, p.pipe[0]);

  // Nothing to read and output not asked for: the time runs out.
  auto t = std::chrono::steady_clock::now();
  EXPECT_EQ(waiter.wait(false, 30), 0);
  EXPECT_GE(ms_since(t), 25.0);

  // Room for output only while it is asked for.
  EXPECT_EQ(waiter.wait(true, 0) & POLLOUT, POLLOUT);
  EXPECT_EQ(waiter.wait(false, 0) & POLLOUT, 0);

  // Input stays reported until it is read (a wait does not consume it).
  ASSERT_EQ(::write(p.master, "k", 1), 1);
  t = std::chrono::steady_clock::now();
  EXPECT_EQ(waiter.wait(false, 2000) & POLLIN, POLLIN);
  EXPECT_LT(ms_since(t), 1000.0);
  EXPECT_EQ(waiter.wait(false, 0) & POLLIN, POLLIN);
  char c = 0;
  ASSERT_EQ(::read(p.slave, &c, 1), 1);
  EXPECT_EQ(waiter.wait(false, 0), 0);

  // The wake-up descriptor ends a wait early, with nothing from the terminal.
  ASSERT_EQ(::write(p.pipe[1], "x", 1), 1);
  t = std::chrono::steady_clock::now();
  EXPECT_EQ(waiter.wait(false, 2000), 0);
  EXPECT_LT(ms_since(t), 1000.0);

  // The other end going away is a hang-up, reported without being asked for.
  ::close(p.master);
  p.master = -1;
  t = std::chrono::steady_clock::now();
  EXPECT_NE(waiter.wait(false, 2000) & (POLLHUP | POLLERR | POLLIN), 0);
  EXPECT_LT(ms_since(t), 1000.0);
}

}  // namespace
