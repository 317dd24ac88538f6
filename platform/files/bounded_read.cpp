// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/files/bounded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace {

// Opens the path once, then checks type and size by fstat on that descriptor, so the checks and
// the bytes read concern the same file. Refusals and errors come back through this helper with
// `bytes` empty, never a partial read.
BoundedRead failure(ReadOutcome o, int err = 0) {
  BoundedRead r;
  r.outcome = o;
  r.error = err;
  return r;
}

}  // namespace

BoundedRead read_bounded(const char* path, std::size_t limit) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer before it is refused.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return failure(errno == ENOENT ? ReadOutcome::missing : ReadOutcome::failed, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved first, since close may change errno.
    const int err = errno;
    ::close(fd);
    return failure(ReadOutcome::failed, err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return failure(ReadOutcome::not_a_file);
  }
  if (static_cast<std::uint64_t>(st.st_size) > limit) {
    ::close(fd);
    return failure(ReadOutcome::too_large);
  }
  BoundedRead r;
  // One byte past the limit tells a file that grew since the fstat.
  r.bytes.resize(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), limit) + 1);
  std::size_t got = 0;
  for (;;) {
    // A full buffer is not the end of the file; only a read of 0 is. With limit 10000 and a
    // reported size of 0, the buffer grows 1, 4096, 8192, 10001.
    if (got == r.bytes.size()) {
      if (got > limit) break;
      r.bytes.resize(std::min(limit + 1, std::max<std::size_t>(2 * got, 4096)));
    }
    const ssize_t n = ::read(fd, r.bytes.data() + got, r.bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return failure(ReadOutcome::failed, err);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // Exactly `limit` bytes still pass.
  if (got > limit) return failure(ReadOutcome::too_large);
  r.bytes.resize(got);
  r.outcome = ReadOutcome::ok;
  return r;
}
