// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Each caller's files go into a folder of their own under the door's working folder, named
// from the call's date and time, the node and the alias: callers on two nodes at once, or
// one after another, never write into each other's.
#include <ctime>
#include <string>
#include <string_view>

// `alias` as a file name part: letters, digits, '-', '_' and '.' kept, runs of anything else
// one '_', no leading dot, at most 32 bytes; "caller" when nothing is left.
std::string safe_name_part(std::string_view alias);

// "YYYYMMDD-HHMMSS-nodeN-ALIAS" in local time.
std::string caller_folder_name(std::time_t when, int node, std::string_view alias);

class CallerFolder {
 public:
  // Creates the folder under the directory `parent_fd` (a new one: a name that is taken gets
  // "-2", "-3", ...); on failure name() is empty and error() says why.
  CallerFolder(int parent_fd, std::time_t when, int node, std::string_view alias);
  ~CallerFolder();
  CallerFolder(const CallerFolder&) = delete;
  CallerFolder& operator=(const CallerFolder&) = delete;

  const std::string& name() const { return name_; }
  int fd() const { return fd_; }
  const std::string& error() const { return error_; }
  // Removes the folder when nothing was written into it (a roster's call, a hang-up).
  void remove_if_empty();

 private:
  int parent_ = -1, fd_ = -1;
  std::string name_, error_;
};
