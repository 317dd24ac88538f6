// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/dos/dos_file.h"

#include <cerrno>
#include <csignal>

// Gathers a program's output in a small buffer, passes it on to a file replacement, and turns each
// errno on the way into a DOS code. A create begins the replacement, writes fill the buffer, and
// the close flushes it and commits, or abandons the replacement if that flush fails. OpenFiles
// ties each file to the program's handle by its owner pointer.
int dos_error_from_errno(int err) {
  switch (err) {
    // Success must map to 0 here, since callers pass results through unchecked and the default
    // would report ACCESS_DENIED.
    case 0: return 0;
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG: return dos_error::PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return dos_error::TOO_MANY_FILES;
    case EROFS: return dos_error::WRITE_PROTECTED;
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return dos_error::DISK_FULL;
    case EIO:
    case ENXIO:
    case ENODEV: return dos_error::DRIVE_NOT_READY;
    default:  // EACCES, EPERM, EISDIR, ...
      return dos_error::ACCESS_DENIED;
  }
}

namespace {

// A file-size limit must show as a full disk, not kill the process. A handler already in place
// (a host's exit paths) keeps such a write a failed one itself.
void file_size_limit_fails_the_write() {
  struct sigaction xfsz {};
  // With the signal ignored, an oversized write fails with EFBIG, which becomes DISK_FULL.
  if (::sigaction(SIGXFSZ, nullptr, &xfsz) == 0 && xfsz.sa_handler == SIG_DFL) std::signal(SIGXFSZ, SIG_IGN);
}

int flush(DosFile& f) {
  const int rc = replace_write(f.out, f.buffer.data(), f.used);
  // Reset even after a failure, so the next byte stored stays inside the buffer.
  f.used = 0;
  return dos_error_from_errno(rc);
}

}  // namespace

int dos_file_create(DosFile& f, std::string_view name) {
  file_size_limit_fails_the_write();
  f.used = 0;
  return dos_error_from_errno(replace_begin(f.out, name, {.permission_bits_rule = true}));
}

int dos_file_write(DosFile& f, std::string_view bytes) {
  if (!f.open()) return dos_error::FILE_NOT_OPEN;
  for (char c : bytes) {
    f.buffer[f.used++] = c;
    // Writing 300 bytes to an empty buffer flushes at 128 and 256 and leaves 44 for later.
    if (f.used == DosFile::BUFFER_BYTES) {
      if (const int rc = flush(f); rc != 0) return rc;
    }
  }
  return 0;
}

int dos_file_close(DosFile& f) {
  if (!f.open()) return dos_error::FILE_NOT_OPEN;
  const int rc = flush(f);
  if (rc != 0) {
    replace_abandon(f.out);
    return rc;
  }
  return dos_error_from_errno(replace_commit(f.out));
}

void dos_file_abandon(DosFile& f) {
  replace_abandon(f.out);
  f.used = 0;
}

int OpenFiles::create(const TextFile& handle, std::string_view name) {
  for (DosFile& f : files_) {
    // A file closed but not yet released keeps its owner, so its slot still counts towards MAX.
    if (f.owner != nullptr || f.open()) continue;
    const int rc = dos_file_create(f, name);
    if (rc == 0) f.owner = &handle;
    return rc;
  }
  return dos_error::TOO_MANY_FILES;
}

DosFile* OpenFiles::find(const TextFile& handle) {
  for (DosFile& f : files_)
    if (f.owner == &handle && f.open()) return &f;
  return nullptr;
}

void OpenFiles::release(const TextFile& handle) {
  for (DosFile& f : files_)
    if (f.owner == &handle) {
      dos_file_abandon(f);  // nothing when it was closed
      f.owner = nullptr;
    }
}

void OpenFiles::abandon_all() {
  for (DosFile& f : files_) {
    dos_file_abandon(f);
    f.owner = nullptr;
  }
}
