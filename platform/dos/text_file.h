// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// DOS text files on a POSIX host: a 128-byte buffer passed to the file each time it fills and
// at the close. The file is written under a temporary name beside the target and renamed over
// it at the close, so a run that stops before the close leaves an earlier file untouched.
// A replaced file keeps its permission bits and, where the process may set them, its owner and
// group. A temporary is named ".<name>.<16 random hex digits>.appform-tmp" and locked (flock)
// by its run until it is renamed or removed; the next create of that name in its directory
// removes the ones it can lock (their runs were killed), and nothing else.
#include <array>
#include <cstdint>
#include <string_view>

#include "platform/dos/dos_error.h"

struct TextFile {
  static constexpr std::size_t BUFFER_BYTES = 128;
  static constexpr std::size_t PATH_BYTES = 512;

  int fd = -1;
  int lock_fd = -1;  // the temporary's lock, held to the rename
  bool open = false;
  std::uint8_t used = 0;
  std::array<char, BUFFER_BYTES> buffer{};
  std::array<char, PATH_BYTES> target{};  // NUL-terminated
  std::array<char, PATH_BYTES> temp{};
};

// Each returns a DOS error code, 0 on success.
int text_file_create(TextFile& file, std::string_view name);
int text_file_write(TextFile& file, std::string_view bytes);
int text_file_close(TextFile& file);
// Drops an unfinished file: closes it and removes its temporary. Async-signal-safe.
void text_file_abandon(TextFile& file);

// The text files a run has open, dropped when it stops before their close.
class OpenFiles {
 public:
  static constexpr std::size_t MAX = 8;

  void track(TextFile& f);
  void untrack(TextFile& f);
  void abandon_all();  // async-signal-safe

 private:
  std::array<TextFile*, MAX> files_{};
};
