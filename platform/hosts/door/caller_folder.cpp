// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/door/caller_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Turns a call's time, node and alias into a folder name and creates that folder relative to the
// parent descriptor. The constructor ends with either a name and an open descriptor, or an error
// text and an empty name. The parent descriptor is borrowed, not closed here, and must still be
// open when remove_if_empty() runs.
std::string safe_name_part(std::string_view alias) {
  constexpr std::size_t MAX = 32;
  std::string out;
  for (const char c : alias) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || (c == '.' && !out.empty());
    if (keep) {
      out += c;
    } else if (!out.empty() && out.back() != '_') {
      // A run of dropped bytes adds one '_', so "Joe  Q!" grows to "Joe_Q_" and the trim after the
      // loop leaves "Joe_Q".
      out += '_';
    }
    if (out.size() >= MAX) break;
  }
  while (!out.empty() && (out.back() == '_' || out.back() == '.')) out.pop_back();
  return out.empty() ? "caller" : out;
}

std::string caller_folder_name(std::time_t when, int node, std::string_view alias) {
  std::tm t{};
  ::localtime_r(&when, &t);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &t);
  return std::string(stamp) + "-node" + std::to_string(node) + "-" + safe_name_part(alias);
}

CallerFolder::CallerFolder(int parent_fd, std::time_t when, int node, std::string_view alias) : parent_(parent_fd) {
  const std::string base = caller_folder_name(when, node, alias);
  // mkdir either makes the folder or fails: two doors never both take one name.
  for (int n = 1; n <= 1000; ++n) {
    const std::string name = n == 1 ? base : base + "-" + std::to_string(n);
    if (::mkdirat(parent_fd, name.c_str(), 0777) == 0) {
      fd_ = ::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd_ < 0) {
        error_ = name + ": " + std::strerror(errno);
        return;
      }
      name_ = name;
      return;
    }
    // Only a taken name is worth another number; any other failure would just repeat for the rest
    // of the thousand.
    if (errno != EEXIST) {
      error_ = name + ": " + std::strerror(errno);
      return;
    }
  }
  error_ = base + ": every name is taken";
}

CallerFolder::~CallerFolder() {
  if (fd_ >= 0) ::close(fd_);
}

void CallerFolder::remove_if_empty() {
  // The name is empty after a failed creation and after a removal, so a further call does nothing.
  if (name_.empty()) return;
  // Fails, as it should, when the folder holds the caller's file.
  if (::unlinkat(parent_, name_.c_str(), AT_REMOVEDIR) == 0) name_.clear();
}
