// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A file replaced whole, the one way every tool here writes a file: the bytes go to a new
// temporary in the target's folder, made with O_EXCL|O_NOFOLLOW under a random name
// ".<name>.<16 hex digits>.tmp", and are fsynced and renamed over the target (and the folder
// fsynced) at the commit, so a reader never sees half a file and a run that stops early leaves
// the earlier file as it was. Nothing already there is ever opened for writing.
//
// What the new file gets:
// - over a regular file of the runner's own: its permission bits and group (where allowed);
// - over a file of another user: the runner's own new file, with no more of the old bits than
//   read and write for its owner and read for the others, less the umask; in a sticky folder
//   that the runner may not replace it in, the begin is refused (EACCES);
// - otherwise (no file, a link, a device): 0666 less the umask. A link is replaced, not followed.
// Other hard links of a replaced file keep the earlier contents.
//
// A run holds an exclusive flock on its temporary from creation to rename. The begin first
// removes the temporaries of the same name that are stale: the runner's own, a regular file of
// one link, that no run holds. Nothing else is touched, so the runner's stale temporaries never
// pile up, and another user's files are left alone.
//
// Results are errno values, 0 on success. Fixed buffers and no allocation, so a signal handler
// may abandon a file midway.
#include <array>
#include <cstddef>
#include <string_view>

struct FileReplacement {
  static constexpr std::size_t PATH_BYTES = 512;

  int fd = -1;       // the temporary, for writing
  int lock_fd = -1;  // its lock, held to the rename
  int dir_fd = -1;   // the target's folder, held so the rename lands where the begin looked
  bool open = false;
  std::array<char, PATH_BYTES> target{};  // as given, NUL-terminated
  std::array<char, PATH_BYTES> temp{};    // the temporary's name in dir_fd
  std::size_t base_at = 0;                // where the target's own name starts in `target`
};

struct ReplaceRules {
  // Permission bits that grant no write refuse the replace (EACCES), even for root, as the DOS
  // read-only attribute does: on the folder and on the file.
  bool permission_bits_rule = false;
};

int replace_begin(FileReplacement& f, std::string_view path, ReplaceRules rules = {});
int replace_write(FileReplacement& f, const char* bytes, std::size_t n);
// Makes the bytes durable and the file the target's; on failure the target is as it was.
int replace_commit(FileReplacement& f);
// Drops an unfinished file and its temporary. Async-signal-safe.
void replace_abandon(FileReplacement& f);

// The whole of `bytes` as the file at `path`: begin, write, commit.
int replace_file(std::string_view path, std::string_view bytes, ReplaceRules rules = {});

// The temporary's file name for `base` (for tests and the clean-up): ".<base>.<digits>.tmp".
inline constexpr std::string_view TEMPORARY_SUFFIX = ".tmp";
inline constexpr std::size_t TEMPORARY_DIGITS = 16;
