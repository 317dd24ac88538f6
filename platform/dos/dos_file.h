// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// DOS text files on a POSIX host: a 128-byte buffer passed to the file each time it fills and
// at the close. The file is replaced whole (platform/files/replace_file.h): a run that stops
// before the close leaves an earlier file untouched. Permission bits that grant no write make
// a file or folder read-only, as the DOS attribute does, even for root.
#include <array>
#include <cstdint>
#include <string_view>

#include "platform/dos/dos_error.h"
#include "platform/dos/text_file.h"
#include "platform/files/replace_file.h"

struct DosFile {
  static constexpr std::size_t BUFFER_BYTES = 128;

  FileReplacement out;
  std::uint8_t used = 0;
  std::array<char, BUFFER_BYTES> buffer{};
  const TextFile* owner = nullptr;  // the program's handle on it

  bool open() const { return out.open; }
  const char* target() const { return out.target.data(); }
};

// Each returns a DOS error code, 0 on success.
int dos_file_create(DosFile& file, std::string_view name);
int dos_file_write(DosFile& file, std::string_view bytes);
int dos_file_close(DosFile& file);
// Drops an unfinished file: closes it and removes its temporary. Async-signal-safe.
void dos_file_abandon(DosFile& file);

// The text files a run has open, behind the programs' handles, dropped when it stops before
// their close.
class OpenFiles {
 public:
  static constexpr std::size_t MAX = 8;

  // A new file for `handle` (which must not have one open): TOO_MANY_FILES past MAX.
  int create(const TextFile& handle, std::string_view name);
  // The open file behind `handle`, or none.
  DosFile* find(const TextFile& handle);
  // Lets go of `handle`'s file (closed or failed).
  void release(const TextFile& handle);
  void abandon_all();  // async-signal-safe

 private:
  std::array<DosFile, MAX> files_{};
};
