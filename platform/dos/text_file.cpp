#include "platform/dos/text_file.h"

#include <dirent.h>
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

// Parses the decimal digits in [p, end) as a positive process id.
bool parse_pid(const char* p, const char* end, pid_t& out) {
  if (p == end || *p == '0') return false;
  long long v = 0;
  for (; p != end; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    if (v > 0x7fffffffLL) return false;
  }
  out = static_cast<pid_t>(v);
  return true;
}

// Whether `name` is one of our temporaries, ".<base>.<pid>.<attempt>.tmp", and whose run it was.
bool temporary_owner(const char* name, pid_t& pid) {
  const std::size_t n = std::strlen(name);
  constexpr std::string_view tail = ".tmp";
  if (n < 1 + 1 + 2 + 2 + tail.size() || name[0] != '.') return false;
  if (std::string_view(name + n - tail.size(), tail.size()) != tail) return false;
  const char* end = name + n - tail.size();
  const char* attempt = end;
  while (attempt > name && attempt[-1] >= '0' && attempt[-1] <= '9') --attempt;
  if (attempt == end || attempt[-1] != '.') return false;
  const char* pid_end = attempt - 1;
  const char* pid_start = pid_end;
  while (pid_start > name && pid_start[-1] >= '0' && pid_start[-1] <= '9') --pid_start;
  // A base name of at least one character sits between the leading dot and the pid.
  if (pid_start - name < 3 || pid_start[-1] != '.') return false;
  return parse_pid(pid_start, pid_end, pid);
}

// Removes temporaries left in `dir` by runs whose process is gone (killed, or the machine lost
// power). A live run's temporary, and anything that is not a regular file, stays.
void remove_stale_temporaries(const char* dir) {
  const int dfd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  DIR* d = ::fdopendir(dfd);
  if (d == nullptr) {
    ::close(dfd);
    return;
  }
  while (const dirent* e = ::readdir(d)) {
    pid_t pid = 0;
    if (!temporary_owner(e->d_name, pid)) continue;
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;  // alive, or not ours to judge
    struct stat st {};
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    ::unlinkat(dfd, e->d_name, 0);
  }
  ::closedir(d);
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

  remove_stale_temporaries(dir_path.data());

  // A new temporary beside the target, renamed over it at the close.
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%ld.%u.tmp", static_cast<long>(::getpid()), attempt);
    const std::string_view prefix = slash == std::string_view::npos ? std::string_view() : name.substr(0, slash + 1);
    std::array<char, TextFile::PATH_BYTES> tmp_name{};
    if (!copy_path(tmp_name, ".", base)) return dos_error::PATH_NOT_FOUND;
    std::array<char, TextFile::PATH_BYTES> both{};
    if (!copy_path(both, prefix, tmp_name.data())) return dos_error::PATH_NOT_FOUND;
    if (!copy_path(f.temp, both.data(), suffix)) return dos_error::PATH_NOT_FOUND;
    // Created with the final mode, so it is never readable by more than the file it replaces.
    const int fd = ::open(f.temp.data(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0) {
      if (replacing) {
        keep_owner(fd, old);
        // Exactly the old bits whatever the umask; after fchown, which may clear some.
        ::fchmod(fd, mode);
      }
      f.fd = fd;
      f.open = true;
      return 0;
    }
    if (errno != EEXIST) return dos_error_from_errno(errno);
  }
  return dos_error::ACCESS_DENIED;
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

void text_file_abandon(TextFile& f) {
  if (!f.open) return;
  f.open = false;
  if (f.fd >= 0) ::close(f.fd);
  f.fd = -1;
  ::unlink(f.temp.data());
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
