// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/files/replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>

namespace {

using Path = std::array<char, FileReplacement::PATH_BYTES>;

// `parts` one after another into `out`, NUL-terminated; false when they do not fit.
bool join_path(Path& out, std::initializer_list<std::string_view> parts) {
  std::size_t at = 0;
  for (std::string_view p : parts) {
    if (at + p.size() + 1 > out.size()) return false;
    if (!p.empty()) std::memcpy(out.data() + at, p.data(), p.size());
    at += p.size();
  }
  out[at] = '\0';
  return true;
}

bool grants_no_write(const struct stat& st) { return (st.st_mode & 0222) == 0; }
bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether `name` in `dfd` is still the file open as `fd`.
bool still_named(int dfd, const char* name, int fd) {
  struct stat named {
  }, opened{};
  return ::fstat(fd, &opened) == 0 && ::fstatat(dfd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         same_file(named, opened);
}

bool is_temporary_of(std::string_view n, std::string_view base) {
  if (n.size() != 1 + base.size() + 1 + TEMPORARY_DIGITS + TEMPORARY_SUFFIX.size()) return false;
  if (n[0] != '.' || n.substr(1, base.size()) != base || n[1 + base.size()] != '.') return false;
  if (!n.ends_with(TEMPORARY_SUFFIX)) return false;
  for (char c : n.substr(2 + base.size(), TEMPORARY_DIGITS))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

void random_digits(char (&out)[TEMPORARY_DIGITS + 1]) {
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
  for (std::size_t i = 0; i < TEMPORARY_DIGITS; ++i) out[i] = HEX[(v >> (4 * i)) & 15];
  out[TEMPORARY_DIGITS] = '\0';
}

// Removes the temporaries of `base` in `dfd` that no run holds: a run keeps an exclusive lock
// on its temporary from creation to rename, so one that takes a shared lock has no writer left
// (its run was killed), even when someone else holds a shared lock on it too. Only the runner's
// own regular files of one link go; a create that lost its file to this before it took its lock
// sees that and takes another name.
void remove_stale_temporaries(int dfd, std::string_view base) {
  const int scan = ::openat(dfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (scan < 0) return;  // no read access to the folder: nothing to see
  DIR* d = ::fdopendir(scan);
  if (d == nullptr) {
    ::close(scan);
    return;
  }
  const uid_t me = ::geteuid();
  while (const dirent* e = ::readdir(d)) {
    if (!is_temporary_of(e->d_name, base)) continue;
    struct stat named {};
    if (::fstatat(dfd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(named.st_mode) || named.st_nlink != 1 || named.st_uid != me) continue;
    constexpr int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::openat(dfd, e->d_name, O_RDONLY | flags);
    if (fd < 0 && errno == EACCES) fd = ::openat(dfd, e->d_name, O_WRONLY | flags);
    if (fd < 0) continue;
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && same_file(named, opened) && opened.st_uid == me && opened.st_nlink == 1 &&
        ::flock(fd, LOCK_SH | LOCK_NB) == 0 && still_named(dfd, e->d_name, fd))
      ::unlinkat(dfd, e->d_name, 0);
    ::close(fd);
  }
  ::closedir(d);
}

// What the begin found at the target's name.
struct Existing {
  bool present = false;
  struct stat st {};
};

// The target's folder and what is at its name now; 0 or an errno.
int look_at_target(const FileReplacement& f, struct stat& dir, Existing& old) {
  if (::fstat(f.dir_fd, &dir) != 0) return errno;
  old.present = ::fstatat(f.dir_fd, f.target.data() + f.base_at, &old.st, AT_SYMLINK_NOFOLLOW) == 0;
  if (!old.present && errno != ENOENT) return errno;
  return 0;
}

// The checks before anything is made; 0 or the errno that refuses the replace.
int check_target(const struct stat& dir, const Existing& old, ReplaceRules rules) {
  if (rules.permission_bits_rule && grants_no_write(dir)) return EACCES;
  if (!old.present) return 0;
  if (S_ISDIR(old.st.st_mode)) return EISDIR;
  if (rules.permission_bits_rule && S_ISREG(old.st.st_mode) && grants_no_write(old.st)) return EACCES;
  // A sticky folder lets only the owners of the entry or the folder (or root) replace it; said
  // now rather than at the rename, after all was written.
  const uid_t me = ::geteuid();
  if ((dir.st_mode & S_ISVTX) != 0 && old.st.st_uid != me && dir.st_uid != me && me != 0) return EACCES;
  return 0;
}

// The bits the temporary is created with (the umask applies on top) and whether the old file's
// own bits and group are to be set on it.
struct NewMode {
  mode_t create = 0666;
  bool keep_old = false;
};

NewMode new_mode(const Existing& old) {
  if (!old.present || !S_ISREG(old.st.st_mode)) return {};
  // The runner's own file keeps what was set on it.
  if (old.st.st_uid == ::geteuid()) return {static_cast<mode_t>(old.st.st_mode & 0777), true};
  // Another user's: no more open than it was, nor than a new file, nor writable by others.
  return {static_cast<mode_t>(old.st.st_mode & 0644), false};
}

// Exactly the old file's bits whatever the umask, and its group where this process may set it.
void keep_mode_and_group(int fd, const struct stat& old) {
  if (old.st_gid != ::getegid()) {
    [[maybe_unused]] const int kept_group = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  }
  ::fchmod(fd, old.st_mode & 0777);  // after fchown, which may clear some
}

// Makes and locks the temporary; 0 or an errno.
int create_temporary(FileReplacement& f, std::string_view base, const NewMode& mode, const Existing& old) {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    char digits[TEMPORARY_DIGITS + 1];
    random_digits(digits);
    if (!join_path(f.temp, {".", base, ".", digits, TEMPORARY_SUFFIX})) return ENAMETOOLONG;
    const int fd = ::openat(f.dir_fd, f.temp.data(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode.create);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // Someone holds what we just made: a clean-up that will remove it, or a stranger. Ours to
      // drop either way, and another name to take. Where there are no locks it goes on unlocked.
      if (errno == EWOULDBLOCK) {
        if (still_named(f.dir_fd, f.temp.data(), fd)) ::unlinkat(f.dir_fd, f.temp.data(), 0);
        ::close(fd);
        continue;
      }
    } else if (!still_named(f.dir_fd, f.temp.data(), fd)) {
      ::close(fd);  // a clean-up removed it before the lock
      continue;
    }
    // The lock lives while either descriptor is open: the writing one is closed, and its errors
    // seen, before the rename; this one after it.
    const int lock_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (lock_fd < 0) {
      const int err = errno;
      ::unlinkat(f.dir_fd, f.temp.data(), 0);
      ::close(fd);
      return err;
    }
    if (mode.keep_old) keep_mode_and_group(fd, old.st);
    f.fd = fd;
    f.lock_fd = lock_fd;
    return 0;
  }
  return EEXIST;
}

int write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (w == 0) return ENOSPC;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return 0;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

int replace_begin(FileReplacement& f, std::string_view path, ReplaceRules rules) {
  f = FileReplacement{};
  if (path.empty() || path.find('\0') != std::string_view::npos) return ENOENT;
  if (!join_path(f.target, {path})) return ENAMETOOLONG;
  const std::size_t slash = path.rfind('/');
  f.base_at = slash == std::string_view::npos ? 0 : slash + 1;
  const std::string_view base = path.substr(f.base_at);
  if (base.empty()) return ENOENT;

  Path dir_path{};
  join_path(dir_path, {slash == std::string_view::npos ? std::string_view(".") : path.substr(0, f.base_at)});
  f.dir_fd = ::open(dir_path.data(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (f.dir_fd < 0) return errno;
  struct stat dir {};
  Existing old;
  int rc = look_at_target(f, dir, old);
  if (rc == 0) rc = check_target(dir, old, rules);
  if (rc == 0) {
    remove_stale_temporaries(f.dir_fd, base);
    rc = create_temporary(f, base, new_mode(old), old);
  }
  if (rc != 0) {
    close_fd(f.dir_fd);
    f.temp = {};
    return rc;
  }
  f.open = true;
  return 0;
}

int replace_write(FileReplacement& f, const char* bytes, std::size_t n) {
  if (!f.open) return EBADF;
  return write_all(f.fd, bytes, n);
}

int replace_commit(FileReplacement& f) {
  if (!f.open) return EBADF;
  int rc = 0;
  if (::fsync(f.fd) != 0 && errno != EINVAL) rc = errno;
  if (::close(f.fd) != 0 && rc == 0 && errno != EINTR) rc = errno;
  f.fd = -1;
  // Still locked: a run starting now cannot take the temporary for a stale one.
  if (rc == 0 && ::renameat(f.dir_fd, f.temp.data(), f.dir_fd, f.target.data() + f.base_at) != 0) rc = errno;
  if (rc != 0) {
    ::unlinkat(f.dir_fd, f.temp.data(), 0);
  } else if (const int d = ::openat(f.dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); d >= 0) {
    ::fsync(d);  // makes the rename itself durable
    ::close(d);
  }
  close_fd(f.lock_fd);
  close_fd(f.dir_fd);
  f.open = false;
  return rc;
}

void replace_abandon(FileReplacement& f) {
  if (!f.open) return;
  f.open = false;
  // Removed while still locked, so no other run ever sees it unlocked under its name.
  ::unlinkat(f.dir_fd, f.temp.data(), 0);
  close_fd(f.fd);
  close_fd(f.lock_fd);
  close_fd(f.dir_fd);
}

int replace_file(std::string_view path, std::string_view bytes, ReplaceRules rules) {
  FileReplacement f;
  int rc = replace_begin(f, path, rules);
  if (rc != 0) return rc;
  rc = replace_write(f, bytes.data(), bytes.size());
  if (rc != 0) {
    replace_abandon(f);
    return rc;
  }
  return replace_commit(f);
}
