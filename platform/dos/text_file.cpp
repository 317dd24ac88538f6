// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/dos/text_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>

int dos_error_from_errno(int err) {
  switch (err) {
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

bool copy_path(std::array<char, TextFile::PATH_BYTES>& out, std::string_view a, std::string_view b = {}) {
  if (a.size() + b.size() + 1 > out.size()) return false;
  if (!a.empty()) std::memcpy(out.data(), a.data(), a.size());
  if (!b.empty()) std::memcpy(out.data() + a.size(), b.data(), b.size());
  out[a.size() + b.size()] = '\0';
  return true;
}

bool join_path(std::array<char, TextFile::PATH_BYTES>& out, std::initializer_list<std::string_view> parts) {
  std::size_t at = 0;
  for (std::string_view p : parts) {
    if (at + p.size() + 1 > out.size()) return false;
    if (!p.empty()) std::memcpy(out.data() + at, p.data(), p.size());
    at += p.size();
  }
  out[at] = '\0';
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
    if (w == 0) return dos_error::DISK_FULL;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return 0;
}

int flush(TextFile& f) {
  const int rc = write_all(f.fd, f.buffer.data(), f.used);
  f.used = 0;
  return rc;
}

bool grants_no_write(const struct stat& st) { return (st.st_mode & 0222) == 0; }

// A temporary is ".<name>.<16 lower-case hex digits>.appform-tmp" beside the file it becomes.
constexpr std::string_view TEMPORARY_MARK = ".appform-tmp";
constexpr std::size_t RANDOM_DIGITS = 16;

bool is_temporary_of(const char* entry, std::string_view base) {
  const std::string_view n(entry);
  if (n.size() != 1 + base.size() + 1 + RANDOM_DIGITS + TEMPORARY_MARK.size()) return false;
  if (n[0] != '.' || n.substr(1, base.size()) != base || n[1 + base.size()] != '.') return false;
  if (!n.ends_with(TEMPORARY_MARK)) return false;
  for (char c : n.substr(2 + base.size(), RANDOM_DIGITS))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

void random_digits(char (&out)[RANDOM_DIGITS + 1]) {
  std::uint64_t v = 0;
  if (::getentropy(&v, sizeof v) != 0) {
    // No entropy source: unique enough, since the create is exclusive and retried.
    static std::uint64_t counter = 0;
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    v = (static_cast<std::uint64_t>(ts.tv_sec) << 30) ^ static_cast<std::uint64_t>(ts.tv_nsec) ^
        (static_cast<std::uint64_t>(::getpid()) << 40) ^ (++counter * 0x9e3779b97f4a7c15ULL);
  }
  static constexpr char HEX[] = "0123456789abcdef";
  for (std::size_t i = 0; i < RANDOM_DIGITS; ++i) out[i] = HEX[(v >> (4 * i)) & 15];
  out[RANDOM_DIGITS] = '\0';
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes temporaries of `base` in the directory `dfd` that no run holds any more: a run
// keeps an exclusive lock on its temporary from its creation to its rename (or removal), so
// one whose lock can be taken belongs to a run that was killed. Nothing else is touched:
// not another file's temporary, nor anything that is not a plain file of one link. The
// directory's exclusive lock keeps out runs that have created a temporary but not locked it
// yet; when another run holds the directory, the clean-up waits for a later run.
void remove_stale_temporaries(int dfd, std::string_view base) {
  if (::flock(dfd, LOCK_EX | LOCK_NB) != 0) return;
  const int scan = ::dup(dfd);  // closedir closes what it is given
  DIR* d = scan >= 0 ? ::fdopendir(scan) : nullptr;
  if (d == nullptr) {
    if (scan >= 0) ::close(scan);
    ::flock(dfd, LOCK_UN);
    return;
  }
  while (const dirent* e = ::readdir(d)) {
    if (!is_temporary_of(e->d_name, base)) continue;
    struct stat named {};
    if (::fstatat(dfd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(named.st_mode) || named.st_nlink != 1) continue;
    constexpr int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::openat(dfd, e->d_name, O_RDONLY | flags);
    if (fd < 0 && errno == EACCES) fd = ::openat(dfd, e->d_name, O_WRONLY | flags);
    if (fd < 0) continue;
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && same_file(named, opened) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dfd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(named, opened))
      ::unlinkat(dfd, e->d_name, 0);
    ::close(fd);
  }
  ::closedir(d);
  ::flock(dfd, LOCK_UN);
}

// Holds the directory against a clean-up while a new temporary is not locked yet. A clean-up
// holds it only for its scan; past a second (someone else holds it) the create goes on.
void hold_directory_shared(int dfd) {
  for (int tries = 0; tries < 1000; ++tries) {
    if (::flock(dfd, LOCK_SH | LOCK_NB) == 0 || errno != EWOULDBLOCK) return;
    struct timespec ms {
      0, 1000000
    };
    ::nanosleep(&ms, nullptr);
  }
}

// Gives the new file the owner and group of the one it replaces, as far as this process may;
// a user who may not give files away keeps the group when it is one of theirs.
void keep_owner(int fd, const struct stat& old) {
  if (old.st_uid == ::geteuid() && old.st_gid == ::getegid()) return;
  if (::fchown(fd, old.st_uid, old.st_gid) == 0) return;
  if (errno != EPERM) return;
  // Failing that too, the file stays the user's own, with the mode it replaces.
  [[maybe_unused]] const int kept_group = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
}

}  // namespace

int text_file_create(TextFile& f, std::string_view name) {
  // A file-size limit must show as a full disk, not kill the process. A handler already in
  // place (a host's exit paths) keeps such a write a failed one itself.
  struct sigaction xfsz {};
  if (::sigaction(SIGXFSZ, nullptr, &xfsz) == 0 && xfsz.sa_handler == SIG_DFL) std::signal(SIGXFSZ, SIG_IGN);
  f = TextFile{};
  if (name.empty() || name.find('\0') != std::string_view::npos) return dos_error::PATH_NOT_FOUND;
  if (!copy_path(f.target, name)) return dos_error::PATH_NOT_FOUND;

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
  // A replaced regular file passes its permissions and owner on; anything else is new.
  bool replacing = false;
  struct stat old {};
  if (::lstat(f.target.data(), &old) == 0) {
    if (S_ISDIR(old.st_mode)) return dos_error::ACCESS_DENIED;
    if (S_ISREG(old.st_mode) && grants_no_write(old)) return dos_error::ACCESS_DENIED;
    replacing = S_ISREG(old.st_mode);
  } else if (errno != ENOENT) {
    return dos_error_from_errno(errno);
  }
  const mode_t mode = replacing ? (old.st_mode & 0777) : 0666;

  const std::string_view prefix = slash == std::string_view::npos ? std::string_view() : name.substr(0, slash + 1);
  std::array<char, TextFile::PATH_BYTES> stem{};  // "<dir>/.<base>."
  if (!join_path(stem, {prefix, ".", base, "."})) return dos_error::PATH_NOT_FOUND;

  // Without read access to the directory there is nothing to clean and nothing to hold.
  const int dfd = ::open(dir_path.data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    remove_stale_temporaries(dfd, base);
    hold_directory_shared(dfd);
  }
  int rc = dos_error::ACCESS_DENIED;
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    char digits[RANDOM_DIGITS + 1];
    random_digits(digits);
    if (!join_path(f.temp, {stem.data(), digits, TEMPORARY_MARK})) {
      rc = dos_error::PATH_NOT_FOUND;
      break;
    }
    // Created with the final mode, so it is never readable by more than the file it replaces.
    const int fd = ::open(f.temp.data(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      rc = dos_error_from_errno(errno);
      break;
    }
    // Someone else holds a file we just made: leave it to them and take another name. On a file
    // system without locks it stays unlocked, and a later run, which cannot lock it either,
    // leaves it alone.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      ::unlink(f.temp.data());
      ::close(fd);
      continue;
    }
    // The lock lives while either descriptor is open: the writing one is closed, and its
    // errors seen, before the rename; this one after it.
    const int lock_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (lock_fd < 0) {
      rc = dos_error_from_errno(errno);
      ::unlink(f.temp.data());
      ::close(fd);
      break;
    }
    if (replacing) {
      keep_owner(fd, old);
      // Exactly the old bits whatever the umask; after fchown, which may clear some.
      ::fchmod(fd, mode);
    }
    f.fd = fd;
    f.lock_fd = lock_fd;
    f.open = true;
    rc = 0;
    break;
  }
  if (dfd >= 0) ::close(dfd);  // lets go of the directory
  if (rc != 0) f.temp = {};
  return rc;
}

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
  int rc = flush(f);
  if (rc == 0 && ::fsync(f.fd) != 0 && errno != EINVAL) rc = dos_error_from_errno(errno);
  if (::close(f.fd) != 0 && rc == 0 && errno != EINTR) rc = dos_error_from_errno(errno);
  f.fd = -1;
  // Still locked: a run starting now cannot take the temporary for a stale one.
  if (rc == 0 && ::rename(f.temp.data(), f.target.data()) != 0) rc = dos_error_from_errno(errno);
  if (rc != 0) {
    ::unlink(f.temp.data());
  } else {
    // Make the rename itself durable.
    const char* slash = std::strrchr(f.target.data(), '/');
    std::array<char, TextFile::PATH_BYTES> dir{};
    if (slash == nullptr) copy_path(dir, ".");
    else copy_path(dir, std::string_view(f.target.data(), static_cast<std::size_t>(slash - f.target.data() + 1)));
    const int dfd = ::open(dir.data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
  }
  ::close(f.lock_fd);
  f.lock_fd = -1;
  f.open = false;
  f.used = 0;
  return rc;
}

void text_file_abandon(TextFile& f) {
  if (!f.open) return;
  f.open = false;
  // Removed while still locked, so no other run ever sees it unlocked under its name.
  ::unlink(f.temp.data());
  if (f.fd >= 0) ::close(f.fd);
  f.fd = -1;
  if (f.lock_fd >= 0) ::close(f.lock_fd);
  f.lock_fd = -1;
}

void OpenFiles::track(TextFile& f) {
  for (auto& slot : files_)
    if (slot == &f) return;
  for (auto& slot : files_)
    if (slot == nullptr) {
      slot = &f;
      return;
    }
}

void OpenFiles::untrack(TextFile& f) {
  for (auto& slot : files_)
    if (slot == &f) slot = nullptr;
}

void OpenFiles::abandon_all() {
  for (auto& slot : files_) {
    if (slot != nullptr) {
      text_file_abandon(*slot);
      slot = nullptr;
    }
  }
}
