// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A file a user gave, read whole but never past a limit: a device or FIFO is refused before a
// byte is read, and a file is refused as soon as it is seen to be larger than the limit (by its
// size, or while it is read, should it grow), so memory stays near the limit whatever it is.
#include <cstddef>
#include <string>

enum class ReadOutcome {
  ok,
  missing,     // no such file
  not_a_file,  // a device, FIFO, socket or folder
  too_large,   // more than the limit
  failed,      // could not be opened or read: `error` says why
};

struct BoundedRead {
  ReadOutcome outcome = ReadOutcome::failed;
  int error = 0;  // errno, for `failed`
  std::string bytes;
};

BoundedRead read_bounded(const char* path, std::size_t limit);
