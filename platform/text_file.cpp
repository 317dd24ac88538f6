/*
 * Writes a text file so that its target name changes only when the file is complete. Creation
 * opens a temporary beside the target, writes collect in the struct's buffer and are flushed when
 * it fills, and the close syncs the temporary and renames it over the target. Abandoning removes
 * the temporary instead and leaves the target alone. System errors come back as DOS codes, with 0
 * for success.
 */
#include "text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

int dos_error_from_errno(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
      return dos_error::PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
      return dos_error::TOO_MANY_FILES;
    case EROFS:
      return dos_error::WRITE_PROTECTED;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return dos_error::DISK_FULL;
    case EIO:
    case ENXIO:
    case ENODEV:
      return dos_error::DRIVE_NOT_READY;
    default:  // EACCES, EPERM, EISDIR, ...
      return dos_error::ACCESS_DENIED;
  }
}

namespace {

// Joins two parts and a terminator. A result that does not fit returns false with `out` untouched,
// so a path is never cut short.
bool copy_path(std::array<char, TextFile::PATH_BYTES>& out, std::string_view a, std::string_view b = {}) {
  if (a.size() + b.size() + 1 > out.size()) return false;
  if (!a.empty()) std::memcpy(out.data(), a.data(), a.size());
  if (!b.empty()) std::memcpy(out.data() + a.size(), b.data(), b.size());
  out[a.size() + b.size()] = '\0';
  return true;
}

// Writes all of `n` bytes; a DOS code on failure.
int write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return dos_error_from_errno(errno);
    }
    // A write that takes nothing counts as a full disk, as retrying it could loop forever.
    if (w == 0) return dos_error::DISK_FULL;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return 0;
}

int flush(TextFile& f) {
  const int rc = write_all(f.fd, f.buffer.data(), f.used);
  // Emptied even after a failure, because text_file_write stores its next byte at `used` and would
  // otherwise run past the buffer.
  f.used = 0;
  return rc;
}

// True only when owner, group and others all lack the write bit: 0444 counts, 0644 does not.
bool grants_no_write(const struct stat& st) { return (st.st_mode & 0222) == 0; }

}  // namespace

int text_file_create(TextFile& f, std::string_view name) {
  // A file-size limit must show as a full disk, not kill the process. A handler already in
  // place (a host's exit paths) keeps such a write a failed one itself.
  struct sigaction xfsz {};
  if (::sigaction(SIGXFSZ, nullptr, &xfsz) == 0 && xfsz.sa_handler == SIG_DFL) std::signal(SIGXFSZ, SIG_IGN);
  // Any descriptor held in `f` is forgotten here, so an open file must be closed or abandoned
  // before this call.
  f = TextFile{};
  if (name.empty() || name.find('\0') != std::string_view::npos) return dos_error::PATH_NOT_FOUND;
  if (!copy_path(f.target, name)) return dos_error::PATH_NOT_FOUND;

  // "out/list.txt" splits into "out/" and "list.txt"; a bare "list.txt" uses "."; a name ending in
  // a slash has no base and is refused below.
  const std::size_t slash = name.rfind('/');
  const std::string_view dir = slash == std::string_view::npos ? std::string_view(".") : name.substr(0, slash + 1);
  const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  if (base.empty()) return dos_error::PATH_NOT_FOUND;

  std::array<char, TextFile::PATH_BYTES> dir_path{};
  if (!copy_path(dir_path, dir)) return dos_error::PATH_NOT_FOUND;
  struct stat st {};
  if (::stat(dir_path.data(), &st) != 0) return dos_error_from_errno(errno);
  if (!S_ISDIR(st.st_mode)) return dos_error::PATH_NOT_FOUND;
  // Permission bits rule, as the DOS read-only attribute does, even for root.
  if (grants_no_write(st)) return dos_error::ACCESS_DENIED;
  // lstat looks at a symbolic link itself, so a link passes these checks and the rename at the
  // close replaces the link, not the file it points to.
  if (::lstat(f.target.data(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return dos_error::ACCESS_DENIED;
    if (S_ISREG(st.st_mode) && grants_no_write(st)) return dos_error::ACCESS_DENIED;
  } else if (errno != ENOENT) {
    return dos_error_from_errno(errno);
  }

  // A new temporary beside the target, renamed over it at the close.
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    char suffix[48];
    // For "out/list.txt", process 412 and attempt 0 the temporary is "out/.list.txt.412.0.tmp".
    // Sharing the target's directory lets a plain rename put it in place.
    std::snprintf(suffix, sizeof suffix, ".%ld.%u.tmp", static_cast<long>(::getpid()), attempt);
    const std::string_view prefix = slash == std::string_view::npos ? std::string_view() : name.substr(0, slash + 1);
    std::array<char, TextFile::PATH_BYTES> tmp_name{};
    if (!copy_path(tmp_name, ".", base)) return dos_error::PATH_NOT_FOUND;
    std::array<char, TextFile::PATH_BYTES> both{};
    if (!copy_path(both, prefix, tmp_name.data())) return dos_error::PATH_NOT_FOUND;
    if (!copy_path(f.temp, both.data(), suffix)) return dos_error::PATH_NOT_FOUND;
    // O_EXCL refuses a name that already exists, so no other file is overwritten; that case alone
    // moves on to the next attempt.
    const int fd = ::open(f.temp.data(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      f.fd = fd;
      f.open = true;
      return 0;
    }
    if (errno != EEXIST) return dos_error_from_errno(errno);
  }
  return dos_error::ACCESS_DENIED;
}

// Success may only mean that the bytes were buffered; a full disk can first show at a later write
// or at the close.
int text_file_write(TextFile& f, std::string_view bytes) {
  if (!f.open) return dos_error::FILE_NOT_OPEN;
  for (char c : bytes) {
    f.buffer[f.used++] = c;
    if (f.used == TextFile::BUFFER_BYTES) {
      const int rc = flush(f);
      if (rc != 0) return rc;
    }
  }
  return 0;
}

int text_file_close(TextFile& f) {
  if (!f.open) return dos_error::FILE_NOT_OPEN;
  // The order matters: the contents are flushed and synced before the rename, so the target name
  // never points to unsynced data. The first error is kept and prevents the rename, and the
  // temporary is then removed. EINVAL from fsync means that the file cannot be synced, which is
  // let pass.
  int rc = flush(f);
  if (rc == 0 && ::fsync(f.fd) != 0 && errno != EINVAL) rc = dos_error_from_errno(errno);
  if (::close(f.fd) != 0 && rc == 0 && errno != EINTR) rc = dos_error_from_errno(errno);
  f.fd = -1;
  if (rc == 0 && ::rename(f.temp.data(), f.target.data()) != 0) rc = dos_error_from_errno(errno);
  if (rc != 0) {
    ::unlink(f.temp.data());
  } else {
    // Make the rename itself durable.
    const char* slash = std::strrchr(f.target.data(), '/');
    std::array<char, TextFile::PATH_BYTES> dir{};
    if (slash == nullptr)
      copy_path(dir, ".");
    else
      copy_path(dir, std::string_view(f.target.data(), static_cast<std::size_t>(slash - f.target.data() + 1)));
    // Failures here are ignored, since the rename has already taken effect.
    const int dfd = ::open(dir.data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
  }
  f.open = false;
  f.used = 0;
  return rc;
}

// Buffered bytes are dropped without a flush, and a file that is not open is left alone.
void text_file_abandon(TextFile& f) {
  if (!f.open) return;
  f.open = false;
  if (f.fd >= 0) ::close(f.fd);
  f.fd = -1;
  ::unlink(f.temp.data());
}
