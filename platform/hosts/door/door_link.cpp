// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/door/door_link.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/hosts/common/realtime_pacer.h"

namespace {

// Carries bytes over inherited descriptors without blocking, no faster than the stated baud rate.
// Sockets are used with per-call flags, while other descriptors are switched to non-blocking by
// the constructor and put back by the destructor. The pacer holds a credit of bytes that grows
// with the clock: write_some() asks it for an allowance and then spends what the kernel took, and
// wait() asks it whether polling for room makes sense yet.
bool is_socket(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// Non-blocking for as long as the door runs; the flags as they were after.
int make_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  // -1 also stands for a flag that was already set, so the destructor leaves that descriptor
  // alone.
  if (flags < 0 || (flags & O_NONBLOCK)) return -1;
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  return flags;
}

}  // namespace

BaudPacer::BaudPacer(long baud, std::int64_t now_ns) : last_ns_(now_ns) {
  if (baud <= 0) return;
  bytes_per_s_ = static_cast<double>(baud) / 10;
  // At 9600 baud this is 96 bytes of the 960 a second. At 50 baud a tenth would be half a byte,
  // and credit capped there would never let a byte go, hence the minimum of 1.
  burst_ = std::max(1.0, bytes_per_s_ / 10);
  credit_ = burst_;
}

std::size_t BaudPacer::allowance(std::int64_t now_ns) {
  if (!limited()) return SIZE_MAX;
  // The cap keeps a quiet spell from saving up a flood. At 9600 baud, 50 ms adds 48 bytes.
  credit_ = std::min(burst_, credit_ + static_cast<double>(now_ns - last_ns_) * bytes_per_s_ / 1e9);
  last_ns_ = now_ns;
  return credit_ >= 1 ? static_cast<std::size_t>(credit_) : 0;
}

std::int64_t BaudPacer::wait_ns(std::int64_t now_ns) const {
  if (!limited()) return 0;
  const double have = std::min(burst_, credit_ + static_cast<double>(now_ns - last_ns_) * bytes_per_s_ / 1e9);
  if (have >= burst_) return 0;
  // With 48 of 96 bytes in hand at 960 a second this gives 50 ms; the extra nanosecond makes up
  // for the fraction the cast drops.
  return static_cast<std::int64_t>((burst_ - have) / bytes_per_s_ * 1e9) + 1;
}

DoorLink::DoorLink(int in, int out, long baud)
    : in_(in), out_(out), in_socket_(is_socket(in)), out_socket_(is_socket(out)), pacer_(baud, monotonic_ns()) {
  // A socket is used with per-call flags; anything else is the board's to share, so its
  // non-blocking flag is set for the run only.
  if (!in_socket_) in_flags_ = make_nonblocking(in_);
  if (!out_socket_ && out_ != in_) out_flags_ = make_nonblocking(out_);
}

DoorLink::~DoorLink() {
  if (in_flags_ >= 0) ::fcntl(in_, F_SETFL, in_flags_);
  if (out_flags_ >= 0) ::fcntl(out_, F_SETFL, out_flags_);
}

bool DoorLink::read_available(std::string& into, std::size_t max) {
  char buf[4096];
  while (max > 0) {
    const std::size_t want = std::min(max, sizeof buf);
    const ssize_t n = in_socket_ ? ::recv(in_, buf, want, MSG_DONTWAIT) : ::read(in_, buf, want);
    if (n > 0) {
      into.append(buf, static_cast<std::size_t>(n));
      max -= static_cast<std::size_t>(n);
      // A short read means nothing more is waiting for now, which saves a call that would find
      // nothing.
      if (static_cast<std::size_t>(n) < want) return true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Zero is end of file and counts as gone; "would block" means the link is up but quiet. Bytes
    // appended by earlier rounds stay in `into`.
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  return true;
}

long DoorLink::write_some(std::string_view bytes) {
  const std::size_t allowed = std::min(bytes.size(), pacer_.allowance(monotonic_ns()));
  if (allowed == 0) {
    // A spent allowance looks to the caller just like a full link: try again later.
    errno = EAGAIN;
    return -1;
  }
  const ssize_t n = out_socket_ ? ::send(out_, bytes.data(), allowed, MSG_DONTWAIT | MSG_NOSIGNAL)
                                : ::write(out_, bytes.data(), allowed);
  if (n > 0) pacer_.spend(static_cast<std::size_t>(n));
  return n;
}

std::int64_t DoorLink::wait_ns() const { return pacer_.wait_ns(monotonic_ns()); }

short DoorLink::wait(bool want_output, int timeout_ms) {
  // Room on the link is no use while the pace holds the bytes back: that wait is a timeout.
  const bool room = want_output && pacer_.wait_ns(monotonic_ns()) == 0;
  pollfd p[2] = {{in_, POLLIN, 0}, {out_, POLLOUT, 0}};
  const nfds_t n = !room ? 1 : in_ == out_ ? 1 : 2;
  if (room && in_ == out_) p[0].events |= POLLOUT;
  // A timeout and a failed poll, an interrupted one included, both come back as no events.
  if (::poll(p, n, timeout_ms) <= 0) return 0;
  return static_cast<short>(p[0].revents | (n == 2 ? (p[1].revents & (POLLOUT | POLLERR)) : 0));
}
